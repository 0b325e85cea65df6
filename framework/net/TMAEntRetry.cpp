/*
 * Paces attempts on the platform clock's monotonic microseconds: Due arms the timer and sets the
 * next deadline, WaitUs reports the time left.
 */
#include "framework/net/TMAEntRetry.h"

#include "platform/PlatformClock.h"

TMAEntRetry::TMAEntRetry(PlatformClock& clock, int64_t periodUs)
    : clock(clock), periodUs(periodUs) {}

bool TMAEntRetry::Due() {
  const int64_t now = clock.MonotonicUs();
  // Unarmed means the first call or just after Reset, so it is due.
  if (armed && now < nextUs) return false;
  armed = true;
  nextUs = now + periodUs;
  return true;
}

long TMAEntRetry::WaitUs() const {
  if (!armed) return 0;
  const int64_t left = nextUs - clock.MonotonicUs();
  return left > 0 ? static_cast<long>(left) : 0;
}
