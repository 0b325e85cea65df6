#pragma once
// The host part of an http URL, to check that a media server's description,
// control and event URLs lie on the host that announced it: an announcement
// is unauthenticated multicast, and a forged one must not aim the program at
// the appliance's own links or at a third host.
//
// Threading: pure functions.

#include <string>

namespace UrlHost {

// The host of "http://host[:port]/..." (brackets of an IPv6 literal removed,
// lower case); empty when the text is not such a URL.
std::string Host(const std::string& url);
// True when url is http, its host is exactly sender (a numeric address) and
// sender is not a loopback or unspecified address.
bool OnSender(const std::string& url, const std::string& sender);

}  // namespace UrlHost
