#include "upnp/PlayableUri.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// True for 127.0.0.0/8 and 0.0.0.0/8 (connecting to 0.0.0.0 reaches this
// host too).
bool IsLocalV4(const in_addr& a) {
  const uint32_t h = ntohl(a.s_addr);
  return (h >> 24) == 127 || (h >> 24) == 0;
}

bool IsLocalHost(std::string host) {
  if (host.empty()) return true;
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || host == "localhost" || EndsWith(host, ".localhost")) return true;
  if (host.front() == '[') {
    if (host.back() != ']') return true;  // malformed literal
    std::string literal = host.substr(1, host.size() - 2);
    const size_t zone = literal.find('%');
    if (zone != std::string::npos) literal.resize(zone);
    in6_addr a6{};
    if (inet_pton(AF_INET6, literal.c_str(), &a6) != 1) return true;
    if (IN6_IS_ADDR_LOOPBACK(&a6) || IN6_IS_ADDR_UNSPECIFIED(&a6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a6) || IN6_IS_ADDR_V4COMPAT(&a6)) {
      in_addr a4{};
      std::memcpy(&a4.s_addr, a6.s6_addr + 12, 4);
      return IsLocalV4(a4);
    }
    return false;
  }
  // inet_aton also takes the short and numeric forms ("127.1", "2130706433",
  // "0x7f.1") that a resolver would turn into loopback.
  in_addr a4{};
  if (inet_aton(host.c_str(), &a4) != 0) return IsLocalV4(a4);
  return false;
}

}  // namespace

bool IsPlayableUri(const std::string& uri) {
  for (char c : uri) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  const size_t sep = uri.find("://");
  if (sep == std::string::npos) return false;
  const std::string scheme = Lower(uri.substr(0, sep));
  if (scheme != "http" && scheme != "mms" && scheme != "rtsp") return false;
  const size_t start = sep + 3;
  size_t end = uri.find_first_of("/?#", start);
  if (end == std::string::npos) end = uri.size();
  std::string authority = uri.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    host = close == std::string::npos ? authority : authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return !IsLocalHost(Lower(host));
}
