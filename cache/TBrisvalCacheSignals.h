#pragma once
// The two values the cache shares with its signal handlers: the stop flag
// (SIGTERM, SIGINT) and the count of children that have ended (SIGCHLD; the
// handler also reaps them). Only the handlers and the loop touch them.
//
// Install points the process's handlers at one object; a test makes its own
// object and never installs it.
//
// Threading: the loop thread and the signal handlers; both members are
// lock-free atomics, so a decrement by the loop never loses an increment by
// a handler that interrupts it.

#include <atomic>

class TBrisvalCacheSignals {
 public:
  std::atomic<int> stop{0};
  std::atomic<int> childCounter{0};

  // Takes 1 from the child counter when it is above 0; true when it did.
  bool TakeChild();

  // Installs SIGTERM, SIGINT and SIGCHLD handlers (empty mask, no flags, so
  // a signal interrupts select) that update this object; SIGPIPE is ignored
  // so that a write to a vanished peer fails instead of ending the program.
  void Install();
  // Puts the default handlers back (a forked child before it does its work).
  static void RestoreDefaults();
};

// The SIGCHLD handler: counts one ended child and reaps every ended child.
void OnChildSignal(int signalNumber);

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need a lock-free counter");
