/*
 * Extracts the lower-cased host of an http URL and checks that it names exactly the announcing
 * numeric address. Parse failures, other schemes and user info give an empty host, which never
 * matches.
 */
#include "upnp/UrlHost.h"

#include <arpa/inet.h>

#include <cctype>

#include "framework/net/TMAUrl.h"

namespace UrlHost {

std::string Host(const std::string& url) {
  TMAUrl parsed;
  if (TMAUrl::Parse(url, parsed) != TMAUrl::Error::None || parsed.form != TMAUrl::Form::Scheme ||
      parsed.scheme != "http" || parsed.hasUserInfo)
    return {};
  std::string host = parsed.host;
  // The URL host is lower-cased but sender is compared as given.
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
  // A sender that parses as neither IPv4 nor IPv6, such as a host name, is refused.
  return false;
}

}  // namespace UrlHost
