#pragma once

#include <sys/select.h>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"

// Serves one link in the loop and drops what arrives: the stand-in for a
// link client whose protocol is not handled yet, so that the peer's bytes
// never pile up and its closing is noticed (the descriptor leaves the set).
//
// Threading: the controller's loop thread only.
class TBrisvalKernelLinkReader : public TMAListenerEntClient {
 public:
  explicit TBrisvalKernelLinkReader(TMAEntClient* link) : link(link) {}

  void AddFds(fd_set& set) {
    master = &set;
    link->listener = this;
    link->AddToSet(set);
  }
  void RemoveFds(fd_set& set) { link->RemoveFromSet(set); }
  void HandleFds(fd_set& ready) { link->OnReadable(ready); }

  void OnReceive(TMAEntClient*, const char*, uint16_t) override {}
  void OnClose(TMAEntClient* client) override {
    if (master != nullptr) client->RemoveFromSet(*master);
  }

  TMAEntClient* link;

 private:
  fd_set* master = nullptr;
};
