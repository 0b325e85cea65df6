/*
 * Carries out the cache's service exchange as one synchronous GET through the framework's HTTP
 * client, and copies the reply body out only when the client reports success.
 */
#include "cache/TBrisvalCacheFetcher.h"

#include "framework/net/TMAEntClientHttp.h"

bool TBrisvalCacheHttpFetcher::Fetch(const ServiceEndpoint& endpoint, const std::string& path,
                                     const std::string& headers, std::string& body) {
  TMAEntClientHttp http;
  bool ok = http.GetSync(endpoint.dnsName.c_str(), endpoint.ipAddress.c_str(), endpoint.tcpPort,
                         path.c_str(), headers.c_str());
  if (ok) body.assign(http.content.GetString(), static_cast<size_t>(http.content.GetLength()));
  return ok;
}
