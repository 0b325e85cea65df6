/*
 * Reads one URL text into a TMAUrl. Control bytes are refused first, then FormOf picks the form
 * and the scheme, if any, is split off. The rest is cut into authority and path at the first '/',
 * '?' or '#', and the fragment is dropped. The authority then gives the user info at a single '@',
 * then a bracketed IPv6 literal or a plain host name, then an optional port. Fields are built in a
 * local object and moved into out only when every check passes, so an error leaves out as it was.
 */
#include "framework/net/TMAUrl.h"

namespace {

// ASCII-only tests that do not depend on the locale, so a byte above 0x7F never passes as a letter
// or a digit.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ValidScheme(std::string_view scheme) {
  if (scheme.empty() || !IsAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool ValidRegName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

// Inside the brackets: hex digits, ':' and '.', then an optional zone
// ("%eth0") of letters and digits.
bool ValidIpv6Literal(std::string_view text) {
  const size_t zone = text.find('%');
  const std::string_view address = text.substr(0, zone);
  // At least two characters before any zone; "::" is the shortest that passes.
  if (address.size() < 2) return false;
  bool colon = false;
  for (char c : address) {
    if (c == ':') {
      colon = true;
    } else if (!IsHex(c) && c != '.') {
      return false;
    }
  }
  if (!colon) return false;
  // With no '%', substr(0, npos) above took the whole text as the address.
  if (zone == std::string_view::npos) return true;
  const std::string_view name = text.substr(zone + 1);
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsAlpha(c) && !IsDigit(c)) return false;
  }
  return true;
}

bool ParsePort(std::string_view text, uint16_t& port) {
  // Five digits at most keep the value below 100000, so the unsigned sum cannot overflow; "65536"
  // passes this length test and is refused by the range test below.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // 0 is refused because port 0 stands for a URL that names no port.
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

TMAUrl::Form TMAUrl::FormOf(std::string_view text) {
  // The leading "//" is tested before any colon, so "//h:80" is NetworkPath and not HostPort.
  if (text.substr(0, 2) == "//") return Form::NetworkPath;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return Form::None;
  return text.substr(colon + 1, 2) == "//" ? Form::Scheme : Form::HostPort;
}

TMAUrl::Error TMAUrl::Parse(std::string_view text, TMAUrl& out) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Checked over the whole text before anything else is read.
    if (b < 0x20 || b == 0x7F) return Error::ControlByte;
  }
  TMAUrl url;
  url.form = FormOf(text);
  std::string_view rest;
  switch (url.form) {
    case Form::None: return Error::NotUrl;
    case Form::NetworkPath: rest = text.substr(2); break;
    case Form::Scheme: {
      const size_t colon = text.find(':');
      // The same first colon that FormOf found, so the scheme is everything before it.
      if (!ValidScheme(text.substr(0, colon))) return Error::BadScheme;
      url.scheme.assign(text.substr(0, colon));
      for (char& c : url.scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      // colon + 3 skips the "://".
      rest = text.substr(colon + 3);
      break;
    }
    case Form::HostPort: rest = text; break;
  }

  // For "h:1/a:b" the authority is "h:1" and the path "/a:b", so the later colon never reads as a
  // port.
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // The path keeps its leading delimiter; when that delimiter is '#', the next step empties the
  // path.
  std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  path = path.substr(0, path.find('#'));

  // Some readers take '\' for '/': an authority holding one reads as two
  // different hosts.
  if (authority.find('\\') != std::string_view::npos) return Error::BadHost;
  const size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    // A HostPort text has no "//", so an '@' there is refused; a second '@' is refused in every
    // form.
    if (url.form == Form::HostPort || authority.find('@', at + 1) != std::string_view::npos)
      return Error::BadHost;
    url.hasUserInfo = true;
    url.userInfo.assign(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }

  std::string_view host;
  std::string_view afterHost;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error::BadHost;
    // "[]" gives an empty host, which ValidIpv6Literal refuses.
    host = authority.substr(1, close - 1);
    if (!ValidIpv6Literal(host)) return Error::BadHost;
    url.ipv6Literal = true;
    afterHost = authority.substr(close + 1);
    // After the ']' only a port colon or nothing may follow.
    if (!afterHost.empty() && afterHost.front() != ':') return Error::BadHost;
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (!ValidRegName(host)) return Error::BadHost;
    // afterHost keeps its ':', which the port check below skips; a lone ":" gives an empty port
    // and BadPort.
    afterHost = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (!afterHost.empty() && !ParsePort(afterHost.substr(1), url.port)) return Error::BadPort;
  // A HostPort text must name a port: "h:" and "h/x" both end here.
  if (url.form == Form::HostPort && url.port == 0) return Error::BadPort;

  url.host.assign(host);
  url.path.assign(path);
  // The only write to out.
  out = std::move(url);
  return Error::None;
}

std::string TMAUrl::HostText() const { return ipv6Literal ? "[" + host + "]" : host; }
