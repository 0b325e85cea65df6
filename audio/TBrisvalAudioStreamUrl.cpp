/*
 * Turns a play command's or a service document's URL text into the access kind, host, port and
 * path that the stream clients connect to. FromPlayUrl first takes the kind from the leading
 * letters and refuses a foreign scheme. It then splits the text with TMAUrl and requires a
 * connectable result before it checks for a picture and fills in the scheme's default port.
 * FromServiceUrl uses the same split but needs a named port. Both write `out` only on success.
 */
#include "audio/TBrisvalAudioStreamUrl.h"

#include "framework/net/TMAUrl.h"
#include "framework/text/TextAffixes.h"

namespace {

bool IsPicture(std::string_view url) {
  // Each suffix is compared with the end of the whole text, without regard to case.
  for (const char* picture : {"jpg", "jpeg", "tif", "tiff", "png", "gif", "bmp"}) {
    if (EndsWithNoCase(url, picture)) return true;
  }
  return false;
}

// A parsed URL the engine can connect to: no credentials, a path to ask for.
bool Connectable(const TMAUrl& url) {
  // A URL with user info, an empty path or a path not starting with '/' fails here, and the
  // callers report CannotSplit or false.
  return !url.hasUserInfo && !url.path.empty() && url.path.front() == '/';
}

}  // namespace

TBrisvalAudioStreamUrl::Access TBrisvalAudioStreamUrl::AccessOf(uint8_t number) {
  // Only the numbers 1, 3 and 5 map to a kind; every other number becomes Unknown, and the port
  // then chooses the client.
  switch (number) {
    case static_cast<uint8_t>(Access::Mms): return Access::Mms;
    case static_cast<uint8_t>(Access::Rtsp): return Access::Rtsp;
    case static_cast<uint8_t>(Access::Http): return Access::Http;
    default: return Access::Unknown;
  }
}

void TBrisvalAudioStreamUrl::KindOf(std::string_view url, Access& access, bool& httpFile) {
  // "http" is tested first, so "https" is an HTTP file too. Text starting with neither "http",
  // "rtsp" nor "mms" keeps Access::Http but with httpFile false.
  httpFile = StartsWithNoCase(url, "http");
  access = Access::Http;
  if (!httpFile) {
    if (StartsWithNoCase(url, "rtsp"))
      access = Access::Rtsp;
    else if (StartsWithNoCase(url, "mms"))
      access = Access::Mms;
  }
}

TBrisvalAudioStreamUrl::Verdict TBrisvalAudioStreamUrl::FromPlayUrl(std::string_view text,
                                                                    TBrisvalAudioStreamUrl& out) {
  TBrisvalAudioStreamUrl target;
  KindOf(text, target.access, target.httpFile);
  const TMAUrl::Form form = TMAUrl::FormOf(text);
  // Only a text that TMAUrl reads as having a scheme is refused for its scheme; a schemeless
  // "host:port/path" goes on to the split.
  if (form == TMAUrl::Form::Scheme && !StartsWithNoCase(text, "http") &&
      !StartsWithNoCase(text, "mms") && !StartsWithNoCase(text, "rtsp"))
    return Verdict::Unsupported;
  TMAUrl url;
  if (form == TMAUrl::Form::NetworkPath || TMAUrl::Parse(text, url) != TMAUrl::Error::None ||
      !Connectable(url))
    return Verdict::CannotSplit;
  // This check comes after the split, so a picture URL that does not split reports CannotSplit,
  // not Unsupported.
  if (IsPicture(text)) return Verdict::Unsupported;
  const uint16_t def = StartsWithNoCase(text, "mms")    ? kMmsPort
                       : StartsWithNoCase(text, "rtsp") ? kRtspPort
                                                        : kHttpPort;
  target.host = url.host;
  target.port = url.PortOr(def);
  target.path = url.path;
  // `out` is written only here and as a whole, so a refused URL leaves it as it was.
  out = std::move(target);
  return Verdict::Ok;
}

bool TBrisvalAudioStreamUrl::FromServiceUrl(std::string_view text, TBrisvalAudioStreamUrl& out) {
  TMAUrl url;
  if (TMAUrl::Parse(text, url) != TMAUrl::Error::None || !Connectable(url) || url.port == 0)
    return false;
  // access and httpFile keep whatever `out` already held.
  out.host = url.host;
  out.port = url.port;
  out.path = url.path;
  return true;
}
