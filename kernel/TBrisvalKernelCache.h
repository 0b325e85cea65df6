#pragma once

#include <sys/select.h>

#include "framework/links/CacheLink.h"
#include "framework/net/TMAEntClient.h"
#include "kernel/TBrisvalKernelLinkReader.h"

class TBrisvalKernelMainTool;

// The cache link client, reduced to the notices the main object sends while
// the request handling is not built; answers are read and dropped.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelCache {
 public:
  TBrisvalKernelCache(TMAEntClient* link, TBrisvalKernelMainTool* tool) : reader(link), tool(tool) {}

  void AddFds(fd_set& set) { reader.AddFds(set); }
  void RemoveFds(fd_set& set) { reader.RemoveFds(set); }
  void HandleFds(fd_set& ready) { reader.HandleFds(ready); }

  void RequestResync() { Send(CacheLink::EncodeNotice(CacheLink::BV_IPC_CACHE_TYPE_RESYNC)); }
  void SetNetworkState(bool up) { Send(CacheLink::EncodeNetworkState(up)); }

 private:
  void Send(const std::vector<uint8_t>& frame) {
    (void)reader.link->Write(frame.data(), frame.size());
  }
  TBrisvalKernelLinkReader reader;
  TBrisvalKernelMainTool* tool;
};
