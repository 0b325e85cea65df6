/*
 * Builds the extra header lines and query text of an HTTP stream request from the values in
 * TBrisvalAudioRadioRequest. Control bytes are filtered out of each value before it joins a line.
 * The file also supplies the client identifier and the local UTC offset text that those values
 * need. Lines writes one fixed set of lines, then either the metadata and range lines of an
 * anonymous request or the four credential lines of an authenticated one.
 */
#include "audio/streams/TBrisvalAudioRadioRequest.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Drops bytes below 0x20 and 0x7F but keeps bytes of 0x80 and above, so multi-byte UTF-8 text
// passes whole while CR and LF can never split a line.
std::string Clean(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      out += c;
    }
  }
  return out;
}

void AddLine(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += Clean(value);
  out += "\r\n";
}

}  // namespace

std::string TBrisvalAudioRadioRequest::Lines() const {
  std::string out;
  out += "Accept: */*\r\n";
  out += "User-Agent: NSPlayer/4.1.0.3925\r\n";
  AddLine(out, "Pragma: no-cache,rate=1.000000,stream-time=",
          Clean(startTimeMs) + ",stream-offset=0:0,request-context=1,max-duration=0");
  out += "Pragma: xPlayStrm=1\r\n";
  AddLine(out, "Pragma: xClientGUID={", Clean(clientGuid) + "}");
  out += "Pragma: stream-switch-count=1\r\n";
  out += "Pragma: stream-switch-entry=ffff:1:0\r\n";
  // Anonymous requests end here, so an authenticated request never asks for metadata blocks or a
  // byte range.
  if (!authenticated) {
    out += "Icy-MetaData:1\r\n";
    if (withRange) AddLine(out, "Range: bytes=", Clean(startBytes) + "-");
    return out;
  }
  AddLine(out, "HTTP_LOCATION: ", location);
  AddLine(out, "HTTP_TIME: ", timeOffset);
  AddLine(out, "HTTP_SONARET_PASSWORD: ", password);
  AddLine(out, "HTTP_SONARET_SALT: ", salt);
  return out;
}

void TBrisvalAudioRadioRequest::AppendAuthQuery(std::string& path, std::string_view mac,
                                                std::string_view password, std::string_view salt) {
  path += path.find('?') != std::string::npos ? "&" : "?";
  path += "MAC_ADDRESS=";
  path += Clean(mac);
  path += "&HTTP_SONARET_PASSWORD=";
  path += Clean(password);
  path += "&HTTP_SONARET_SALT=";
  path += Clean(salt);
}

std::string TBrisvalAudioRadioRequest::MakeClientGuid(time_t seconds) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seconds));
  std::string guid(36, '0');
  for (char& c : guid) {
    // All 36 positions are drawn first; the four at 8, 13, 18 and 23 are then overwritten, leaving
    // 32 digits and four dashes.
    c = kHex[generator() % 16];
  }
  guid[8] = guid[13] = guid[18] = guid[23] = '-';
  return guid;
}

std::string TBrisvalAudioRadioRequest::FormatTimeOffset(long offsetSeconds) {
  const long magnitude = std::labs(offsetSeconds);
  char text[32];
  // Leftover seconds are dropped: -19800 gives magnitude 19800, 19800 / 3600 = 5 hours and (19800
  // / 60) % 60 = 30 minutes, so "-05:30".
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetSeconds >= 0 ? '+' : '-',
                magnitude / 3600, (magnitude / 60) % 60);
  return text;
}

long TBrisvalAudioRadioRequest::LocalOffset(time_t now) {
  struct tm local {};
  // A failed conversion is reported as an offset of 0, the same as UTC.
  if (localtime_r(&now, &local) == nullptr) {
    return 0;
  }
  return local.tm_gmtoff;
}
