#include "cache/TBrisvalCacheSignals.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/PlatformStopSignals.h"

namespace {

// The object the process's handlers update; set once by Install.
TBrisvalCacheSignals* gInstalled = nullptr;

}  // namespace

// Adds one ended child and reaps every child that has ended.
void OnChildSignal(int) {
  int savedErrno = errno;
  if (gInstalled) gInstalled->childCounter.fetch_add(1);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {}
  errno = savedErrno;
}

bool TBrisvalCacheSignals::TakeChild() {
  int v = childCounter.load();
  while (v > 0) {
    if (childCounter.compare_exchange_weak(v, v - 1)) return true;
  }
  return false;
}

void TBrisvalCacheSignals::Install() {
  gInstalled = this;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sa.sa_handler = OnChildSignal;
  sigaction(SIGCHLD, &sa, nullptr);
}

void TBrisvalCacheSignals::RestoreDefaults() {
  PlatformRestoreStopSignals();
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &sa, nullptr);
}
