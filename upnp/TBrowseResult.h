#pragma once
// The outcome of one Browse or Search action: a status (0 success, 1 an
// unusable answer, a link status or the server's UPnP error), the objects
// and the answer's TotalMatches (-1 when the answer carried none).
//
// Threading: a plain record; shared read-only once stored in the page cache.

#include <memory>
#include <vector>

#include "upnp/DIDLObject.h"

struct TBrowseResult {
  int status = 1;
  int totalMatches = -1;
  std::vector<std::unique_ptr<DIDLObject>> objects;
};
