#pragma once

#include <cstdint>

class TBrisvalKernelCacheListener;

// One request of the cache client that holds its id: sent and not yet
// answered, or cancelled and still waiting out an answer that may already
// be on its way (the id is not handed out again meanwhile).
//
// Threading: owned by the cache client, on the controller's loop thread.
struct TBrisvalKernelCacheRequest {
  uint8_t requestId = 0;
  TBrisvalKernelCacheListener* listener = nullptr;  // not owned; may be null
  bool cancelled = false;
  int64_t cancelledAtUs = 0;  // monotonic time of the cancel
  bool answering = false;     // its answer is being handed to the listener
};
