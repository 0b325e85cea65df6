#pragma once
// The exchange a request child carries out: one GET to the service and the
// answer's body. The cache's own fetcher speaks HTTP/1.0 through the
// framework's client; tests give a fetcher of their own.
//
// Threading: called in a forked child only, which has one thread.

#include <string>

#include "cache/ServiceEndpoint.h"

class TBrisvalCacheFetcher {
 public:
  virtual ~TBrisvalCacheFetcher() = default;
  // path: the request path with its query; headers: the device header lines,
  // each ending in CR LF. True, with the body, when the service answered and
  // closed the connection in time.
  virtual bool Fetch(const ServiceEndpoint& endpoint, const std::string& path,
                     const std::string& headers, std::string& body) = 0;
};

// HTTP/1.0 GET with the framework's synchronous client (10 s limit).
class TBrisvalCacheHttpFetcher : public TBrisvalCacheFetcher {
 public:
  bool Fetch(const ServiceEndpoint& endpoint, const std::string& path, const std::string& headers,
             std::string& body) override;
};
