/*
 * Implements the single answer slot. Wait arms the slot under the lock, sends outside it, then
 * sleeps until Deliver, Cancel or Release sets a flag or the deadline passes. Every flag change
 * happens under the one lock and is followed by notify_all.
 */
#include "upnp/TBrisvalUPnPAnswerWait.h"

TBrisvalUPnPAnswerWait::Outcome TBrisvalUPnPAnswerWait::Wait(uint8_t answerCommand,
                                                             const std::function<bool()>& send) {
  std::chrono::steady_clock::time_point deadline;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Released stays set until Reopen, so every Wait after Release returns at once without calling
    // send.
    if (released) return Outcome::Released;
    open = true;
    expected = answerCommand;
    answered = false;
    cancelled = false;
    // The deadline is fixed before sending: with a 2000 ms limit and a 300 ms send, about 1700 ms
    // of waiting remain.
    deadline = std::chrono::steady_clock::now() + limit;
  }
  // Sent outside the lock: the main thread may read the answer before this
  // thread waits; Deliver then finds the slot open and records it.
  const bool sent = send();
  std::unique_lock<std::mutex> guard(lock);
  Outcome outcome;
  if (!sent) {
    // An answer delivered during send counts even if send reported failure; otherwise the result
    // is NotSent, with no wait.
    outcome = answered ? Outcome::Answered : Outcome::NotSent;
  } else {
    changed.wait_until(guard, deadline, [this] { return answered || cancelled || released; });
    // Answered is checked first, so an answer that arrives alongside a cancel or release still
    // wins.
    if (answered)
      outcome = Outcome::Answered;
    else if (released)
      outcome = Outcome::Released;
    else if (cancelled)
      outcome = Outcome::Cancelled;
    else
      outcome = Outcome::TimedOut;
  }
  // Closing the slot under the lock makes every later Deliver return false until the next Wait.
  open = false;
  return outcome;
}

bool TBrisvalUPnPAnswerWait::Deliver(uint8_t command, const std::function<void()>& apply) {
  std::lock_guard<std::mutex> guard(lock);
  if (!open || answered || cancelled || released || command != expected) return false;
  apply();
  answered = true;
  changed.notify_all();
  return true;
}

void TBrisvalUPnPAnswerWait::Cancel() {
  std::lock_guard<std::mutex> guard(lock);
  // With no query open, nothing is marked, and the next Wait clears cancelled anyway.
  if (open) cancelled = true;
  changed.notify_all();
}

void TBrisvalUPnPAnswerWait::Release() {
  std::lock_guard<std::mutex> guard(lock);
  released = true;
  changed.notify_all();
}

void TBrisvalUPnPAnswerWait::Reopen() {
  std::lock_guard<std::mutex> guard(lock);
  released = false;
}

void TBrisvalUPnPAnswerWait::SetLimit(std::chrono::milliseconds value) {
  std::lock_guard<std::mutex> guard(lock);
  limit = value;
}
