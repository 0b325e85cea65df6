#pragma once

#include <cstdint>

class PlatformClock;

// TMAEntRetry: paces the attempts of a listen or a connect that has not
// succeeded yet, from the owner's loop instead of a sleep of its own. The
// loop asks Due on every pass and makes an attempt when it says so, and
// bounds its select with WaitUs, so a stop signal (which interrupts the
// select) ends the waiting at once and the other descriptors of the loop
// are served meanwhile. Time is the monotonic time of the platform clock:
// setting the date neither hurries nor stalls the attempts.
//
// Threading: the owner's loop thread.
class TMAEntRetry {
 public:
  static constexpr int64_t kDefaultPeriodUs = 1000000;

  explicit TMAEntRetry(PlatformClock& clock, int64_t periodUs = kDefaultPeriodUs);

  // True when an attempt is due (at the first call, then one period after
  // the last attempt); the caller then makes it, and the next is due one
  // period later.
  bool Due();
  // Microseconds until the next attempt is due, 0 when it is due now.
  long WaitUs() const;
  // The next Due is true at once (after a success, for the next failure).
  void Reset() { armed = false; }

 private:
  PlatformClock& clock;
  int64_t periodUs;
  int64_t nextUs = 0;
  bool armed = false;
};
