// BrisvalUPnP: the UPnP media program. No arguments; runs until SIGTERM or
// SIGINT.
#include <cstdio>

#include "platform/PlatformStart.h"
#include "platform/PlatformStopSignals.h"
#include "platform/SystemClock.h"
#include "upnp/TBrisvalUPnP.h"

int main() {
  if (!PlatformStart("BrisvalUPnP")) return 1;
  // One line at a time, also into a log file: the library's threads print
  // too, and a line must not wait for a buffer to fill.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("[BrisvalUPnP] v3.1.2 " __DATE__ "\n");
  std::fflush(stdout);
  PlatformStopSignal& stop = PlatformCatchStopSignals();
  SystemClock clock;
  {
    TBrisvalUPnP upnp(clock, stop, TBrisvalUPnP::ProgramOptions());
    upnp.Run();
    upnp.StopUPnP();
  }
  std::printf("\n\n\n*******Arr\xEAt Brisval UPnP*****\n\n");
  std::fflush(stdout);
  return 0;
}
