/*
 * Checks the conversion of BMP images into skin records, whose byte 2 is the width, byte 3 the
 * height and which from byte 6 hold one band of width bytes per eight rows. Convert runs one
 * conversion and copies its output, and RecordDot reads one dot back from such a record. One test
 * compares every dot for both palette senses; the other feeds malformed headers and expects a
 * refusal with no output.
 */
#include "show/TBrisvalBmpToSkin.h"

#include <gtest/gtest.h>

#include "ShowTestSupport.h"
#include "show/TBrisvalScreenTool.h"

namespace {

std::vector<uint8_t> Convert(const std::vector<uint8_t>& bmp, bool* ok = nullptr) {
  TBrisvalBmpToSkin c;
  const bool done = c.BmpToRecord(bmp.data(), bmp.size(), 0, 0);
  if (ok) *ok = done;
  size_t n = 0;
  const uint8_t* out = c.GetOutput(n);
  // A null output pointer means nothing was produced, so the result is an empty vector.
  return out ? std::vector<uint8_t>(out, out + n) : std::vector<uint8_t>();
}

bool RecordDot(const std::vector<uint8_t>& r, int x, int y) {
  const int w = r[2];
  // Bit y % 8 of byte x in band y / 8; for dot (3, 10) of a 10-wide record that is byte 6 + 10 + 3
  // = 19, bit 2.
  return (r[6 + (y / 8) * w + x] >> (y % 8)) & 1;
}

}  // namespace

TEST(BmpToSkin, ConvertsDotsInBothPaletteSenses) {
  auto diagonal = [](int x, int y) { return x == y || x == 9; };
  for (bool whiteIsZero : {false, true}) {
    const auto r = Convert(showtest::Bmp(10, 11, diagonal, whiteIsZero));
    // A height of 11 needs two 8-row bands, so 10 columns give 20 data bytes after the 6-byte
    // head.
    ASSERT_EQ(r.size(), 6u + 10 * 2) << whiteIsZero;
    EXPECT_EQ(r[2], 10);
    EXPECT_EQ(r[3], 11);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(RecordDot(r, x, y), diagonal(x, y)) << x << "," << y;
    // Rows past the height stay clear.
    EXPECT_EQ(r[6 + 10 + 9] & 0xF8, 0);
  }
}

TEST(BmpToSkin, RefusesWhatItCannotConvertSafely) {
  auto none = [](int, int) { return false; };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  std::vector<Case> cases;
  cases.push_back({"130 wide converts", showtest::Bmp(130, 4, none), true});
  cases.push_back({"300 wide refused", showtest::Bmp(300, 4, none), false});
  auto bx = showtest::Bmp(8, 8, none);
  bx[1] = 'X';
  cases.push_back({"BX refused", bx, false});
  auto cut = showtest::Bmp(8, 8, none);
  cut.resize(cut.size() - 1);
  cases.push_back({"pixel data past the end", cut, false});
  auto tall = showtest::Bmp(8, 8, none);
  tall[22] = 0;  // height 0
  cases.push_back({"height 0", tall, false});
  auto neg = showtest::Bmp(8, 8, none);
  // Setting the top byte of the little-endian height makes it negative.
  neg[25] = 0xFF;  // negative height
  cases.push_back({"negative height", neg, false});
  auto offset = showtest::Bmp(8, 8, none);
  offset[10] = 2;  // pixel offset below 4
  cases.push_back({"pixel offset 2", offset, false});
  auto huge = showtest::Bmp(8, 8, none);
  // The top byte of the little-endian pixel offset makes it about 2 GB.
  huge[13] = 0x7F;  // pixel offset far past the end
  cases.push_back({"pixel offset past the end", huge, false});
  cases.push_back({"26 bytes", std::vector<uint8_t>(bx.begin(), bx.begin() + 26), false});
  for (const Case& c : cases) {
    bool ok = false;
    const auto r = Convert(c.bytes, &ok);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(!r.empty(), c.ok) << c.name;
  }
}
