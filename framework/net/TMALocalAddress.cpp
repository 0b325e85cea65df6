/*
 * Sorts host texts and resolved addresses into loopback, unspecified, the device's own, or
 * outside. Allows combines that kind with a Reach and a port. OfHost works on the text alone;
 * OfResolved also reads the interface list on each call.
 */
#include "framework/net/TMALocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

#include "framework/text/TextAffixes.h"

bool TMALocalAddress::IsOwnIpv4(uint32_t addressNetOrder) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool own = false;
  for (const ifaddrs* i = list; i != nullptr && !own; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == addressNetOrder;
  }
  freeifaddrs(list);
  return own;
}

TMALocalAddress::Kind TMALocalAddress::OfIpv4(uint32_t addressNetOrder) {
  const uint32_t h = ntohl(addressNetOrder);
  if ((h >> 24) == 127) return Kind::Loopback;
  if ((h >> 24) == 0) return Kind::Unspecified;
  return Kind::Outside;
}

TMALocalAddress::Kind TMALocalAddress::OfResolved(uint32_t addressNetOrder) {
  const Kind kind = OfIpv4(addressNetOrder);
  if (kind != Kind::Outside) return kind;
  return IsOwnIpv4(addressNetOrder) ? Kind::Own : Kind::Outside;
}

TMALocalAddress::Kind TMALocalAddress::OfHost(const std::string& text) {
  std::string host = text;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return Kind::Unspecified;
  if (host == "localhost" || EndsWith(host, ".localhost")) return Kind::Loopback;
  if (host.find(':') != std::string::npos) {
    // A zone suffix after '%' is cut off before the literal is parsed.
    std::string literal = host.substr(0, host.find('%'));
    in6_addr a6{};
    if (inet_pton(AF_INET6, literal.c_str(), &a6) != 1) return Kind::Loopback;
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return Kind::Loopback;
    if (IN6_IS_ADDR_UNSPECIFIED(&a6)) return Kind::Unspecified;
    if (IN6_IS_ADDR_V4MAPPED(&a6) || IN6_IS_ADDR_V4COMPAT(&a6)) {
      uint32_t a4 = 0;
      // The last four bytes of a mapped or compatible address are the IPv4 address, already in
      // network order.
      std::memcpy(&a4, a6.s6_addr + 12, 4);
      return OfIpv4(a4);
    }
    return Kind::Outside;
  }
  // inet_aton also takes the short and numeric forms a resolver would turn
  // into an address.
  in_addr a4{};
  if (inet_aton(host.c_str(), &a4) != 0) return OfIpv4(a4.s_addr);
  return Kind::Outside;
}

bool TMALocalAddress::Allows(Reach reach, const std::string& host, uint32_t resolvedNetOrder,
                             uint16_t port) {
  if (reach == Reach::Anywhere) return true;
  const Kind kind = OfResolved(resolvedNetOrder);
  if (kind == Kind::Outside) return true;
  // Under Streams, a loopback or own address is refused on a link port, and is otherwise allowed
  // only when the host text itself parses as an IPv4 literal, so an IPv6 literal or a name is
  // refused.
  if (reach == Reach::Remote || kind == Kind::Unspecified || IsLinkPort(port)) return false;
  in_addr literal{};
  return inet_aton(host.c_str(), &literal) != 0;
}
