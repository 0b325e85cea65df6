#pragma once

#include <signal.h>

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

// PlatformStopSignalWindow: lets a loop wait for as long as nothing is due
// without losing a stop signal that arrives between its look at the flag
// and its wait. For the object's lifetime SIGTERM and SIGINT are blocked on
// the calling thread (threads it starts inherit that, so the program's other
// threads never take them) and are taken only inside a wait given
// WaitMask() (pselect through TMAEntSelect::Wait), which then ends with
// EINTR. Children started through PlatformShell or TMAEntDNS get an empty
// mask. The destructor restores the thread's mask as it was.
//
// Threading: make it on the loop's thread, before that thread starts others.
class PlatformStopSignalWindow {
 public:
  PlatformStopSignalWindow();
  ~PlatformStopSignalWindow();
  PlatformStopSignalWindow(const PlatformStopSignalWindow&) = delete;
  PlatformStopSignalWindow& operator=(const PlatformStopSignalWindow&) = delete;

  const sigset_t* WaitMask() const { return &waitMask; }

 private:
  sigset_t previousMask;
  sigset_t waitMask;
};
