#pragma once
// The meeting point of a renderer query and the controller's answer.
//
// A UPnP library thread that needs the controller's answer opens the slot
// for the answer command it expects, sends its request and waits, at most
// the time limit. The main thread, reading the controller's frames, offers
// each answer frame with Deliver: under the slot's one lock it checks that a
// query is open and expects that command, and only then runs the function
// that writes the answer into the pending action. A query that timed out,
// was cancelled or released is closed under the same lock, so a late answer
// is dropped and never written into a finished action.
//
//  - Cancel: the controller connection closed; the open query ends now.
//  - Release: the UPnP stack is about to stop; the open query ends now and
//    every later one returns at once until Reopen (the stack's shutdown
//    waits for its threads, which must not be stuck here).
//
// Threading: Wait on library threads (one at a time: the renderer mutex);
// Deliver, Cancel, Release and Reopen on the main thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class TBrisvalUPnPAnswerWait {
 public:
  enum class Outcome { Answered, TimedOut, Cancelled, Released, NotSent };

  explicit TBrisvalUPnPAnswerWait(std::chrono::milliseconds limit) : limit(limit) {}

  // Opens the slot for answerCommand, calls send (false: the request did
  // not go out), then waits for the answer, the time limit, a cancel or a
  // release.
  Outcome Wait(uint8_t answerCommand, const std::function<bool()>& send);
  // True when a query waits for command: apply then ran under the lock and
  // the query is answered. False, apply not called, otherwise.
  bool Deliver(uint8_t command, const std::function<void()>& apply);
  void Cancel();
  void Release();
  void Reopen();

  void SetLimit(std::chrono::milliseconds value);

 private:
  std::mutex lock;
  std::condition_variable changed;
  std::chrono::milliseconds limit;
  bool open = false;
  uint8_t expected = 0;
  bool answered = false;
  bool cancelled = false;
  bool released = false;
};
