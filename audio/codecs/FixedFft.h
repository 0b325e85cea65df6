#pragma once
// FixedFft: complex FFT of 2^nbits points in 16.16 fixed point, radix 2,
// in place, input in bit-reversed order (`revtab` gives it). No pass
// scales: the output grows by the transform size. Every product is one
// 32 x 32 -> 64-bit multiplication shifted right by 16 (Mulq); sums wrap
// in 32 bits, so damaged input gives wrong values, never undefined ones.
//
// The tables are built once by Init; Calc uses no floating point.
//
// Threading: Init once, then Calc from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/codecs/SplitTwiddles.h"
#include "audio/dsp/FixedPoint.h"

struct FixedComplex {
  int32_t re;
  int32_t im;
};

class FixedFft {
 public:
  // Builds the tables for 2^nbits points (nbits 2..16). inverse: the
  // twiddles turn the other way (the WMA decoder uses only that).
  [[nodiscard]] bool Init(int nbits, bool inverse);
  void End();

  // In-place transform of Size() values given in bit-reversed order.
  void Calc(FixedComplex* z) const;

  int Size() const { return 1 << nbits; }
  int Bits() const { return nbits; }
  const uint16_t* RevTab() const { return revtab.data(); }
  const FixedComplex* ExpTab() const { return exptab.data(); }

  // (a * b) >> 16 in 64 bits, low 32 bits kept.
  static int32_t Mulq(int32_t a, int32_t b) {
    return FixedPoint::FromBits32(
        static_cast<uint32_t>(static_cast<uint64_t>((int64_t{a} * b) >> 16)));
  }

 private:
  int nbits = 0;
  bool inverse = true;
  std::vector<uint16_t> revtab;      // Size() entries
  std::vector<FixedComplex> exptab;  // Size() / 2 twiddles (cos, +-sin)
  // The twiddles of the passes of blocks of 8 and more for the eight-lane
  // path, pass by pass, four butterflies at a time: (cos_j, cos_j, ..
  // cos_j+3, cos_j+3, sin_j, sin_j, .. sin_j+3, sin_j+3).
  std::vector<int32_t> quads;
  // The same twiddles for the scalar passes, pass by pass in order.
  SplitTwiddles passTwiddles;
};
