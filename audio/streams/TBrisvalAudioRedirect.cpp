#include "audio/streams/TBrisvalAudioRedirect.h"

#include <cctype>

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) {
    return false;
  }
  const std::string_view end = text.substr(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(end[i])) !=
        std::tolower(static_cast<unsigned char>(tail[i]))) {
      return false;
    }
  }
  return true;
}

// A scheme is a letter followed by letters, digits, '+', '-' or '.', then "://".
bool SplitScheme(std::string_view url, std::string_view& scheme, std::string_view& rest) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || url.substr(colon, 3) != "://") {
    return false;
  }
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool ok =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) {
      return false;
    }
  }
  scheme = url.substr(0, colon);
  rest = url.substr(colon + 3);
  return true;
}

bool ParsePort(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) {
    return false;
  }
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) {
    return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

bool ValidHost(std::string_view host) {
  if (host.empty()) {
    return false;
  }
  for (char c : host) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '@' || c == '\\') {
      return false;
    }
  }
  return true;
}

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
  std::string_view scheme;
  std::string_view rest;
  std::string_view path;
  bool hasAuthority = false;
  if (SplitScheme(location, scheme, rest)) {
    hasAuthority = true;
    target.port = EndsWithNoCase(scheme, "mms") ? 1755 : 80;
  } else if (location.substr(0, 2) == "//") {
    hasAuthority = true;
    rest = location.substr(2);
    target.port = 80;
  }

  if (hasAuthority) {
    const size_t end = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos && !ParsePort(authority.substr(colon + 1), target.port)) {
      return false;
    }
    if (!ValidHost(host)) {
      return false;
    }
    target.host = std::string(host);
    std::string joined;
    if (path.empty() || path.front() == '?') {
      joined = "/";
    }
    joined += path;
    if (!CleanPath(joined, target.path)) {
      return false;
    }
  } else {
    if (!ValidHost(baseHost)) {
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
