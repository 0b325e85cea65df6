// BrisvalShow: the display program. Reads no arguments.
#include <cstdio>

#include "platform/PlatformStart.h"
#include "platform/PlatformStopSignals.h"
#include "platform/SystemClock.h"
#include "show/TBrisvalShowMain.h"

int main() {
  // Exit status 1 when platform start-up fails; nothing else is created then.
  if (!PlatformStart("BrisvalShow")) return 1;
  // Stop signals are caught before the program exists, and the same stop object is handed to it.
  PlatformStopSignal& stop = PlatformCatchStopSignals();
  SystemClock clock;
  auto* program = new TBrisvalShowMain(clock, stop);
  // __DATE__ and __TIME__ give the date and time of the build.
  std::printf("Brisval Show v2.15.0 - %s %s\n", __DATE__, __TIME__);
  std::fflush(stdout);
  program->Run();
  // Latin-1, byte for byte.
  std::printf("**** Arr\xEAt Brisval Show ****\n");
  std::fflush(stdout);
  // Deleted only after Run has returned and the closing line has been flushed.
  delete program;
  return 0;
}
