#include "audio/codecs/MT19937.h"

namespace {

constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

}  // namespace

void MT19937::Seed(uint32_t seed)
{
    state[0] = seed;
    for (int i = 1; i < kStateWords; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
    index = kStateWords;
}

void MT19937::Twist()
{
    for (int i = 0; i < kStateWords; ++i) {
        const uint32_t y = (state[i] & kUpper) | (state[(i + 1) % kStateWords] & kLower);
        state[i] = state[(i + kShift) % kStateWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    index = 0;
}

uint32_t MT19937::Next()
{
    if (index >= kStateWords)
        Twist();
    uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
