#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PlatformClock;
class TBrisvalScreenTool;

// TBrisvalScrolling: a text (and pictures) too wide for its zone, rendered
// once into a strip of dot columns (two bands: dot rows 0-7 and 8-15) and
// shown through a window that moves right to left by `step` columns every
// `delay` microseconds.
//
// Pieces join with a one-column overlap, so the strip keeps one spare blank
// column at its end; the window wraps before it. Steps are paced by the
// monotonic clock, so setting the wall clock neither freezes nor races them.
//
// Threading: owned by the display program's main object; one thread.
class TBrisvalScrolling {
 public:
  TBrisvalScrolling() = default;
  virtual ~TBrisvalScrolling() = default;

  void Attach(TBrisvalScreenTool* screenTool, PlatformClock* clock);
  void SetSpeed(int delayUs, int stepColumns);

  void Setup(uint8_t layer, uint8_t row, uint8_t column, int width, bool inverted);
  int AppendText(const std::string& text);
  int AppendPicture(const uint8_t* record);
  void Build();
  void Start() { running = true; }
  // Runs a stopped scroller again on the strip it still holds (nothing when
  // it holds none).
  void Resume();
  void Stop();
  void ScrollStep();
  void ForcedStep();
  int RightEdge() const;
  void JumpTo(int position);
  // After the wall clock was set: restart the step interval from now.
  void Rebase();

  // Observers (tests, the Infos line).
  bool Scrolling() const { return scrolling; }
  bool Running() const { return running; }
  int Offset() const { return offset; }
  int StripLength() const { return stripLength; }
  int Width() const { return width; }

  // The monotonic time (platform clock, microseconds) of the next step, -1
  // when the strip does not scroll.
  int64_t NextStepUs() const;

  // Widest window the zone may have (the LCD width).
  static constexpr int kMaxWidth = 128;
  // The window has two bands: glyphs taller than this are cut.
  static constexpr int kMaxHeight = 16;

 private:
  int64_t NowUs() const;
  void AppendColumns(const uint8_t* record, int atPosition);
  void FillWindow();

  int64_t lastStepUs = 0;
  bool scrolling = false;
  uint8_t layer = 0, row = 0, column = 0;
  int width = 0;
  uint8_t glyphHeight = 0;
  int offset = 0;
  bool inverted = false;
  std::vector<uint8_t> upper, lower;
  int stripLength = 0;
  std::vector<uint8_t> window;
  bool configured = false, running = false, forced = false;
  TBrisvalScreenTool* tool = nullptr;
  PlatformClock* clock = nullptr;
  int delay = 0;
  int step = 0;
};
