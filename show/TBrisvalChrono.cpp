/*
 * Keeps a count of seconds measured from start on the monotonic clock given to Attach, and draws
 * it through the screen tool. Start sets the base and resets the timing state. DrawTime is the
 * only place that recomputes value, and it does so only when the whole second changed or Force was
 * called. While frozen, DrawTime reuses last, and each Rebase shifts start by the seconds since
 * the previous reading, keeping the frozen span out of the elapsed time.
 */
#include "show/TBrisvalChrono.h"

#include <cstdio>

#include "platform/PlatformClock.h"
#include "show/TBrisvalScreenTool.h"

void TBrisvalChrono::Attach(TBrisvalScreenTool* screenTool, PlatformClock* c) {
  tool = screenTool;
  clock = c;
}

// Without a clock every reading is 0, so the value never moves.
int64_t TBrisvalChrono::NowSeconds() const { return clock ? clock->MonotonicUs() / 1000000 : 0; }

void TBrisvalChrono::Start(uint8_t hours, uint8_t minutes, uint8_t seconds, bool up) {
  start = last = NowSeconds();
  // For example, 1 h 2 min 3 s gives a base of 3723.
  base = hours * 3600 + minutes * 60 + seconds;
  value = base;
  countingUp = up;
  started = true;
  frozen = false;
  withTotal = false;
}

void TBrisvalChrono::Stop() {
  started = false;
  visible = false;
}

void TBrisvalChrono::Freeze() {
  if (started) frozen = true;
}

void TBrisvalChrono::SetTotal(uint8_t hours, uint8_t minutes, uint8_t seconds) {
  withTotal = true;
  totalHours = hours;
  totalMinutes = minutes;
  totalSeconds = seconds;
}

void TBrisvalChrono::Place(uint8_t l, uint8_t r, uint8_t c, bool centre) {
  layer = l;
  row = r;
  column = c;
  centred = centre;
  visible = true;
}

void TBrisvalChrono::Rebase() {
  if (!frozen) return;
  const int64_t now = NowSeconds();
  start += now - last;
  last = now;
}

std::string TBrisvalChrono::Text() const {
  // Hours wrap at 24, so 90,000 s shows 01:00:00.
  const int h = (value / 3600) % 24, m = (value / 60) % 60, s = value % 60;
  char text[48];
  int n = std::snprintf(text, sizeof text, "%d%d:%d%d:%d%d", h / 10, h % 10, m / 10, m % 10, s / 10,
                        s % 10);
  if (withTotal && n > 0) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " / %d%d:%d%d:%d%d",
                  totalHours / 10, totalHours % 10, totalMinutes / 10, totalMinutes % 10,
                  totalSeconds / 10, totalSeconds % 10);
  }
  return text;
}

void TBrisvalChrono::DrawTime() {
  if (!started) return;
  const int64_t now = frozen ? last : NowSeconds();
  // A frozen chrono reads last, so it draws only after Force.
  if (now == last && !forced) return;
  // For example, last 100 and now 200 move start on by 100, so the value stays at what the
  // previous drawing showed.
  if (!frozen && (now > last + 50 || now < last))
    start += now - last;  // a stalled loop or clock step: skip the gap
  const int64_t elapsed = now - start;
  forced = false;
  last = now;
  if (countingUp) {
    value = static_cast<int>(base + elapsed);
  } else {
    const int64_t left = base - elapsed;
    // Counting down stops at 0 rather than going negative.
    value = left > 0 ? static_cast<int>(left) : 0;
  }
  if (!visible || !tool) return;
  // A band seven rows high across 128 columns is cleared first, so a shorter text leaves no old
  // digits behind.
  tool->ClearRect(layer, row, 0, 7, 128);
  tool->DrawText(layer, row, column, Text(), centred, false, 0, 0);
}
