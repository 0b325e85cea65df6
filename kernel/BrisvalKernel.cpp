// The controller program: builds the main object, runs it until SIGTERM or
// SIGINT, and destroys it before returning.

#include <cstdio>

#include "kernel/TBrisvalKernelMain.h"
#include "platform/PlatformStart.h"
#include "platform/PlatformStopSignals.h"
#include "platform/SystemClock.h"

int main() {
  if (!PlatformStart("BrisvalKernel")) return 1;
  PlatformStopSignal& stop = PlatformCatchStopSignals();
  SystemClock clock;
  auto* kernel = new TBrisvalKernelMain(clock, stop);
  std::printf("Brisval Kernel v4.0.0 " __DATE__ " " __TIME__ "\n");
  std::fflush(stdout);
  kernel->Run();
  std::printf("**** Arr\xEAt Brisval Kernel ****\n");
  std::fflush(stdout);
  delete kernel;
  return 0;
}
