#pragma once

#include <cstdint>
#include <string>

// TMALocalAddress: whether an address leads back into this appliance, the
// question every part asks before it connects where a network peer pointed
// it. The appliance's programs listen on the loopback address (their links)
// and on the device's own addresses (the UPnP stack): a URL, a redirect or
// a callback from outside must reach neither.
//
// Threading: pure functions, except IsOwnIpv4, OfResolved and Allows, which
// read the interface list of the running system (getifaddrs) each time.
class TMALocalAddress {
 public:
  enum class Kind : uint8_t { Outside, Loopback, Unspecified, Own };

  // The links between the appliance's programs listen on 127.0.0.1 at
  // these ports.
  static constexpr uint16_t kFirstLinkPort = 2000;
  static constexpr uint16_t kLastLinkPort = 2010;
  static bool IsLinkPort(uint16_t port) { return port >= kFirstLinkPort && port <= kLastLinkPort; }

  // An IPv4 address in network byte order: 127/8 loopback, 0/8 unspecified
  // (connecting to it reaches this host too), anything else outside.
  static Kind OfIpv4(uint32_t addressNetOrder);
  // The same, and an address of one of the device's interfaces is own.
  static Kind OfResolved(uint32_t addressNetOrder);
  // A host text as a URL names it, without resolving a name and without
  // looking at the interfaces: IPv4 in every form a resolver takes
  // ("127.1", "2130706433", "0x7f.1"), an IPv6 literal (without brackets;
  // a mapped IPv4 address is read as that address), and the names
  // "localhost" and "*.localhost" (any case, a trailing dot ignored) as
  // loopback. An empty host counts as unspecified, a malformed IPv6
  // literal as loopback; any other name is outside: it is checked again
  // once resolved.
  static Kind OfHost(const std::string& host);
  static bool IsOwnIpv4(uint32_t addressNetOrder);

  // Where a connection may lead, decided on the address the host resolved
  // to (so a name that resolves back to the device is caught as well as
  // a literal address).
  enum class Reach : uint8_t {
    // Anywhere: the links between the programs.
    Anywhere,
    // A stream the controller asked for: never an unspecified address;
    // a loopback or own address only when the URL named it as a literal
    // address (a name never leads back to the device) and never on one of
    // the link ports.
    Streams,
    // Where a remote host pointed (a redirect): never back to the device.
    Remote,
  };
  // host: the text the connection was asked for; resolved: its address.
  static bool Allows(Reach reach, const std::string& host, uint32_t resolvedNetOrder,
                     uint16_t port);
};
