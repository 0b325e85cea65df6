#include "upnp/TBrisvalUPnPSignals.h"

#include <signal.h>

#include "platform/PlatformStopSignals.h"

namespace {

// The object the handlers update; set once by Install.
TBrisvalUPnPSignals* gInstalled = nullptr;

void OnStopSignal(int) {
  if (gInstalled) gInstalled->stop = 1;
}

}  // namespace

void TBrisvalUPnPSignals::Install() {
  gInstalled = this;
  PlatformCatchStopSignals(OnStopSignal);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
}
