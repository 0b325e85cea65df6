#pragma once

#include <cstdint>
#include <ctime>
#include <sys/time.h>

// PlatformClock: the only way the programs read or set time.
//
// Two clocks:
//  - the wall clock (Now, Time, SetTime): the date and time the user sees.
//    It jumps when it is set (the device starts at 1 January 2006 and is set
//    from the radio service), so it is for showing and scheduling by date;
//  - the monotonic clock (MonotonicUs): never jumps; use it to measure
//    elapsed time (time-outs, pacing).
//
// SystemClock is the real one; FakeClock is a settable one for tests. Objects
// that read time take a PlatformClock& (or pointer) from their owner, so a
// test can inject a FakeClock.
//
// Threading: an implementation is used by the thread that owns it.
class PlatformClock {
 public:
  virtual ~PlatformClock() = default;

  // Wall clock, as gettimeofday gives it.
  virtual timeval Now() = 0;
  // Wall clock in whole seconds, as time() gives it.
  time_t Time() { return Now().tv_sec; }
  // Sets the wall clock to the given second (as stime does); false on failure.
  [[nodiscard]] virtual bool SetTime(time_t seconds) = 0;
  // Microseconds of a clock that never jumps, from an arbitrary origin.
  virtual int64_t MonotonicUs() = 0;
};
