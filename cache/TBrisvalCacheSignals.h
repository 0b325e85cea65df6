#pragma once
// The count of children that have ended, which the cache shares with its
// SIGCHLD handler (the handler also reaps them). Only the handler and the
// loop touch it. The stop request is the platform's stop signal.
//
// Install points the process's handler at one object; a test makes its own
// object and never installs it.
//
// Threading: the loop thread and the signal handler; the counter is a
// lock-free atomic, so a decrement by the loop never loses an increment by
// a handler that interrupts it.

#include <atomic>

class TBrisvalCacheSignals {
 public:
  std::atomic<int> childCounter{0};

  // Takes 1 from the child counter when it is above 0; true when it did.
  bool TakeChild();

  // Installs the SIGCHLD handler (empty mask, no flags, so a signal
  // interrupts select) that updates this object.
  void Install();
  // Puts the default handlers of the stop signals and SIGCHLD back (a
  // forked child before it does its work).
  static void RestoreDefaults();
};

// The SIGCHLD handler: counts one ended child and reaps every ended child.
void OnChildSignal(int signalNumber);

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need a lock-free counter");
