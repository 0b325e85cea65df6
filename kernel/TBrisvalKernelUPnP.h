#pragma once

#include <sys/select.h>

#include "framework/net/TMAEntClient.h"
#include "kernel/TBrisvalKernelLinkReader.h"

class TBrisvalKernelMainTool;

// The UPnP link client, reduced to serving the link while the browsing and
// renderer requests are not built; what arrives is read and dropped.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelUPnP {
 public:
  TBrisvalKernelUPnP(TMAEntClient* link, TBrisvalKernelMainTool* tool) : reader(link), tool(tool) {}

  void AddFds(fd_set& set) { reader.AddFds(set); }
  void RemoveFds(fd_set& set) { reader.RemoveFds(set); }
  void HandleFds(fd_set& ready) { reader.HandleFds(ready); }
  void SetNetworkState(bool /*up*/) {}

 private:
  TBrisvalKernelLinkReader reader;
  TBrisvalKernelMainTool* tool;
};
