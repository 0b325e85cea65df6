/*
 * Accepts up to two local connections on the display link and collects each one's bytes in its own
 * queue. It passes every complete frame to the screen and runs the select loop that also drives
 * the screen's periodic work. Run starts listening, opens the LCD and starts the screen, then
 * repeats RunOnce until a stop is requested. Each pass waits for whichever comes first: the
 * screen's next deadline, the next listen attempt, readable data or a signal. The server calls
 * OnAccept, OnReceive and OnClose, which keep the two client slots, their queues and the shared
 * read set in step.
 */
#include "show/TBrisvalShowMain.h"

#include "framework/links/ShowLink.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntSelect.h"
#include "framework/text/TMAString.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformStopSignals.h"

TBrisvalShowMain::TBrisvalShowMain(PlatformClock& clock, PlatformStopSignal& stop)
    : stop(stop), screen(clock, lcd, TBrisvalShowScreen::Paths{}), listenRetry(clock) {
  FD_ZERO(&readSet);
  server.listener = this;
}

TBrisvalShowMain::~TBrisvalShowMain() {
  // The server deletes the clients it accepted; they must not call back
  // into a half-destroyed object.
  if (client1) client1->listener = nullptr;
  if (client2) client2->listener = nullptr;
}

void TBrisvalShowMain::Run() {
  // Saves cut short by a kill leave their temporary files behind.
  AtomicFile::RemoveLeftovers(PlatformPath(TBrisvalShowScreen::Paths{}.userIni));
  FD_ZERO(&readSet);
  server.listener = this;
  TryListen();

  // If the LCD cannot be opened, the stop is requested at once, so the screen never starts and the
  // loop body never runs.
  if (!lcd.Open())
    stop.Request();
  else
    lcd.Request(LcdDevice::kRequestInit, 0);

  if (!stop.Requested()) screen.Start();
  {
    const PlatformStopSignalWindow window;
    while (!stop.Requested()) RunOnce(-1, window.WaitMask());
  }

  lcd.Close();
  server.Close();
}

void TBrisvalShowMain::TryListen() {
  if (server.listening || !listenRetry.Due()) return;
  if (server.Open(TMAString("127.0.0.1"), port)) server.AddToMasterSet(readSet);
}

void TBrisvalShowMain::RunOnce(long waitUs, const sigset_t* waitMask) {
  TryListen();
  // Keeps the smaller non-negative wait. With waitUs -1, a screen wait of 20000 and a retry wait
  // of 1000000, select waits 20000.
  const auto until = [&waitUs](int64_t dueUs) {
    if (dueUs >= 0 && (waitUs < 0 || dueUs < waitUs)) waitUs = static_cast<long>(dueUs);
  };
  until(screen.WaitUs());
  if (!server.listening) until(listenRetry.WaitUs());
  fd_set ready;
  const int n = TMAEntSelect::Wait(readSet, ready, waitUs, waitMask);
  // A stop that arrives during the wait ends the pass before any data or screen work is done.
  if (stop.Requested()) return;
  fd_set lost;
  // A descriptor closed behind its owner's back leaves the set; the
  // clients are the server's.
  if (n < 0 && TMAEntSelect::DropClosed(readSet, lost, "BrisvalShow") > 0) server.CloseIfLost(lost);
  server.OnReadable(ready);
  if (client1) client1->OnReadable(ready);
  if (client2) client2->OnReadable(ready);
  screen.Tick(false);
}

void TBrisvalShowMain::OnAccept(TMAEntServer* from, TMAEntClient* client) {
  if (from != &server || !client) return;
  // The second slot is filled first. A third client is closed while both slots are held.
  TMAEntClient** slot = !client2 ? &client2 : !client1 ? &client1 : nullptr;
  if (!slot) {
    client->Close();  // two clients at most
    return;
  }
  *slot = client;
  client->listener = this;
  client->AddToMasterSet(readSet);
}

void TBrisvalShowMain::OnReceive(TMAEntClient* client, const char* data, uint16_t len) {
  ReceiveQueue* queue = client == client1 ? &queue1 : client == client2 ? &queue2 : nullptr;
  if (!queue || !client) return;
  queue->Append(data, len);
  // Bytes of an incomplete frame stay in the queue until later reads complete it. Each complete
  // frame is dispatched in arrival order.
  queue->DrainFrames([this](const ControlFrameView& frame) { screen.DispatchShowCommand(frame); });
}

void TBrisvalShowMain::OnClose(TMAEntClient* client) {
  if (client && client == client1) {
    queue1.Clear();
    client->RemoveFromSet(readSet);
    client1 = nullptr;
  } else if (client && client == client2) {
    queue2.Clear();
    client->RemoveFromSet(readSet);
    client2 = nullptr;
  }
}
