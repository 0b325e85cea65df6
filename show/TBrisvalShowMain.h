#pragma once

#include <signal.h>
#include <sys/select.h>

#include "framework/links/ReceiveQueue.h"
#include "framework/links/ShowLink.h"
#include "framework/net/TMAEntRetry.h"
#include "framework/net/TMAEntServer.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/net/TMAListenerEntServer.h"
#include "platform/LcdDevice.h"
#include "show/TBrisvalShowScreen.h"

class PlatformClock;
class PlatformStopSignal;
class TMAEntClient;

// TBrisvalShowMain: the display program's main object. It serves the display
// link on 127.0.0.1:2000 (at most two clients; a third is closed at once),
// reassembles frames per client and hands each whole frame to the screen,
// and runs the one select loop whose passes drive the periodic work: it
// sleeps until that work is next due (TBrisvalShowScreen::WaitUs), a link
// is readable or a stop signal comes (SIGTERM and SIGINT are blocked but
// inside the wait, so none is missed between the check and the wait).
// While the port cannot be had, the loop tries to listen again once a
// second; the screen runs meanwhile.
//
// Threading: one thread. A signal handler touches only the stop signal.
class TBrisvalShowMain : public TMAListenerEntServer, public TMAListenerEntClient {
 public:
  // The longest wait of RunOnce() (for callers that pump it); Run's loop
  // waits until the screen's next periodic work, a readable link, the next
  // listen attempt or a stop signal.
  static constexpr long kLoopTimeoutUs = 5000;

  TBrisvalShowMain(PlatformClock& clock, PlatformStopSignal& stop);
  virtual ~TBrisvalShowMain();

  // Start-up, the loop until a stop is requested, and the end.
  void Run();
  // One pass of the loop: listening when not yet, then the clients and the
  // screen's periodic work.
  void RunOnce() { RunOnce(kLoopTimeoutUs, nullptr); }
  bool Listening() const { return server.listening != 0; }
  // The port the display link is served on (a test takes a free one).
  uint16_t port = ShowLink::kPort;
  void OnAccept(TMAEntServer* server, TMAEntClient* client) override;
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;
  void DispatchShowCommand(const ControlFrameView& frame) { screen.DispatchShowCommand(frame); }
  void Tick(bool force) { screen.Tick(force); }

 private:
  void TryListen();
  // A pass waiting at most waitUs (negative: until something is due) with
  // the signal mask waitMask during the wait (null: the thread's own).
  void RunOnce(long waitUs, const sigset_t* waitMask);

  PlatformStopSignal& stop;
  LcdDevice lcd;
  TBrisvalShowScreen screen;
  TMAEntServer server;
  TMAEntRetry listenRetry;
  TMAEntClient* client1 = nullptr;
  ReceiveQueue queue1;
  TMAEntClient* client2 = nullptr;
  ReceiveQueue queue2;
  fd_set readSet;
};
