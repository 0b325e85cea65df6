#pragma once

#include <sys/select.h>

#include "framework/net/TMAListenerEntServer.h"
#include "update/BUClientListener.h"

class TMAEntClient;

// BUServerListener: the agent's update link. It adopts the controller's
// connection when it has none and closes any other connection at once, so
// that a second controller is never served while the first one is there
// and no connection is left waiting; a controller that went away and
// connects again is served (the server closes the old connection first).
//
// Threading: the agent's thread.
class BUServerListener : public TMAListenerEntServer {
 public:
  BUServerListener();

  void OnAccept(TMAEntServer* server, TMAEntClient* client) override;
  // Called by the record parser when the connection closes.
  void ControllerClosed(TMAEntClient* client);

  bool Connected() const { return controller != nullptr; }

  TMAEntClient* controller = nullptr;  // owned by the server
  fd_set readSet;                      // the controller's socket
  BUClientListener parser;
};
