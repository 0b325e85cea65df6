/*
 * Renders texts and pictures into two strips of column bytes, the upper and lower band, and shows
 * them through a window record that the screen tool draws at the zone. The calls run in this
 * order: Attach and SetSpeed once, then Setup, any number of AppendText or AppendPicture calls,
 * Build and Start. After that, each ScrollStep moves the window's offset once the delay has passed
 * and draws the window again. Setup throws away the previous strip and window, while Stop keeps
 * them so that Resume can run them again. The offset wraps at the strip's end, so the text and its
 * separator repeat without end.
 */
#include "show/TBrisvalScrolling.h"

#include <algorithm>

#include "platform/PlatformClock.h"
#include "show/TBrisvalScreenTool.h"

void TBrisvalScrolling::Attach(TBrisvalScreenTool* screenTool, PlatformClock* c) {
  tool = screenTool;
  clock = c;
}

void TBrisvalScrolling::SetSpeed(int delayUs, int stepColumns) {
  delay = delayUs;
  step = stepColumns;
}

// Without a clock every time reads as 0, so the elapsed time never passes the delay and only
// forced steps move the window.
int64_t TBrisvalScrolling::NowUs() const { return clock ? clock->MonotonicUs() : 0; }

void TBrisvalScrolling::Setup(uint8_t l, uint8_t r, uint8_t c, int w, bool inv) {
  layer = l;
  row = r;
  column = c;
  // A zone computed from a text's width may come out negative or too wide.
  width = std::clamp(w, 0, kMaxWidth);
  inverted = inv;
  configured = true;
  // A zone set up again stays still until Build decides whether it scrolls and Start runs it.
  running = false;
  scrolling = false;
  offset = 0;
  stripLength = 0;
  upper.clear();
  lower.clear();
  window.clear();
}

void TBrisvalScrolling::Stop() {
  configured = false;
  running = false;
}

void TBrisvalScrolling::Resume() {
  // An empty window means Build has not run since the last Setup, so there is nothing to show
  // again.
  if (window.empty()) return;
  configured = true;
  running = true;
}

// Copies the first two bands of a complete record into the strips.
void TBrisvalScrolling::AppendColumns(const uint8_t* record, int at) {
  const int w = record[2];
  const int bands = TBrisvalScreenTool::Bands(record[3]);
  const uint8_t* band0 = record + TBrisvalScreenTool::kRecordHead;
  for (int j = 0; j < w && at + j < stripLength; ++j) {
    upper[static_cast<size_t>(at + j)] = band0[j];
    // A one-band glyph leaves the lower strip blank in its columns.
    lower[static_cast<size_t>(at + j)] = bands > 1 ? band0[w + j] : 0;
  }
}

int TBrisvalScrolling::AppendText(const std::string& text) {
  const int before = stripLength;
  if (!tool) return before;
  stripLength += tool->TextWidth(text);
  upper.resize(static_cast<size_t>(stripLength), 0);
  lower.resize(static_cast<size_t>(stripLength), 0);
  // Each later piece starts on the previous piece's last column. For example, a strip of 20 plus a
  // text whose glyphs add up to 10 columns grows to 30 and is written from column 19, so column 29
  // stays blank.
  int at = before ? before - 1 : 0;
  uint8_t glyph[64];
  for (unsigned char ch : text) {
    // A character without a glyph, or with a record longer than 64 bytes, is skipped and does not
    // move the write position.
    if (!tool->CopyGlyph(glyph, sizeof glyph, TBrisvalScreenTool::kKindFont, ch)) continue;
    AppendColumns(glyph, at);
    // The last copied glyph's height decides the window's height in Build.
    glyphHeight = glyph[3];
    at += glyph[2];
  }
  return before;
}

int TBrisvalScrolling::AppendPicture(const uint8_t* record) {
  const int before = stripLength;
  if (!record || !TBrisvalScreenTool::RecordComplete(
                     record, static_cast<size_t>(TBrisvalScreenTool::RecordLength(record))))
    return before;
  stripLength += record[2];
  upper.resize(static_cast<size_t>(stripLength), 0);
  lower.resize(static_cast<size_t>(stripLength), 0);
  AppendColumns(record, before ? before - 1 : 0);
  return before;
}

void TBrisvalScrolling::FillWindow() {
  if (window.empty()) return;
  const int w = window[2];
  uint8_t* band0 = window.data() + TBrisvalScreenTool::kRecordHead;
  for (int i = 0; i < w; ++i) {
    int p = i;
    if (scrolling) {
      p = offset + i;
      // Wrapping at stripLength - 1 skips the spare last column. With a strip of 101, offset 95
      // and i = 10, p = 105 becomes 5.
      if (p >= stripLength - 1) p -= stripLength - 1;
    }
    const bool inside = p >= 0 && p < stripLength;
    band0[i] = inside ? upper[static_cast<size_t>(p)] : 0;
    band0[w + i] = inside ? lower[static_cast<size_t>(p)] : 0;
  }
}

void TBrisvalScrolling::Build() {
  if (!tool) return;
  if (stripLength > width) {
    scrolling = true;
    lastStepUs = NowUs();
    // Only a strip that scrolls gets the separator, so that the wrap shows a gap between its end
    // and its start.
    AppendText("  ***  ");
  } else {
    scrolling = false;
  }
  // Two bands only: a taller glyph is cut to them rather than read past.
  const int height = std::min<int>(glyphHeight, kMaxHeight);
  window = TBrisvalScreenTool::MakeRecord(width, height, 0, 0);
  // MakeRecord sizes by the height; keep room for two bands whatever it is.
  window.resize(TBrisvalScreenTool::kRecordHead + 2 * static_cast<size_t>(width), 0);
  const size_t length = window.size();
  window[0] = static_cast<uint8_t>(length & 0xFF);
  window[1] = static_cast<uint8_t>(length >> 8);
  if (inverted) {
    // Inverting after the separator is appended makes the separator dark on light like the text.
    for (auto& b : upper) b = static_cast<uint8_t>(~b);
    for (auto& b : lower) b = static_cast<uint8_t>(~b);
  }
  // A strip that fits is drawn over its own columns only, so the rest of the zone is left as it
  // was.
  if (!scrolling) window[2] = static_cast<uint8_t>(stripLength);
  FillWindow();
  tool->DrawGlyph(layer, row, column, window.data(), false);
}

void TBrisvalScrolling::ScrollStep() {
  if (!scrolling || !configured || !running || !tool || stripLength <= 0) return;
  const int64_t now = NowUs();
  const uint64_t elapsed = static_cast<uint64_t>(now - lastStepUs);
  // With a delay of 50000 and the last step at 1000000, there is no step at 1050000 and one at
  // 1050001. NextStepUs reports that same time.
  if (!forced && elapsed <= static_cast<uint64_t>(std::max(delay, 0))) return;
  forced = false;
  offset += step;
  // A negative step or an offset past the strip restarts from the strip's first column.
  if (offset >= stripLength || offset < 0) offset = 0;
  FillWindow();
  tool->DrawGlyph(layer, row, column, window.data(), false);
  lastStepUs = now;
}

int64_t TBrisvalScrolling::NextStepUs() const {
  if (!scrolling || !configured || !running || !tool || stripLength <= 0) return -1;
  // ScrollStep moves once more than `delay` has passed since the last step.
  return forced ? 0 : lastStepUs + std::max(delay, 0) + 1;
}

void TBrisvalScrolling::ForcedStep() {
  forced = true;
  ScrollStep();
  forced = false;
}

int TBrisvalScrolling::RightEdge() const {
  int edge = offset + width - 1;
  // This is the strip position under the window's last column. Offset 90, width 20 and a strip of
  // 100 give 9.
  if (edge >= stripLength) edge -= stripLength;
  return edge;
}

void TBrisvalScrolling::JumpTo(int position) {
  // With step 1, a strip of 300 and width 100, JumpTo(40) sets offset 240. The forced step makes
  // it 241, and RightEdge then returns 40.
  offset = position - width;
  if (offset < 0) offset += stripLength;
  if (offset >= stripLength || offset < 0) offset = 0;
  ForcedStep();
}

void TBrisvalScrolling::Rebase() { lastStepUs = NowUs(); }
