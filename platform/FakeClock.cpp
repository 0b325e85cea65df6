/*
 * A test clock keeping wall and monotonic time as microsecond counters that move only through
 * SetTime, SetNow and Advance.
 */
#include "platform/FakeClock.h"

FakeClock::FakeClock() : wallUs(int64_t{1136073600} * 1000000), monotonicUs(1000000) {}

timeval FakeClock::Now() {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wallUs / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(wallUs % 1000000);
  return tv;
}

bool FakeClock::SetTime(time_t seconds) {
  // Counted before the failure check, so tests see failed attempts too.
  ++setTimeCalls;
  if (failSetTime) return false;
  wallUs = static_cast<int64_t>(seconds) * 1000000;
  return true;
}

int64_t FakeClock::MonotonicUs() { return monotonicUs; }

void FakeClock::Advance(int64_t us) {
  wallUs += us;
  monotonicUs += us;
}
