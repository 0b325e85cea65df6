#include "audio/streams/TBrisvalAudioRedirect.h"

#include "framework/net/TMAUrl.h"
#include "framework/text/TextAffixes.h"

namespace {

// The path goes into the request line: control bytes could end that line
// and start lines of the attacker's choosing, so they refuse the redirect;
// a blank would split the request line and is escaped instead.
bool CleanPath(std::string_view path, std::string& out) {
  out.clear();
  for (char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      return false;
    }
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return true;
}

std::string_view DropFragment(std::string_view text) {
  const size_t hash = text.find('#');
  return hash == std::string_view::npos ? text : text.substr(0, hash);
}

}  // namespace

bool TBrisvalAudioRedirect::Parse(std::string_view location, std::string_view baseHost,
                                  uint16_t basePort, std::string_view basePath,
                                  TBrisvalAudioRedirect& out) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
    location.remove_prefix(1);
  }
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
    location.remove_suffix(1);
  }
  location = DropFragment(location);
  if (location.empty()) {
    return false;
  }

  TBrisvalAudioRedirect target;
  const TMAUrl::Form form = TMAUrl::FormOf(location);
  if (form == TMAUrl::Form::Scheme || form == TMAUrl::Form::NetworkPath) {
    TMAUrl url;
    // Credentials in a Location are refused: they are never sent, and a
    // text that carries them reads differently to different parsers.
    if (TMAUrl::Parse(location, url) != TMAUrl::Error::None || url.hasUserInfo) {
      return false;
    }
    target.host = url.HostText();
    target.port = url.PortOr(EndsWithNoCase(url.scheme, "mms") ? 1755 : 80);
    std::string joined;
    if (url.path.empty() || url.path.front() == '?') {
      joined = "/";
    }
    joined += url.path;
    if (!CleanPath(joined, target.path)) {
      return false;
    }
  } else {
    if (baseHost.empty()) {
      return false;
    }
    target.host = std::string(baseHost);
    target.port = basePort;
    std::string joined;
    if (location.front() != '/') {
      // Relative to the directory of the request's path (its query
      // left out).
      const std::string_view baseNoQuery = basePath.substr(0, basePath.find('?'));
      const size_t slash = baseNoQuery.rfind('/');
      joined =
          slash == std::string_view::npos ? "/" : std::string(baseNoQuery.substr(0, slash + 1));
    }
    joined += location;
    if (!CleanPath(joined, target.path)) {
      return false;
    }
  }
  out = std::move(target);
  return true;
}
