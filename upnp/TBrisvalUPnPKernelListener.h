#pragma once
// What the UPnP program's main object offers to the link server, the
// controller connection and the media-server browser: accepted connections,
// received bytes and frames, and the browser's new-server notice.
//
// Threading: OnAccept, OnReceive, OnClose, DropInput, AppendInput and
// ProcessData run on the main thread; NotifyNewServer may be called from any
// thread (frames are written under the send lock).

#include <cstdint>

#include "framework/links/ControlFrameView.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/net/TMAListenerEntServer.h"

class TBrisvalUPnPKernelListener : public TMAListenerEntServer, public TMAListenerEntClient {
 public:
  virtual void NotifyNewServer() = 0;
  virtual void DropInput(int count) = 0;
  virtual void AppendInput(const char* bytes, int count) = 0;
  virtual void ProcessData(const ControlFrameView& frame) = 0;

 protected:
  ~TBrisvalUPnPKernelListener() = default;
};
