#include "show/TBrisvalScreenTool.h"

#include <gtest/gtest.h>

#include "ShowTestSupport.h"

using showtest::Append;
using showtest::Record;

namespace {

// Counts the dark dots of a rectangle of a layer.
int Dark(const TBrisvalScreenTool& t, uint8_t layer, int row0, int col0, int h, int w) {
  int n = 0;
  for (int y = row0; y < row0 + h; ++y)
    for (int x = col0; x < col0 + w; ++x) n += t.Dot(layer, y, x);
  return n;
}

// A skin with a 5-wide font for 'A'..'C' (heights 9), a 3-wide 'i', a
// 40-wide 'W', icon 7 (8 x 8) and clock digit 1.
std::vector<uint8_t> TestSkin(uint8_t fontKind = TBrisvalScreenTool::kKindFont) {
  std::vector<uint8_t> s;
  for (char c = 'A'; c <= 'C'; ++c) Append(s, Record(5, 9, fontKind, static_cast<uint8_t>(c)));
  Append(s, Record(3, 9, fontKind, 'i'));
  Append(s, Record(40, 9, fontKind, 'W'));
  Append(s, Record(8, 8, TBrisvalScreenTool::kKindIcon, 7));
  Append(s, Record(12, 20, TBrisvalScreenTool::kKindClock, 1));
  return s;
}

}  // namespace

TEST(ScreenTool, GlyphIsClippedAtTheBottomAndRightEdges) {
  TBrisvalScreenTool t;
  const auto r = Record(8, 8, 3, 1);
  t.DrawGlyph(0, 60, 124, r.data(), false);
  // Rows 60-63 of columns 124-127 only: 4 x 4 dots, nothing wrapped to page 0.
  EXPECT_EQ(Dark(t, 0, 0, 0, 64, 128), 16);
  EXPECT_EQ(Dark(t, 0, 60, 124, 4, 4), 16);
  EXPECT_TRUE(t.TakeDirty(0));
  EXPECT_FALSE(t.TakeDirty(0));
}

TEST(ScreenTool, GlyphReplacesItsRectangleAndInvertsAZeroRecord) {
  TBrisvalScreenTool t;
  const auto dark = Record(10, 12, 3, 1, 0xFF);
  const auto blank = Record(4, 5, 3, 2, 0x00);
  t.DrawGlyph(0, 3, 3, dark.data(), false);
  t.DrawGlyph(0, 5, 5, blank.data(), false);  // unaligned: spans a page boundary
  EXPECT_EQ(Dark(t, 0, 3, 3, 12, 10), 120 - 20);
  EXPECT_EQ(Dark(t, 0, 5, 5, 5, 4), 0);
  t.ClearLayer(0);
  t.DrawGlyph(0, 13, 0, blank.data(), true);
  EXPECT_EQ(Dark(t, 0, 0, 0, 64, 128), 20);
  EXPECT_EQ(Dark(t, 0, 13, 0, 5, 4), 20);
}

TEST(ScreenTool, RecordShorterThanItsBandsIsNeverDrawn) {
  TBrisvalScreenTool t;
  auto r = Record(8, 16, 3, 1);
  r[0] = 6 + 8;  // claims one band where the height needs two
  t.DrawGlyph(0, 0, 0, r.data(), false);
  EXPECT_EQ(Dark(t, 0, 0, 0, 64, 128), 0);
}

TEST(ScreenTool, MirroringRepeatsLayerZeroOnTheOverlayLayer) {
  TBrisvalScreenTool t;
  const auto r = Record(4, 4, 3, 1);
  t.DrawGlyph(0, 0, 0, r.data(), false);
  t.BeginMirror();  // copies what is there
  EXPECT_EQ(Dark(t, 1, 0, 0, 64, 128), 16);
  t.DrawGlyph(0, 10, 10, r.data(), false);
  t.DrawHLine(0, 40);
  EXPECT_EQ(Dark(t, 1, 0, 0, 64, 128), 16 + 16 + 128);
  t.EndMirror();
  t.ClearLayer(0);
  EXPECT_EQ(Dark(t, 1, 0, 0, 64, 128), 16 + 16 + 128);
  EXPECT_EQ(Dark(t, 0, 0, 0, 64, 128), 0);
}

TEST(ScreenTool, SkinLoadKeepsGoodRecordsAndRefusesBadOnes) {
  TBrisvalScreenTool t;
  std::vector<uint8_t> s = TestSkin();
  Append(s, Record(6, 9, 2, 'A'));  // a later 'A' wins
  auto bad = Record(8, 16, 2, 'B');
  bad[0] = 6 + 8;  // does not cover its two bands
  Append(s, bad);
  Append(s, Record(4, 9, 9, 'C'));  // unknown kind: skipped
  auto past = Record(4, 9, 2, 'D');
  past[0] = 200;  // runs past the end: the walk stops
  Append(s, past);
  t.LoadSkinBytes(s);
  EXPECT_EQ(t.TextWidth("A"), 6);
  ASSERT_NE(t.Find(2, 'B'), nullptr);
  EXPECT_EQ(t.Find(2, 'B')[2], 5);  // the good 'B' stays, the bad one is refused
  EXPECT_EQ(t.Find(2, 'D'), nullptr);
  EXPECT_NE(t.Find(3, 7), nullptr);
  EXPECT_NE(t.Find(1, 1), nullptr);
  EXPECT_EQ(t.Find(3, 300), nullptr);  // beyond the highest code
  EXPECT_EQ(t.Find(5, 1), nullptr);    // not a drawable kind
  // Truncated file: the records before the cut are used.
  std::vector<uint8_t> cut = TestSkin();
  cut.resize(cut.size() - 3);
  t.LoadSkinBytes(cut);
  EXPECT_NE(t.Find(3, 7), nullptr);
  EXPECT_EQ(t.Find(1, 1), nullptr);
}

TEST(ScreenTool, TextWidthSkipAndCentringRules) {
  TBrisvalScreenTool t;
  t.LoadSkinBytes(TestSkin());
  EXPECT_EQ(t.TextWidth("ABC"), 15);
  EXPECT_EQ(t.TextWidth("A\xE9z"), 5);  // characters without a record count 0

  // 'W' (40) does not fit after 100 dots and is skipped; the narrower 'i' after it is drawn.
  std::string text = std::string(20, 'A') + "Wi";
  t.DrawText(0, 0, 0, text, false, false, 0, 0);
  EXPECT_EQ(Dark(t, 0, 0, 0, 9, 100), 100 * 9);
  EXPECT_EQ(Dark(t, 0, 0, 100, 9, 3), 27);
  EXPECT_EQ(Dark(t, 0, 0, 103, 9, 25), 0);

  // Centred: start column 64 - width / 2.
  t.ClearLayer(0);
  t.DrawText(0, 20, 0, "AB", true, false, 0, 0);
  EXPECT_EQ(Dark(t, 0, 20, 59, 9, 10), 90);
  EXPECT_EQ(Dark(t, 0, 20, 0, 9, 59), 0);

  // A width of 256 or more is centred on its width modulo 256:
  // 7 x 40 = 280 -> 24 -> start 52; only what fits is drawn ('W' at 52 fits, 92 does not).
  t.ClearLayer(0);
  t.DrawText(0, 30, 0, std::string(7, 'W'), true, false, 0, 0);
  EXPECT_EQ(Dark(t, 0, 30, 52, 9, 40), 360);
  EXPECT_EQ(Dark(t, 0, 30, 0, 9, 52), 0);
  EXPECT_EQ(Dark(t, 0, 30, 92, 9, 36), 0);
}

TEST(ScreenTool, HighlightAndBar) {
  TBrisvalScreenTool t;
  t.LoadSkinBytes(TestSkin());
  // Characters 2..3 inverted: dark records become light.
  t.DrawText(0, 0, 0, "AAAA", false, false, 2, 2);
  EXPECT_EQ(Dark(t, 0, 0, 0, 9, 5), 45);
  EXPECT_EQ(Dark(t, 0, 0, 5, 9, 10), 0);
  EXPECT_EQ(Dark(t, 0, 0, 15, 9, 5), 45);
  // An empty text with the bar inverts rows r to r + 8 across the width.
  t.ClearLayer(0);
  t.DrawText(0, 40, 0, "", false, true, 0, 0);
  EXPECT_EQ(Dark(t, 0, 40, 0, 9, 128), 9 * 128);
  EXPECT_EQ(Dark(t, 0, 0, 0, 64, 128), 9 * 128);
}

TEST(ScreenTool, CopyGlyphNeedsRoom) {
  TBrisvalScreenTool t;
  t.LoadSkinBytes(TestSkin());
  uint8_t buffer[64] = {0};
  EXPECT_EQ(t.CopyGlyph(buffer, sizeof buffer, 2, 'A'), 16u);
  EXPECT_EQ(buffer[2], 5);
  EXPECT_EQ(t.CopyGlyph(buffer, sizeof buffer, 2, 'W'), 0u);  // 86 bytes: does not fit
}

TEST(ScreenTool, AHighlightedCharacterShowsWholeInTheProjectFont) {
  // Light ink inside a dark frame: every inked dot of the highlighted glyph
  // is light and each of its neighbours that is not ink is dark, also at
  // the glyph's first column and under its descender.
  TBrisvalScreenTool t;
  ASSERT_TRUE(t.LoadSkin(std::string(BRISVAL_SOURCE_DIR) + "/tools/sandbox/skin.data"));
  struct Case {
    const char* text;
    int highlighted;  // from 1
  } cases[] = {{"60", 1}, {"60", 2}, {"0", 1}, {"07:30", 1}, {"attic-stairs-42", 7}, {"gjpqy", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.highlighted));
    t.ClearLayer(0);
    constexpr int kRow = 20;
    t.DrawText(0, kRow, 0, c.text, true, false, c.highlighted, 1);
    const std::string text = c.text;
    int column = 64 - t.TextWidth(text) / 2;
    for (int i = 0; i + 1 < c.highlighted; ++i)
      column += t.Find(TBrisvalScreenTool::kKindFont, static_cast<unsigned char>(text[i]))[2];
    const uint8_t* r =
        t.Find(TBrisvalScreenTool::kKindFont, static_cast<unsigned char>(text[c.highlighted - 1]));
    const int w = r[2], h = r[3];
    const auto ink = [&](int x, int y) {
      return x >= 0 && x < w && y >= 0 && y < h && ((r[6 + (y / 8) * w + x] >> (y % 8)) & 1);
    };
    int inked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!ink(x, y)) continue;
        ++inked;
        EXPECT_FALSE(t.Dot(0, kRow + y, column + x)) << x << "," << y;
        const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& n : around) {
          if (!ink(n[0], n[1])) {
            EXPECT_TRUE(t.Dot(0, kRow + n[1], column + n[0])) << "beside " << x << "," << y;
          }
        }
      }
    EXPECT_GT(inked, 0);
  }
}
