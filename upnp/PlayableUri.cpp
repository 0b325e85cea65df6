#include "upnp/PlayableUri.h"

#include <arpa/inet.h>

#include "framework/net/TMALocalAddress.h"
#include "framework/net/TMAUrl.h"

bool IsPlayableUri(const std::string& uri, const std::string& ownAddress) {
  // Blanks would split the request line; control bytes the URL reader refuses.
  if (uri.find(' ') != std::string::npos) return false;
  TMAUrl url;
  if (TMAUrl::Parse(uri, url) != TMAUrl::Error::None || url.form != TMAUrl::Form::Scheme)
    return false;
  if (url.scheme != "http" && url.scheme != "mms" && url.scheme != "rtsp") return false;
  if (url.hasUserInfo) return false;
  if (TMALocalAddress::OfHost(url.host) != TMALocalAddress::Kind::Outside) return false;
  // The device's own address in any spelling a resolver takes.
  std::string name = url.host;
  while (!name.empty() && name.back() == '.') name.pop_back();
  in_addr host{};
  in_addr own{};
  return ownAddress.empty() || url.ipv6Literal || inet_aton(name.c_str(), &host) == 0 ||
         inet_aton(ownAddress.c_str(), &own) == 0 || host.s_addr != own.s_addr;
}
