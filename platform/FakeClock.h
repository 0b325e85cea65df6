#pragma once

#include "platform/PlatformClock.h"

// FakeClock: a clock that moves only when a test says so.
//
// Set the wall clock with SetTime or SetNow, move both clocks forward with
// Advance. SetTime (the operation the programs call) can be made to fail.
//
// Threading: the test's thread.
class FakeClock : public PlatformClock {
 public:
  // Starts at wall time 2006-01-01 00:00:00 UTC, the device's first boot
  // time, and monotonic time 1 s.
  FakeClock();

  timeval Now() override;
  [[nodiscard]] bool SetTime(time_t seconds) override;
  int64_t MonotonicUs() override;

  void SetNow(int64_t us) { wallUs = us; }
  void Advance(int64_t us);
  void FailSetTime(bool fail) { failSetTime = fail; }
  int setTimeCalls = 0;

 private:
  int64_t wallUs;
  int64_t monotonicUs;
  bool failSetTime = false;
};
