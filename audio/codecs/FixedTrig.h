#pragma once
// FixedTrig: the cosine and sine values of the fixed-point transforms'
// tables. The angle is formed in 16.16 fixed point first (so every build
// gives the same angle), then the C library's double-precision cos and sin
// give the value, rounded half away from zero to 16.16.
//
// Only table building calls these (once, when a decoder opens); the
// transforms themselves use no floating point. They live in their own
// object file for that reason.
//
// Threading: pure functions.

#include <cstdint>

class FixedTrig {
 public:
  // 2*pi * p / q as a 16.16 angle, p given in 16.16 and q an integer:
  // r = (p << 16) / (q << 16) in 16.16, then (r * 2pi_q16) >> 16.
  static int32_t AngleQ16(int64_t pQ16, int64_t q);
  // 65536 * cos(angle / 65536), 65536 * sin(angle / 65536), rounded.
  static int32_t CosQ16(int32_t angleQ16);
  static int32_t SinQ16(int32_t angleQ16);

  // 2*pi in 16.16, and pi.
  static constexpr int64_t kTwoPiQ16 = 411775;
  static constexpr int64_t kPiQ16 = 205887;
};
