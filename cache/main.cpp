// BrisvalCache: the menu cache program. No arguments; runs until SIGTERM or
// SIGINT.
#include <cstdio>

#include "cache/TBrisvalCacheFetcher.h"
#include "cache/TBrisvalCacheMain.h"
#include "cache/TBrisvalCacheSignals.h"
#include "platform/PlatformStart.h"
#include "platform/PlatformStopSignals.h"
#include "platform/SystemClock.h"

// Startup failure ends the process with status 1 before any stop signal is caught or any cache
// object exists.
int main() {
  if (!PlatformStart("BrisvalCache")) return 1;
  PlatformStopSignal& stop = PlatformCatchStopSignals();
  SystemClock clock;
  TBrisvalCacheSignals signals;
  TBrisvalCacheHttpFetcher fetcher;
  {
    // The clock, stop request, signals and fetcher are declared before the cache, so they are
    // destroyed after it; the inner scope ends the cache before main returns 0.
    TBrisvalCacheMain cache(clock, stop, signals, fetcher);
    std::printf("[BrisvalCache] v2.12.0 " __DATE__ "\n");
    // Flushing at once makes the line appear even when stdout is a pipe, because Run blocks next.
    std::fflush(stdout);
    cache.Run();
    std::printf("**** Arr\xEAt [BrisvalCache] ****\n");
    std::fflush(stdout);
  }
  return 0;
}
