#pragma once

#include <csignal>
#include <sys/select.h>

#include "framework/links/ReceiveQueue.h"
#include "framework/net/TMAEntServer.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/net/TMAListenerEntServer.h"
#include "platform/LcdDevice.h"
#include "platform/SystemClock.h"
#include "show/TBrisvalShowScreen.h"

class TMAEntClient;

// TBrisvalShowMain: the display program's main object. It serves the display
// link on 127.0.0.1:2000 (at most two clients; a third is closed at once),
// reassembles frames per client and hands each whole frame to the screen,
// and runs the one select loop (5 ms) whose passes drive the periodic work.
//
// Threading: one thread. The signal handler only sets the stop flag.
class TBrisvalShowMain : public TMAListenerEntServer, public TMAListenerEntClient {
 public:
  static constexpr uint16_t kPort = 2000;
  static constexpr long kLoopTimeoutUs = 5000;

  TBrisvalShowMain();
  virtual ~TBrisvalShowMain();

  void Run();
  void OnAccept(TMAEntServer* server, TMAEntClient* client) override;
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;
  void DispatchShowCommand(const ControlFrameView& frame) { screen.DispatchShowCommand(frame); }
  void Tick(bool force) { screen.Tick(force); }

  // Set by SIGTERM and SIGINT (and by a failed start); read by the loop.
  static volatile std::sig_atomic_t stopFlag;

 private:
  static void OnSignal(int);

  SystemClock clock;
  LcdDevice lcd;
  TBrisvalShowScreen screen;
  TMAEntServer server;
  TMAEntClient* client1 = nullptr;
  ReceiveQueue queue1;
  TMAEntClient* client2 = nullptr;
  ReceiveQueue queue2;
  fd_set readSet;
};
