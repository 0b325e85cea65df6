#include <gtest/gtest.h>

#include "ShowTestSupport.h"
#include "platform/FakeClock.h"
#include "show/TBrisvalChrono.h"
#include "show/TBrisvalScreenTool.h"
#include "show/TBrisvalScrolling.h"

using showtest::Append;
using showtest::Record;

namespace {

// Font: every printable character 4 dots wide and 9 high; '|' is 1 dot
// wide; '#' is 20 high (three bands, taller than a scrolling window).
struct Fixture {
  FakeClock clock;
  TBrisvalScreenTool tool;
  TBrisvalScrolling scroller;
  Fixture() {
    std::vector<uint8_t> skin;
    for (int c = 32; c < 127; ++c)
      Append(skin, Record(c == '|' ? 1 : 4, c == '#' ? 20 : 9, 2, static_cast<uint8_t>(c), 0x5A));
    tool.LoadSkinBytes(skin);
    scroller.Attach(&tool, &clock);
  }
  void Show(const std::string& text, int width, int delay, int step) {
    scroller.SetSpeed(delay, step);
    scroller.Setup(0, 12, 0, width, false);
    scroller.AppendText(text);
    scroller.Build();
    scroller.Start();
  }
};

}  // namespace

TEST(Scrolling, TextThatFitsStaysStillAndOneDotMoreScrolls) {
  Fixture f;
  f.Show(std::string(32, 'a'), 128, 0, 3);  // 32 x 4 = 128 dots
  EXPECT_FALSE(f.scroller.Scrolling());
  EXPECT_EQ(f.scroller.StripLength(), 128);
  f.clock.Advance(1000000);
  f.scroller.ScrollStep();
  EXPECT_EQ(f.scroller.Offset(), 0);

  // 129 dots: scrolls, followed by "  ***  " joined with a one-column overlap.
  Fixture g;
  g.Show(std::string(32, 'a') + "\x7f", 128, 0, 3);  // no record for 0x7f: still 128
  EXPECT_FALSE(g.scroller.Scrolling());
  Fixture h;
  h.Show(std::string(33, 'a'), 131, 0, 3);  // 132 dots in a 131 zone
  EXPECT_TRUE(h.scroller.Scrolling());
  EXPECT_EQ(h.scroller.StripLength(), 132 + 7 * 4);
  EXPECT_EQ(h.scroller.Width(), 128);  // a zone never exceeds the LCD
}

TEST(Scrolling, StepsAndWrapFollowTheDelayAndTheStripLength) {
  Fixture f;
  f.Show(std::string(40, 'a'), 100, 50000, 3);  // S = 160 + 28 = 188
  const int s = f.scroller.StripLength();
  ASSERT_EQ(s, 188);
  // Not yet due: nothing moves until more than the delay has passed.
  f.clock.Advance(50000);
  f.scroller.ScrollStep();
  EXPECT_EQ(f.scroller.Offset(), 0);
  struct Case {
    int steps;
    int offset;
  } cases[] = {{1, 3}, {1, 6}, {60, 186}, {1, 0}, {1, 3}};
  for (const Case& c : cases) {
    for (int i = 0; i < c.steps; ++i) {
      f.clock.Advance(50001);
      f.scroller.ScrollStep();
    }
    EXPECT_EQ(f.scroller.Offset(), c.offset);
  }
  // Right edge wraps past the strip's end.
  EXPECT_EQ(f.scroller.RightEdge(), 3 + 100 - 1);
  f.scroller.JumpTo(150);  // 150 enters at the right edge, then one step
  EXPECT_EQ(f.scroller.Offset(), 53);
  f.scroller.JumpTo(20);  // 20 - 100 + 188 = 108, then one step
  EXPECT_EQ(f.scroller.Offset(), 111);
}

TEST(Scrolling, WallClockStepDoesNotFreezeOrRaceIt) {
  Fixture f;
  f.Show(std::string(40, 'a'), 100, 100000, 2);
  // The wall clock goes back a day and forward a year: no step without time passing.
  f.clock.SetNow(int64_t(1136073600) * 1000000 - int64_t(86400) * 1000000);
  f.scroller.ScrollStep();
  f.clock.SetNow(int64_t(1136073600 + 365 * 86400) * 1000000);
  f.scroller.ScrollStep();
  EXPECT_EQ(f.scroller.Offset(), 0);
  f.clock.Advance(100001);
  f.scroller.ScrollStep();
  EXPECT_EQ(f.scroller.Offset(), 2);
}

TEST(Scrolling, TallGlyphIsCutToTheWindowAndNegativeZoneIsEmpty) {
  Fixture f;
  // A 20-dot-high glyph: its third band is never read (the address
  // sanitizer would report a read past the window).
  f.Show(std::string(50, '#'), 100, 0, 1);
  f.clock.Advance(10);
  f.scroller.ScrollStep();
  int dark = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) dark += f.tool.Dot(0, y, x);
  EXPECT_GT(dark, 0);
  for (int x = 0; x < 128; ++x)
    EXPECT_FALSE(f.tool.Dot(0, 12 + 16, x));  // nothing below the two bands

  Fixture g;
  g.Show("abc", -20, 0, 1);
  EXPECT_EQ(g.scroller.Width(), 0);
  g.clock.Advance(10);
  g.scroller.ScrollStep();  // must not crash or draw
}

TEST(Chrono, CountDownStopsAtZeroAndTotalIsShown) {
  FakeClock clock;
  TBrisvalScreenTool tool;
  TBrisvalChrono ch;
  ch.Attach(&tool, &clock);
  ch.Start(0, 0, 5, false);
  ch.Place(0, 22, 0, true);
  ch.SetTotal(1, 2, 3);
  for (int i = 0; i < 7; ++i) {
    clock.Advance(1000000);
    ch.DrawTime();
  }
  EXPECT_EQ(ch.Value(), 0);
  EXPECT_EQ(ch.Text(), "00:00:00 / 01:02:03");
  ch.SetTotal(123, 0, 0);
  EXPECT_EQ(ch.Text(), "00:00:00 / 123:00:00");
}

TEST(Chrono, ClockJumpLeavesARunningChronometerUnchanged) {
  FakeClock clock;
  TBrisvalScreenTool tool;
  TBrisvalChrono ch;
  ch.Attach(&tool, &clock);
  ch.Start(0, 1, 0, true);
  clock.Advance(10 * 1000000);
  ch.DrawTime();
  EXPECT_EQ(ch.Value(), 70);
  // The wall clock is set one hour forward; one second passes.
  timeval now = clock.Now();
  clock.SetNow((int64_t(now.tv_sec) + 3600) * 1000000);
  clock.Advance(1000000);
  ch.DrawTime();
  EXPECT_EQ(ch.Value(), 71);
  // Hours are shown modulo 24.
  ch.Start(25, 0, 0, true);
  ch.Force();
  ch.DrawTime();
  EXPECT_EQ(ch.Text(), "01:00:00");
}

TEST(Chrono, FrozenKeepsItsValue) {
  FakeClock clock;
  TBrisvalScreenTool tool;
  TBrisvalChrono ch;
  ch.Attach(&tool, &clock);
  ch.Start(0, 0, 42, true);
  ch.Force();
  ch.Freeze();
  ch.DrawTime();
  clock.Advance(30 * 1000000);
  ch.Rebase();
  ch.Force();
  ch.DrawTime();
  EXPECT_EQ(ch.Value(), 42);
}
