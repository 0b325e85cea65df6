#pragma once
// Fixed-point helpers of the audio engine: the effect stages and the
// engine's own decoders do all per-sample arithmetic with these.
//
// Rules they keep, so that the host build under UndefinedBehaviorSanitizer
// and the 32-bit ARM target compute the same bits:
// - only int32_t/int64_t (never long: 32 bits on the target, 64 on the host);
// - no left shift of a negative value and no signed overflow: where a result
//   is meant to wrap, it is computed in uint32_t and mapped back to int32_t;
// - right shifts of negative values are arithmetic (rounding towards minus
//   infinity); the static_assert below pins that assumption.
//
// A value's format is in its name or comment: Qn means n fraction bits
// (Q14: 16,384 is 1.0).
//
// Threading: pure functions, callable from anywhere.

#include <cstdint>

namespace FixedPoint {

static_assert((int32_t{-1} >> 1) == -1 && (int32_t{-5} >> 1) == -3,
              "the fixed-point code needs an arithmetic right shift of int32_t");
static_assert((int64_t{-1} >> 1) == -1 && (int64_t{-5} >> 1) == -3,
              "the fixed-point code needs an arithmetic right shift of int64_t");

// The int32_t whose two's-complement bits are v (what a 32-bit register
// holds after a wrapping operation). Written without a narrowing conversion
// so its result does not depend on the implementation.
constexpr int32_t FromBits32(uint32_t v) {
  return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v)
                          : static_cast<int32_t>(v - 0x80000000u) + INT32_MIN;
}

constexpr uint32_t Bits32(int32_t v) { return static_cast<uint32_t>(v); }

// a + b, wrapping in 32 bits.
constexpr int32_t AddWrap32(int32_t a, int32_t b) { return FromBits32(Bits32(a) + Bits32(b)); }

// a * b, keeping the low 32 bits of the product.
constexpr int32_t MulWrap32(int32_t a, int32_t b) { return FromBits32(Bits32(a) * Bits32(b)); }

// v shifted left by n (0..31), wrapping in 32 bits: the shift is done on the
// unsigned bits, so a negative v is well defined.
constexpr int32_t ShiftLeftWrap32(int32_t v, int n) { return FromBits32(Bits32(v) << n); }

// v * 2^n (n 0..62) in 64 bits, for values the caller knows fit.
constexpr int64_t ShiftLeft64(int64_t v, int n) { return v * (int64_t{1} << n); }

// v >> n, arithmetic (towards minus infinity).
constexpr int32_t ShiftRight32(int32_t v, int n) { return v >> n; }
constexpr int64_t ShiftRight64(int64_t v, int n) { return v >> n; }

// v / 2^n rounded to nearest, halves upwards (n 1..62).
constexpr int64_t ShiftRightRound64(int64_t v, int n) { return (v + (int64_t{1} << (n - 1))) >> n; }

// Saturation to signed 16, 24 and 32 bits.
constexpr int32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}
constexpr int16_t Saturate16(int64_t v) { return static_cast<int16_t>(Clamp(v, -32768, 32767)); }
// The same for a 32-bit value, without 64-bit compares on the 32-bit target.
constexpr int16_t Saturate16(int32_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}
constexpr int32_t Saturate24(int64_t v) { return Clamp(v, -8388608, 8388607); }
constexpr int32_t Saturate32(int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); }

// The low 16 bits of v as a signed value (what a 16-bit store keeps).
constexpr int16_t Low16(int32_t v) {
  const uint32_t low = Bits32(v) & 0xFFFFu;
  return static_cast<int16_t>(low <= 0x7FFFu ? static_cast<int32_t>(low)
                                             : static_cast<int32_t>(low) - 65536);
}

// Magnitude in 32 bits: |-32,768| is 32,768.
constexpr int32_t Abs16(int16_t v) { return v < 0 ? -int32_t{v} : int32_t{v}; }

// (v * c) >> 16: the top 32 bits of the 48-bit product of a 32-bit value and
// a 16-bit coefficient (the 32x16 multiply of DSP instruction sets).
constexpr int32_t MulHigh32x16(int32_t v, int16_t c) {
  return static_cast<int32_t>((int64_t{v} * c) >> 16);
}

// Q-format multiply: (a * b) >> q, truncating towards minus infinity, and
// its rounding form ((a * b) + 2^(q-1)) >> q. q is 1..62; the product is
// formed in 64 bits and the result saturated to 32 bits.
constexpr int32_t MulShift(int32_t a, int32_t b, int q) {
  return Saturate32((int64_t{a} * b) >> q);
}
constexpr int32_t MulShiftRound(int32_t a, int32_t b, int q) {
  return Saturate32(ShiftRightRound64(int64_t{a} * b, q));
}

// a - b and -a, wrapping in 32 bits (transform butterflies on damaged input).
constexpr int32_t SubWrap32(int32_t a, int32_t b) { return FromBits32(Bits32(a) - Bits32(b)); }
constexpr int32_t NegWrap32(int32_t a) { return FromBits32(0u - Bits32(a)); }

// x * c / 65536 rounded half up, for a 32-bit x and an unsigned 16-bit
// fraction c (0..65535). Formed from the two 16 x 16-bit halves of x, so a
// 32-bit processor needs no 64-bit product; the result always fits.
constexpr int32_t MulU16Round(int32_t x, uint32_t c) {
  const uint32_t low = ((Bits32(x) & 0xFFFFu) * c + 0x8000u) >> 16;
  return static_cast<int32_t>(low) + (x >> 16) * static_cast<int32_t>(c);
}

// The 16 x 16-bit products of word halves that DSP instruction sets form
// in one instruction: the high half of a times the low half of b, and
// times the high half of b. The target's compiler does not pick those
// instructions by itself, so they are spelt out there.
inline int32_t MulHighLow16(int32_t a, int32_t b) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
  int32_t product;
  asm("smultb %0, %1, %2" : "=r"(product) : "r"(a), "r"(b));
  return product;
#else
  return (a >> 16) * Low16(b);
#endif
}

inline int32_t MulHighHigh16(int32_t a, int32_t b) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
  int32_t product;
  asm("smultt %0, %1, %2" : "=r"(product) : "r"(a), "r"(b));
  return product;
#else
  return (a >> 16) * (b >> 16);
#endif
}

// (w * the low half of v) >> 16 and (w * the high half of v) >> 16: the top
// 32 bits of the 48-bit product of a word and a 16-bit half of another, one
// instruction each on the target (a sample in the high half of a word is
// multiplied as it is, without being shifted down first).
inline int32_t MulWordLow16(int32_t w, int32_t v) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
  int32_t product;
  asm("smulwb %0, %1, %2" : "=r"(product) : "r"(w), "r"(v));
  return product;
#else
  return MulHigh32x16(w, Low16(v));
#endif
}

inline int32_t MulWordHigh16(int32_t w, int32_t v) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
  int32_t product;
  asm("smulwt %0, %1, %2" : "=r"(product) : "r"(w), "r"(v));
  return product;
#else
  return MulHigh32x16(w, static_cast<int16_t>(v >> 16));
#endif
}

// The same added to acc, wrapping: acc + ((w * the low half of v) >> 16),
// acc + ((w * the high half of v) >> 16).
inline int32_t MulAddWordLow16(int32_t w, int32_t v, int32_t acc) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
  int32_t sum;
  asm("smlawb %0, %1, %2, %3" : "=r"(sum) : "r"(w), "r"(v), "r"(acc));
  return sum;
#else
  return AddWrap32(acc, MulHigh32x16(w, Low16(v)));
#endif
}

inline int32_t MulAddWordHigh16(int32_t w, int32_t v, int32_t acc) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
  int32_t sum;
  asm("smlawt %0, %1, %2, %3" : "=r"(sum) : "r"(w), "r"(v), "r"(acc));
  return sum;
#else
  return AddWrap32(acc, MulHigh32x16(w, static_cast<int16_t>(v >> 16)));
#endif
}

// The sum and the difference of two rounded Q16 products, each product
// (x * y + 0x8000) >> 16 formed in 64 bits, each term and the result
// wrapping to 32 bits: RoundedSum16 gives round(a b) + round(c d) and
// RoundedDifference16 round(a b) - round(c d), given minusD = -d (minus a
// rounded product is (c (-d) + 0x7FFF) >> 16 exactly). On the target the two
// products share one high word: eight or nine instructions where the
// compiler spends eleven.
inline int32_t RoundedSum16(int32_t a, int32_t b, int32_t c, int32_t d) {
#if defined(__arm__) && !defined(__thumb__)
  int32_t low1, low2, high;
  asm("mov %[l1], #0x8000\n\t"
      "mov %[h], #0\n\t"
      "smlal %[l1], %[h], %[a], %[b]\n\t"
      "mov %[l2], #0x8000\n\t"
      "smlal %[l2], %[h], %[c], %[d]\n\t"
      "mov %[h], %[h], lsl #16\n\t"
      "add %[h], %[h], %[l1], lsr #16\n\t"
      "add %[h], %[h], %[l2], lsr #16"
      : [l1] "=&r"(low1), [l2] "=&r"(low2), [h] "=&r"(high)
      : [a] "r"(a), [b] "r"(b), [c] "r"(c), [d] "r"(d));
  return high;
#else
  return AddWrap32(FromBits32(static_cast<uint32_t>((int64_t{a} * b + 0x8000) >> 16)),
                   FromBits32(static_cast<uint32_t>((int64_t{c} * d + 0x8000) >> 16)));
#endif
}

inline int32_t RoundedDifference16(int32_t a, int32_t b, int32_t c, int32_t minusD) {
#if defined(__arm__) && !defined(__thumb__)
  int32_t low1, low2, high;
  asm("mov %[l1], #0x8000\n\t"
      "mov %[h], #0\n\t"
      "smlal %[l1], %[h], %[a], %[b]\n\t"
      "mov %[l2], #0x8000\n\t"
      "sub %[l2], %[l2], #1\n\t"
      "smlal %[l2], %[h], %[c], %[d]\n\t"
      "mov %[h], %[h], lsl #16\n\t"
      "add %[h], %[h], %[l1], lsr #16\n\t"
      "add %[h], %[h], %[l2], lsr #16"
      : [l1] "=&r"(low1), [l2] "=&r"(low2), [h] "=&r"(high)
      : [a] "r"(a), [b] "r"(b), [c] "r"(c), [d] "r"(minusD));
  return high;
#else
  return AddWrap32(FromBits32(static_cast<uint32_t>((int64_t{a} * b + 0x8000) >> 16)),
                   FromBits32(static_cast<uint32_t>((int64_t{c} * minusD + 0x7FFF) >> 16)));
#endif
}

// a + b saturated to 32 bits, one instruction on the target. On 16-bit
// values held in the high halves of words, where at most one of the two has
// bits in its low half, it is their 16-bit saturating sum in the high half
// (a low half never carries into it).
inline int32_t AddSaturate32(int32_t a, int32_t b) {
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
  int32_t sum;
  asm("qadd %0, %1, %2" : "=r"(sum) : "r"(a), "r"(b));
  return sum;
#else
  return Saturate32(int64_t{a} + b);
#endif
}

// Saturate16 of a 32-bit value, in 32 bits: three instructions on the
// target (v fits 16 bits when its bits from 15 up are all its sign; else
// the limit of its sign is 0x7FFF exclusive-or the sign), where the
// compiler spends four.
inline int32_t SaturateTo16(int32_t v) {
#if defined(__arm__) && !defined(__thumb__)  // (ARM state: the conditional eor)
  int32_t high;
  asm("mov %1, %0, asr #15\n\t"
      "teq %1, %0, asr #31\n\t"
      "eorne %0, %2, %0, asr #31"
      : "+r"(v), "=&r"(high)
      : "r"(0x7FFF)
      : "cc");
  return v;
#else
  return Saturate16(v);
#endif
}

}  // namespace FixedPoint
