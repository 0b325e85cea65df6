#pragma once

#include <cstdint>
#include <string>

class PlatformClock;
class TBrisvalScreenTool;

// TBrisvalChrono: an elapsed or remaining time drawn on a menu row
// ("HH:MM:SS", optionally " / " and a total), such as a track's play time.
//
// It counts on the monotonic clock, so setting the wall clock does not
// change its value; a gap of more than 50 s between two drawings (or a
// clock that went back) is still skipped rather than counted.
//
// Threading: owned by the display program's main object; one thread.
class TBrisvalChrono {
 public:
  TBrisvalChrono() = default;
  virtual ~TBrisvalChrono() = default;

  void Attach(TBrisvalScreenTool* screenTool, PlatformClock* clock);
  void Start(uint8_t hours, uint8_t minutes, uint8_t seconds, bool countingUp);
  void Stop();
  void Freeze();
  void SetTotal(uint8_t hours, uint8_t minutes, uint8_t seconds);
  void HideTotal() { withTotal = false; }
  void Place(uint8_t layer, uint8_t row, uint8_t column, bool centred);
  void Hide() { visible = false; }
  void Rebase();
  void Force() { forced = true; }
  void DrawTime();

  // The value in seconds as last computed, and its text; for tests.
  int Value() const { return value; }
  std::string Text() const;
  bool Started() const { return started; }
  // Its shown time moves with the seconds of the monotonic clock.
  bool Ticking() const { return started && !frozen; }
  bool Visible() const { return visible; }

 private:
  int64_t NowSeconds() const;

  int64_t start = 0;
  int base = 0;
  int64_t last = 0;
  bool countingUp = true;
  uint8_t layer = 0, row = 0, column = 0;
  bool centred = false;
  bool started = false, frozen = false, visible = false, withTotal = false;
  uint8_t totalHours = 0, totalMinutes = 0, totalSeconds = 0;
  TBrisvalScreenTool* tool = nullptr;
  PlatformClock* clock = nullptr;
  bool forced = false;
  int value = 0;
};
