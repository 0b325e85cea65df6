#pragma once
// FixedMdct: inverse MDCT of n = 2^nbits outputs from n/2 coefficients in
// 16.16 fixed point, through a FixedFft of n/4 points with a pre- and a
// post-rotation. Unnormalised: output[t] = -sum_i in[i] * cos(2pi/n *
// (t + 1/2 + n/4) * (i + 1/2)), in the input's scale.
//
// Threading: Init once, then ImdctCalc from one thread at a time (it uses
// the context's scratch buffer).

#include <cstdint>
#include <vector>

#include "audio/codecs/FixedFft.h"

class FixedMdct {
 public:
  [[nodiscard]] bool Init(int nbits, bool inverse);
  void End();

  // output: n values; input: n/2 values.
  void ImdctCalc(int32_t* output, const int32_t* input);

  int Size() const { return n; }
  const int32_t* TCos() const { return tcos.data(); }
  const int32_t* TSin() const { return tsin.data(); }
  const FixedFft& Fft() const { return fft; }

 private:
  int n = 0;
  int nbits = 0;
  std::vector<int32_t> tcos;  // n/4 entries, 16.16
  std::vector<int32_t> tsin;
  std::vector<FixedComplex> scratch;  // n/4 entries
  // tcos, tsin for the four-lane path, two values at a time: (c_k, c_k,
  // c_k+1, c_k+1, s_k, s_k, s_k+1, s_k+1) per even k.
  std::vector<int32_t> pairs;
  // And for the eight-lane path, four at a time: (c_k, c_k, .. c_k+3,
  // c_k+3, s_k, s_k, .. s_k+3, s_k+3) per k divisible by 4.
  std::vector<int32_t> quads;
  // tcos, tsin for the scalar path (see SplitTwiddles).
  SplitTwiddles rotation;
  FixedFft fft;
};
