/*
 * Forms 2pi p/q angles in 16.16 with integer steps, then rounds double cos and sin to 16.16.
 */
#include "audio/codecs/FixedTrig.h"

#include <cmath>

namespace {

int32_t RoundHalfAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

int32_t FixedTrig::AngleQ16(int64_t pQ16, int64_t q) {
  if (q <= 0) return 0;
  // Example: p 1.0 (65536) and q 4 give ratio 16384, then angle 102943.
  const int64_t ratio = (pQ16 * 65536) / (q * 65536);
  return static_cast<int32_t>((ratio * kTwoPiQ16) >> 16);
}

int32_t FixedTrig::CosQ16(int32_t angleQ16) {
  return RoundHalfAway(65536.0 * std::cos(angleQ16 / 65536.0));
}

int32_t FixedTrig::SinQ16(int32_t angleQ16) {
  return RoundHalfAway(65536.0 * std::sin(angleQ16 / 65536.0));
}
