#pragma once
// SplitTwiddles: a table of rotations (c, s) in 16.16 (|c|, |s| <= 65,536)
// held in the form the 32 x 16-bit multiplies of DSP instruction sets take,
// so that the truncating product (x * c) >> 16 of the WMA transforms costs
// one such multiply instead of a 64-bit product and two shifts.
//
// c does not fit 16 bits, but c = half + 65,536 k with half a signed 16-bit
// value and k in {-1, 0, 1}, and then (x * c) >> 16 = k x + ((x * half) >>
// 16) exactly (k x 65,536 is a multiple of 65,536), also once wrapped to 32
// bits. Each entry keeps c's half in the low 16 bits of a word and s's in
// the high ones; the k of c and of s are the same over runs of entries
// (the tables are cosines and sines of increasing angles), so a loop runs
// once per run with the two k fixed at compile time (ForEachRun).
//
// Threading: built once, then read from any thread.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "audio/dsp/FixedPoint.h"

class SplitTwiddles {
 public:
  // Appends count rotations (c[i], s[i]), or count factors c[i] alone
  // (s 0: Scale's form).
  void Append(const int32_t* c, const int32_t* s, int count);
  void Append(const int32_t* c, int count);
  void Clear();

  int Size() const { return static_cast<int>(words.size()); }
  const int32_t* Words() const { return words.data(); }

  // f(kc, ks, from, to) for each run of entries in [begin, end) whose
  // k are the same; kc and ks are std::integral_constant<int, k>.
  template <class F>
  void ForEachRun(int begin, int end, F&& f) const {
    for (const Run& r : runs) {
      if (r.end <= begin) continue;
      const int to = r.end < end ? r.end : end;
      Dispatch(r.kc, r.ks, begin, to, f);
      begin = to;
      if (begin >= end) return;
    }
  }

  // (x * c) >> 16, wrapping, for the entry w whose k of c is KC.
  template <int KC>
  static int32_t Scale(int32_t x, int32_t w) {
    return FixedPoint::MulAddWordLow16(x, w, Scaled<KC>(x));
  }

  // (x * c - y * s, x * s + y * c) with each product (.. * ..) >> 16,
  // truncated, and the sums wrapping, for the entry w whose k are KC, KS.
  template <int KC, int KS>
  static void Rotate(int32_t x, int32_t y, int32_t w, int32_t& re, int32_t& im) {
    using namespace FixedPoint;
    re = SubWrap32(MulAddWordLow16(x, w, SubWrap32(Scaled<KC>(x), Scaled<KS>(y))),
                   MulWordHigh16(y, w));
    im = MulAddWordHigh16(x, w, MulAddWordLow16(y, w, AddWrap32(Scaled<KS>(x), Scaled<KC>(y))));
  }

 private:
  struct Run {
    int end;
    int kc;
    int ks;
  };

  template <int K>
  static int32_t Scaled(int32_t v) {
    if constexpr (K == 1) return v;
    if constexpr (K == -1) return FixedPoint::NegWrap32(v);
    return 0;
  }

  template <class F>
  static void Dispatch(int kc, int ks, int from, int to, F& f) {
    using M = std::integral_constant<int, -1>;
    using Z = std::integral_constant<int, 0>;
    using P = std::integral_constant<int, 1>;
    switch ((kc + 1) * 3 + ks + 1) {
      case 0: f(M{}, M{}, from, to); break;
      case 1: f(M{}, Z{}, from, to); break;
      case 2: f(M{}, P{}, from, to); break;
      case 3: f(Z{}, M{}, from, to); break;
      case 4: f(Z{}, Z{}, from, to); break;
      case 5: f(Z{}, P{}, from, to); break;
      case 6: f(P{}, M{}, from, to); break;
      case 7: f(P{}, Z{}, from, to); break;
      default: f(P{}, P{}, from, to); break;
    }
  }

  std::vector<int32_t> words;
  std::vector<Run> runs;  // by end, covering [0, Size())
};
