/*
 * Seeds and regenerates the 624-word Mersenne Twister state; the header's Next tempers each word
 * and calls Twist once the index passes the end.
 */
#include "audio/codecs/MT19937.h"

namespace {

constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

}  // namespace

void MT19937::Seed(uint32_t seed) {
  state[0] = seed;
  for (int i = 1; i < kStateWords; ++i)
    state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
  // With the index at the end, the first Next twists before it reads.
  index = kStateWords;
}

void MT19937::Twist() {
  // The recurrence without index wrapping: three runs whose partners lie
  // ahead, wrap once, and are the first words.
  const auto mix = [](uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & kUpper) | (lower & kLower);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  };
  int i = 0;
  for (; i < kStateWords - kShift; ++i) state[i] = mix(state[i], state[i + 1], state[i + kShift]);
  for (; i < kStateWords - 1; ++i)
    state[i] = mix(state[i], state[i + 1], state[i + kShift - kStateWords]);
  // The last word mixes with word 0 and word 396, both already renewed in this pass.
  state[kStateWords - 1] = mix(state[kStateWords - 1], state[0], state[kShift - 1]);
  index = 0;
}
