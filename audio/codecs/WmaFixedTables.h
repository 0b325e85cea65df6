#pragma once
// WmaFixedTables: the tables of the fixed-point WMA path that are computed
// rather than transcribed: exponent and gain steps, sine windows, the noise
// table and the tables of the LSP exponent curve. Built once when a decoder
// opens, with the C library's floating point; this object file is the only
// one of the decoder that uses floating point (the per-block code uses none).
//
// Threading: pure functions.

#include <cstdint>

class WmaFixedTables {
 public:
  static constexpr int kExponentMin = -61;  // index range of ExponentTable
  static constexpr int kExponentMax = 67;
  static constexpr int kExponentCount = kExponentMax - kExponentMin + 1;
  static constexpr int kGainCount = 220;
  static constexpr int kNoiseSize = 8192;
  static constexpr int kLspPowBits = 7;

  // E[i - kExponentMin] = round(65536 * 10^((i + 1) / 16)).
  static void ExponentTable(int32_t* out);
  // G[k] = round(single(65536 * 10^((k - 20) / 20))), k = 0..219.
  static void GainTable(int64_t* out);
  // Sine window of n values in 16.16, falling: out[n-1-j] =
  // 65536 * sin((j + 1/2) * pi / (2n)).
  static void Window(int n, int32_t* out);
  // The noise table in Q20 (uniform, +-sqrt(3) x 0.02), doubled when the
  // exponents are LSP-coded.
  static void NoiseTable(bool doubled, int32_t* out);
  // 2cos(i * pi / frameLen) in Q29, i < frameLen.
  static void LspCosTable(int frameLen, int32_t* out);
  // The LSP codebook (10 x 16) in Q29 (its single-precision values, exact
  // down to 2^-6).
  static void LspCodebook(int32_t* out);
  // Interpolation of x^(-1/4) over a mantissa: m1[k], m2[k] in 16.16.
  static void LspInterpolation(int32_t* m1, int32_t* m2);
  // P[e] = floor(single(2^(-(e - 126) / 4)) * 2^32), e = 0..255.
  static void LspPowerTable(uint64_t* out);
};
