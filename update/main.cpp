// BrisvalUpdate: the firmware update agent.
#include <csignal>
#include <cstdio>
#include <new>

#include "platform/PlatformStart.h"
#include "platform/PlatformStopSignals.h"
#include "platform/SystemClock.h"
#include "update/TUpdateAgent.h"

namespace {

void RunUpdateStateMachine(TUpdateAgent& agent) {
  // Stop signals are taken only inside the agent's waits (pselect), so
  // none can slip in between the test of the flag and a long wait.
  sigset_t stops, previous;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, &previous);
  sigdelset(&previous, SIGTERM);
  sigdelset(&previous, SIGINT);
  agent.SetWaitMask(previous);
  int started = agent.Start();
  agent.state =
      started == 0 ? UpdateState::UPDATE_STATE_WAIT_NETWORK : UpdateState::UPDATE_STATE_EXIT;
  agent.PrintBanner();
  agent.Run();
}

}  // namespace

int main() {
  if (!PlatformStart("BrisvalUpdate")) return 1;
  PlatformStopSignal& stop = PlatformCatchStopSignals();
  SystemClock clock;
  TUpdateAgent* agent = new (std::nothrow) TUpdateAgent(clock, stop);
  if (!agent) return 1;
  RunUpdateStateMachine(*agent);
  std::printf("**** Brisval Update Stopped ****\n");
  std::fflush(stdout);
  delete agent;
  return 0;
}
