#pragma once

#include <cstdint>

class TBrisvalKernelCache;

// Receives the answer to a cache request that the implementer made with
// itself as listener: the XML text of the service document and its length
// (text length + 1), under the request's id. The text is NUL-terminated and
// lives only for the duration of the call.
//
// Threading: called on the controller's loop thread, from inside the cache
// client's read handling.
class TBrisvalKernelCacheListener {
 public:
  virtual void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                             uint8_t requestId) = 0;

 protected:
  ~TBrisvalKernelCacheListener() = default;
};
