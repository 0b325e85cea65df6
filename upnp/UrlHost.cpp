#include "upnp/UrlHost.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

namespace UrlHost {

std::string Host(const std::string& url) {
  constexpr const char kScheme[] = "http://";
  if (url.size() < sizeof kScheme - 1) return {};
  for (size_t i = 0; i < sizeof kScheme - 1; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return {};
  size_t start = sizeof kScheme - 1;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority =
      url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos) return {};  // no user info
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return {};
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

bool OnSender(const std::string& url, const std::string& sender) {
  const std::string host = Host(url);
  if (host.empty() || host != sender) return false;
  in_addr a4{};
  if (inet_pton(AF_INET, sender.c_str(), &a4) == 1) {
    const uint32_t a = ntohl(a4.s_addr);
    return (a >> 24) != 127 && a != 0;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, sender.c_str(), &a6) == 1)
    return !IN6_IS_ADDR_LOOPBACK(&a6) && !IN6_IS_ADDR_UNSPECIFIED(&a6) &&
           !IN6_IS_ADDR_V4MAPPED(&a6);
  return false;
}

}  // namespace UrlHost
