#pragma once
// MT19937: the 32-bit Mersenne Twister (Matsumoto and Nishimura), the
// random generator the cook format's noise filling is defined with. Same
// outputs as std::mt19937 for the same seed; written out here so that its
// state is a plain member of the decoder and its cost is visible.
//
// Threading: a plain value, owned by one decoder.

#include <cstdint>

class MT19937 {
 public:
  static constexpr int kStateWords = 624;

  explicit MT19937(uint32_t seed = 5489u) { Seed(seed); }

  void Seed(uint32_t seed);

  uint32_t Next() {
    if (index >= kStateWords) Twist();
    uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }

 private:
  void Twist();

  uint32_t state[kStateWords] = {};
  int index = kStateWords;
};
