// The fixed-point helpers: wrapping without signed overflow, shifts of
// negative values, saturation and the Q-format multiplies. The tests run
// under UndefinedBehaviorSanitizer, which would stop on any undefined step.

#include "audio/dsp/FixedPoint.h"

#include <gtest/gtest.h>

#include <climits>

using namespace FixedPoint;

TEST(FixedPoint, WrapsLikeA32BitRegister) {
  EXPECT_EQ(AddWrap32(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(AddWrap32(INT32_MIN, -1), INT32_MAX);
  EXPECT_EQ(MulWrap32(65536, 65536), 0);
  EXPECT_EQ(MulWrap32(-3, 7), -21);
  EXPECT_EQ(ShiftLeftWrap32(-1, 2), -4);
  EXPECT_EQ(ShiftLeftWrap32(-0x30000000, 2), 0x40000000);  // -3*2^30 wraps to 2^30
  EXPECT_EQ(ShiftLeftWrap32(0x20000000, 2), INT32_MIN);
  EXPECT_EQ(FromBits32(0xFFFFFFFFu), -1);
  EXPECT_EQ(FromBits32(0x80000000u), INT32_MIN);
  EXPECT_EQ(Low16(0x00018000), -32768);
  EXPECT_EQ(Low16(-65535), 1);
  EXPECT_EQ(ShiftLeft64(-3, 40), -3 * (int64_t{1} << 40));
}

TEST(FixedPoint, ShiftsRoundAndSaturate) {
  struct Case {
    int64_t value;
    int16_t s16;
    int32_t s24;
    int32_t s32;
  } const cases[] = {
      {0, 0, 0, 0},
      {32767, 32767, 32767, 32767},
      {32768, 32767, 32768, 32768},
      {-32769, -32768, -32769, -32769},
      {8388608, 32767, 8388607, 8388608},
      {-8388609, -32768, -8388608, -8388609},
      {int64_t{1} << 40, 32767, 8388607, INT32_MAX},
      {-(int64_t{1} << 40), -32768, -8388608, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Saturate16(c.value), c.s16) << c.value;
    EXPECT_EQ(Saturate24(c.value), c.s24) << c.value;
    EXPECT_EQ(Saturate32(c.value), c.s32) << c.value;
  }
  EXPECT_EQ(Saturate16(int32_t{40000}), 32767);  // the 32-bit form
  EXPECT_EQ(Saturate16(int32_t{-40000}), -32768);
  EXPECT_EQ(Saturate16(int32_t{-1234}), -1234);
  EXPECT_EQ(ShiftRight32(-5, 1), -3);  // towards minus infinity
  EXPECT_EQ(ShiftRightRound64(-5, 1), -2);
  EXPECT_EQ(ShiftRightRound64(5, 1), 3);
  EXPECT_EQ(Abs16(-32768), 32768);
  // Q15: 0.5 * -0.5 = -0.25; truncation and rounding differ by one step.
  EXPECT_EQ(MulShift(16384, -16384, 15), -8192);
  EXPECT_EQ(MulShift(-3, 1, 1), -2);
  EXPECT_EQ(MulShiftRound(-3, 1, 1), -1);
  EXPECT_EQ(MulShift(INT32_MIN, INT32_MIN, 31), INT32_MAX);  // 2^31 saturates
  // The 32x16 multiply keeps the top 32 bits of the 48-bit product.
  EXPECT_EQ(MulHigh32x16(INT32_MIN, -32768), 1 << 30);
  EXPECT_EQ(MulHigh32x16(-65536, 3), -3);
  EXPECT_EQ(MulHigh32x16(-1, 1), -1);
}

// The helpers that the target forms with its DSP multiplies and its short
// saturation: the portable forms give the bits the target's instructions
// give (the target builds compare the whole chain's output with the host's).
TEST(FixedPoint, HalfwordProductsAndShortSaturation) {
  struct Case {
    int32_t a, b, highLow, highHigh;
  } const cases[] = {
      {0x7FFF0000, 0x00007FFF, 32767 * 32767, 32767 * 0},
      {INT32_MIN, 0x0000FFFF, 32768, 0},                 // -32,768 * -1
      {-1, FromBits32(0x8000FFFF), 1, 32768},           // -1 * -1, -1 * -32,768
      {0x00030001, -65536, 0, -3},                        // low half 0; high halves 3, -1
      {FromBits32(0x8000ABCD), FromBits32(0x80008000), 1 << 30, 1 << 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulHighLow16(c.a, c.b), c.highLow) << c.a << " " << c.b;
    EXPECT_EQ(MulHighHigh16(c.a, c.b), c.highHigh) << c.a << " " << c.b;
  }
  for (const int32_t v : {0, 1, -1, 32767, 32768, -32768, -32769, 65535, -65536, 0x00FFFFFF,
                          INT32_MAX, INT32_MIN, -0x40000000})
    EXPECT_EQ(SaturateTo16(v), Saturate16(v)) << v;
}
