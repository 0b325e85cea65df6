#pragma once
// The stop flag that SIGTERM and SIGINT set. Only the handler and the
// program's threads touch it.
//
// Install points the process's handlers at one object; a test makes its own
// object and never installs it.
//
// Threading: any thread and the signal handler; the flag is a lock-free
// atomic.

#include <atomic>

class TBrisvalUPnPSignals {
 public:
  std::atomic<int> stop{0};

  // SIGTERM and SIGINT set stop (no SA_RESTART, so select is interrupted);
  // SIGPIPE is ignored so that a write to a vanished peer fails instead of
  // ending the program.
  void Install();
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");
