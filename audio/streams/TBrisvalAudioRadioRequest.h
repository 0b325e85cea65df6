#pragma once

#include <ctime>
#include <string>
#include <string_view>

// TBrisvalAudioRadioRequest: the header lines and query a media player adds
// to an HTTP stream request, built from values the client has gathered.
//
// Values that come from outside the client (the location text, the MAC
// address) go into header lines; a control byte in them could end the
// line and start another, so control bytes are left out.
//
// Threading: a plain value.
struct TBrisvalAudioRadioRequest {
  bool authenticated = false;
  std::string startTimeMs = "0";
  std::string startBytes = "0";
  // False for the one retry without a range, after a server refused
  // "Range: bytes=0-" (406: some transcoding servers cannot serve ranges).
  bool withRange = true;
  std::string clientGuid;
  // Only for an authenticated request:
  std::string location;
  std::string timeOffset;
  std::string password;
  std::string salt;

  // The lines that follow the caller's own, each ending with CR LF.
  std::string Lines() const;

  // Appends "MAC_ADDRESS=...&HTTP_SONARET_PASSWORD=...&HTTP_SONARET_SALT=..."
  // to the path, after "&" when it already has a query, else after "?".
  static void AppendAuthQuery(std::string& path, std::string_view mac, std::string_view password,
                              std::string_view salt);

  // 36 upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, drawn
  // from a generator seeded with the time in seconds: two requests within
  // one second carry the same identifier.
  static std::string MakeClientGuid(time_t seconds);

  // "+hh:mm" or "-hh:mm" of an offset of local time from UTC in seconds.
  static std::string FormatTimeOffset(long offsetSeconds);

  // The offset of local time from UTC at `now`, from the C library's local
  // time conversion.
  static long LocalOffset(time_t now);
};
