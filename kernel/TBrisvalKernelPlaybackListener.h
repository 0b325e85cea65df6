#pragma once

#include <cstdint>

// What the playback tells the play screen: the screen draws, shows the
// zapping popup, runs the position clock and keeps its seek and bookmark
// state in step with the item.
//
// Threading: the controller's loop thread, inside the playback's calls.
class TBrisvalKernelPlaybackListener {
 public:
  // Something shown changed; the screen draws only while it is current.
  virtual void OnPlaybackChanged() = 0;
  // The engine reported the start of the item.
  virtual void OnPlaybackStarted() = 0;
  // A zap began: the zapping popup is shown until the answer.
  virtual void OnZapStarted() = 0;
  // An item ended and the next is fetched: the main display is drawn even
  // while another screen is current, then the zapping popup is shown.
  virtual void OnItemEndZapping() = 0;
  // The item ended by itself (its seeking ends with it).
  virtual void OnItemEnded() = 0;
  // Started, stopped, paused or moved: what depends on the position
  // (bookmark actions) is looked at again.
  virtual void OnItemTimeChanged() = 0;
  // Stopped, or playing on: seek steps waiting for the held position are void.
  virtual void OnSeekStepsVoid() = 0;
  // The position clock runs from h:m:s.
  virtual void OnClockRunning(uint8_t h, uint8_t m, uint8_t s) = 0;
  // The position clock is held at position (seconds; total: the item's
  // duration so far); returns the position it is held at, after a seek step
  // that waited for it.
  virtual uint32_t OnClockHeld(uint32_t position, uint32_t total) = 0;
  // The item's duration is known (after each position event).
  virtual void OnClockTotal() = 0;

 protected:
  ~TBrisvalKernelPlaybackListener() = default;
};
