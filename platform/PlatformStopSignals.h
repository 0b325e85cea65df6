#pragma once

#include <atomic>

// PlatformStopSignal: the one flag that tells a program to stop. SIGTERM and
// SIGINT set it (see PlatformCatchStopSignals); the program's loop and its
// waits read it; a test makes its own object and sets it by hand.
//
// Threading: any thread and a signal handler; the flag is a lock-free atomic.
class PlatformStopSignal {
 public:
  PlatformStopSignal() = default;
  PlatformStopSignal(const PlatformStopSignal&) = delete;
  PlatformStopSignal& operator=(const PlatformStopSignal&) = delete;

  bool Requested() const { return flag.load() != 0; }
  // What the signal handler does; also a program that cannot go on.
  void Request() { flag.store(1); }
  // For tests that stop and start one object more than once.
  void Clear() { flag.store(0); }

 private:
  std::atomic<int> flag{0};
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");

// PlatformCatchStopSignals: points SIGTERM and SIGINT at a handler that sets
// the process's stop signal, and returns it. The handlers have an empty mask
// and no SA_RESTART, so that a blocking select, read or pselect returns EINTR
// and the program's loop sees the stop at once instead of at its next
// wake-up. Calling it again returns the same object.
//
// Threading: call it from the main thread before the loop starts; the
// handler then runs on whichever thread takes the signal.
PlatformStopSignal& PlatformCatchStopSignals();

// Puts the default action of SIGTERM and SIGINT back (a forked child before
// it does its work).
void PlatformRestoreStopSignals();
