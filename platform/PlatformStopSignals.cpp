#include "platform/PlatformStopSignals.h"

#include <pthread.h>
#include <signal.h>

namespace {

// The process's stop signal: a signal handler can reach no other object.
PlatformStopSignal gProcessStop;

void OnStopSignal(int) { gProcessStop.Request(); }

void SetStopHandlers(void (*handler)(int)) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait must end on a stop request
  sa.sa_handler = handler;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

PlatformStopSignal& PlatformCatchStopSignals() {
  SetStopHandlers(OnStopSignal);
  return gProcessStop;
}

void PlatformRestoreStopSignals() { SetStopHandlers(SIG_DFL); }

PlatformStopSignalWindow::PlatformStopSignalWindow() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask);
  waitMask = previousMask;
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
}

PlatformStopSignalWindow::~PlatformStopSignalWindow() {
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}
