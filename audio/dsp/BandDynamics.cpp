#include "audio/dsp/BandDynamics.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "audio/dsp/ArmSectionAsm.h"
#include "audio/dsp/FixedPoint.h"
#include "audio/dsp/BiquadCascade.h"
#include "audio/dsp/FixedSimd.h"

using FixedPoint::Abs16;
using FixedPoint::SaturateTo16;

const int16_t BandDynamics::kLog[33] = {
    -32768, -10920, -8737, -7459, -6553, -5850, -5275, -4789, -4369, -3998, -3665,
    -3365,  -3091,  -2839, -2605, -2388, -2184, -1993, -1813, -1643, -1481, -1327,
    -1181,  -1041,  -907,  -778,  -654,  -535,  -421,  -310,  -203,  -100,  0};

const int16_t BandDynamics::kGain[33] = {1,    2,     3,     4,     5,     7,    10,   14,   19,
                                         27,   37,    51,    70,    97,    134,  185,  256,  354,
                                         489,  676,   935,   1292,  1786,  2469, 3414, 4719, 6523,
                                         9018, 12466, 17233, 23822, 32767, 32767};

namespace {

constexpr int32_t kGainLimit = 1 << 24;  // gain values beyond +-2^24 (Q10) are clamped

// Linear interpolation in a 33-entry table at v (0..32,767): entry v >> 10,
// fraction v & 1,023 (Q10).
inline int32_t Interpolate(const int16_t* table, int32_t v) {
  const int32_t i = v >> 10;
  const int32_t f = v & 1023;
  return table[i] + ((f * (table[i + 1] - table[i])) >> 10);
}

}  // namespace

int BandDynamics::Init(int length) {
  if (length < 4 || length > kMaxLength || length % 4 != 0) return kBadLength;
  maxLength = static_cast<uint16_t>(length);
  // Without the memory the gains are computed every time instead.
  if (gains == nullptr) gains.reset(new (std::nothrow) uint16_t[kEnvelopes + 1]());
  Restore();
  return kOk;
}

void BandDynamics::Restore() {
  gainsStale = true;
  makeup = 0;
  attack = kInitialAttack;
  release = kInitialRelease;
  envelope = 0;
  threshold = kInitialThreshold;
  slopeBelow = 0;
  slopeAbove = 0;
}

bool BandDynamics::SetAttack(int value) {
  if (value <= 0 || value > 0xFFFF) return false;
  attack = static_cast<uint16_t>(value);
  return true;
}

bool BandDynamics::SetRelease(int value) {
  if (value <= 0 || value > 0xFFFF) return false;
  release = static_cast<uint16_t>(value);
  return true;
}

bool BandDynamics::SetMakeup(int value) {
  if (value < -16328 || value > 16327) return false;
  makeup = static_cast<int16_t>(value);
  gainsStale = true;
  return true;
}

bool BandDynamics::SetThreshold(int value) {
  if (value > 0 || value < -32768) return false;
  threshold = static_cast<int16_t>(value);
  gainsStale = true;
  return true;
}

bool BandDynamics::SetSlopeBelow(int p) {
  // A p whose slope would not fit 16 bits is refused rather than wrapped.
  if (p < 0 || p > 2081) return false;
  slopeBelow = static_cast<int16_t>(31743 - 31 * p);
  gainsStale = true;
  return true;
}

bool BandDynamics::SetSlopeAbove(int p) {
  if (p < 0 || p > 32767 + 1024) return false;
  slopeAbove = static_cast<int16_t>(p - 1024);
  gainsStale = true;
  return true;
}

int32_t BandDynamics::CurrentGain() const { return GainOf(envelope); }

int32_t BandDynamics::GainOf(int32_t envelopeValue) const {
  // The level of the envelope, in 16 bits (LOG spans -32,768..0).
  const int32_t level = Interpolate(kLog, envelopeValue);
  // Distance to the threshold (|x| <= 32,768) times a Q10 slope, plus the
  // makeup in Q10: |e| < 2^30 + 2^24, it fits 32 bits.
  const int32_t x = level - threshold;
  const int32_t e = x * (x <= 0 ? slopeBelow : slopeAbove) + makeup * 1024;
  int32_t g;
  if (e >= kGainLimit)
    g = 16383;
  else if (e < -kGainLimit)
    g = -16384;
  else
    g = e >> 10;
  return Interpolate(kGain, g + 16384);
}

int32_t BandDynamics::GainAtEnvelope() {
  // Every gain is at least 1, so 0 marks one not yet computed.
  if (gains == nullptr) return CurrentGain();
  uint16_t& known = gains[envelope];
  if (known == 0) known = static_cast<uint16_t>(CurrentGain());
  return known;
}

namespace {

// The envelope after a group whose first frame's larger magnitude is peak
// (|-32,768| counts as 32,768): it moves towards the peak by
// (coefficient * distance) >> 16, the coefficient below 2^16, so without
// passing it: 0..32,767. The product fits 32 bits: |d| <= 32,768 and
// 65,535 * 32,768 < 2^31.
inline int32_t NextEnvelope(int32_t envelope, int32_t peak, int32_t attack, int32_t release) {
  const int32_t d = peak - envelope;
  return envelope + (((d > 0 ? attack : release) * d) >> 16);
}

inline int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }

// |x| of a 16-bit sample held in 32 bits (in this form the target's
// compiler keeps it in 32 bits).
inline int32_t Magnitude(int32_t x) {
  const int32_t sign = x >> 31;
  return (x ^ sign) - sign;
}

// (gain * x) >> 8 for a Q8 gain (1..32,767) and a 16-bit sample: the
// product fits 31 bits. The target forms it as the top 32 bits of the
// 32x16 product of gain * 2^8 (below 2^23) and x, which are the same bits.
inline int32_t ScaleQ8(int32_t x, int32_t gain) { return FixedPoint::MulWordLow16(gain * 256, x); }

#ifdef BRISVAL_HAVE_SSE41_PATH
// Whole groups of four on eight lanes, two at a time (the loop of Run, the
// envelope and the record of gains as there); count is a multiple of 8.
// Returns the envelope after them.
template <bool kAdd>
BRISVAL_AVX2 int32_t RunGroupsAvx2(const int16_t* input, int16_t* output, int count,
                                   int32_t envelope, int32_t attack, int32_t release,
                                   uint16_t* gains, const BandDynamics& stage) {
  for (int n = 0; n < count; n += 8) {
    const __m256i x =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + n)));
    const __m256i magnitude = _mm256_abs_epi32(x);
    // Lanes 0 and 4: the larger magnitude of each group's first frame.
    const __m256i peak =
        _mm256_max_epi32(magnitude, _mm256_shuffle_epi32(magnitude, _MM_SHUFFLE(2, 3, 0, 1)));
    envelope = NextEnvelope(envelope, _mm256_cvtsi256_si32(peak), attack, release);
    const int32_t first = BandDynamics::RecordedGain(gains, envelope, stage);
    envelope = NextEnvelope(envelope, _mm_cvtsi128_si32(_mm256_extracti128_si256(peak, 1)), attack,
                            release);
    const int32_t second = BandDynamics::RecordedGain(gains, envelope, stage);
    const __m256i gain = _mm256_setr_m128i(_mm_set1_epi32(first), _mm_set1_epi32(second));
    const __m256i y = _mm256_srai_epi32(_mm256_mullo_epi32(x, gain), 8);
    __m128i* const at = reinterpret_cast<__m128i*>(output + n);
    const __m128i result =
        _mm_packs_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
    _mm_storeu_si128(at, kAdd ? _mm_adds_epi16(result, _mm_loadu_si128(at)) : result);
  }
  return envelope;
}
#endif

// The stage's result for a sample: written, or added to what is there with
// saturation.
template <bool kAdd>
inline void Put(int16_t& out, int32_t value) {
  const int32_t result = kAdd ? SaturateTo16(int32_t{out} + SaturateTo16(value)) : SaturateTo16(value);
  out = static_cast<int16_t>(result);
}

}  // namespace

int32_t BandDynamics::RecordGain(uint16_t* record, int32_t envelopeValue,
                                 const BandDynamics& stage) {
  return record[envelopeValue] = static_cast<uint16_t>(stage.GainOf(envelopeValue));
}

void BandDynamics::ForgetStaleGains() {
  if (gainsStale && gains != nullptr) std::memset(gains.get(), 0, sizeof(uint16_t) * kEnvelopes);
  gainsStale = false;
}

namespace {

// A stage's envelope and settings in locals for the chain's pass.
struct Follower {
  int32_t envelope, attack, release;
  uint16_t* gains;
  const BandDynamics* stage;
};

// The Q8 gain of the group whose first frame's larger magnitude is peak.
inline int32_t Follow(Follower& f, int32_t peak) {
  f.envelope = NextEnvelope(f.envelope, peak, f.attack, f.release);
  return BandDynamics::RecordedGain(f.gains, f.envelope, *f.stage);
}

// A band's group of four samples from `in` added to the sums s0..s3 (the
// first band sets them). A sum is held in the high half of a word, where
// one saturating 32-bit addition adds a band's sample with the 16-bit
// saturation of ProcessAdd.
template <bool kFirst>
inline void AddBand(Follower& f, const int16_t* in, int32_t& s0, int32_t& s1, int32_t& s2,
                    int32_t& s3) {
  using FixedPoint::ShiftLeftWrap32;
  const int32_t x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3];
  const int32_t gain = Follow(f, Larger(Magnitude(x0), Magnitude(x1)));
  int32_t y0 = x0, y1 = x1, y2 = x2, y3 = x3;
  // (At unity the samples are their own product, saturated or not.)
  if (gain != 256) {
    y0 = SaturateTo16(ScaleQ8(x0, gain));
    y1 = SaturateTo16(ScaleQ8(x1, gain));
    y2 = SaturateTo16(ScaleQ8(x2, gain));
    y3 = SaturateTo16(ScaleQ8(x3, gain));
  }
  y0 = ShiftLeftWrap32(y0, 16);
  y1 = ShiftLeftWrap32(y1, 16);
  y2 = ShiftLeftWrap32(y2, 16);
  y3 = ShiftLeftWrap32(y3, 16);
  if (kFirst) {
    s0 = y0, s1 = y1, s2 = y2, s3 = y3;
  } else {
    using FixedPoint::AddSaturate32;
    s0 = AddSaturate32(s0, y0), s1 = AddSaturate32(s1, y1);
    s2 = AddSaturate32(s2, y2), s3 = AddSaturate32(s3, y3);
  }
}

// The limiter over the sums s0..s3 of a group into `out`; its product
// takes each sum from the high half as it is.
inline void Limit(Follower& f, int32_t s0, int32_t s1, int32_t s2, int32_t s3, int16_t* out) {
  const int32_t gain = Follow(f, Larger(Magnitude(s0 >> 16), Magnitude(s1 >> 16)));
  if (gain == 256) {
    out[0] = static_cast<int16_t>(s0 >> 16);
    out[1] = static_cast<int16_t>(s1 >> 16);
    out[2] = static_cast<int16_t>(s2 >> 16);
    out[3] = static_cast<int16_t>(s3 >> 16);
    return;
  }
  const int32_t factor = gain * 256;
  out[0] = static_cast<int16_t>(SaturateTo16(FixedPoint::MulWordHigh16(factor, s0)));
  out[1] = static_cast<int16_t>(SaturateTo16(FixedPoint::MulWordHigh16(factor, s1)));
  out[2] = static_cast<int16_t>(SaturateTo16(FixedPoint::MulWordHigh16(factor, s2)));
  out[3] = static_cast<int16_t>(SaturateTo16(FixedPoint::MulWordHigh16(factor, s3)));
}

// The chain over whole groups, kBands bands (2 or 3), the followers in
// locals so that they stay in registers.
template <int kBands>
void RunChainGroups(Follower* followers, const int16_t* const* inputs, int16_t* output,
                    int count) {
  Follower band0 = followers[0], band1 = followers[1], band2 = followers[2];
  Follower limiter = followers[3];
  const int16_t* in0 = inputs[0];
  const int16_t* in1 = inputs[1];
  const int16_t* in2 = kBands > 2 ? inputs[2] : nullptr;
  for (const int16_t* const end = in0 + count; in0 != end; in0 += 4, in1 += 4, output += 4) {
    int32_t s0, s1, s2, s3;
    AddBand<true>(band0, in0, s0, s1, s2, s3);
    AddBand<false>(band1, in1, s0, s1, s2, s3);
    if (kBands > 2) {
      AddBand<false>(band2, in2, s0, s1, s2, s3);
      in2 += 4;
    }
    Limit(limiter, s0, s1, s2, s3, output);
  }
  followers[0] = band0, followers[1] = band1, followers[2] = band2, followers[3] = limiter;
}

#if defined(__arm__) && defined(__ARM_FEATURE_DSP) && !defined(__thumb__)
#define BRISVAL_ARM_CHAIN 1
// The chain's groups on the target, RunChainGroups instruction by
// instruction: with the sums, a band's four samples and the loop's
// pointers in registers, nothing else fits, so each stage's envelope and
// settings are read from and written to this frame where they are needed
// (the compiler kept far more of them in motion). Where the equaliser's
// band sections are of the two kinds it uses, they run in the same loop
// (`bands` 2 or 3): each group of two frames goes through a band's section
// and straight on to its dynamics, the section's words and states loaded
// and stored at once, and the sums wait in the frame between bands.
struct ArmChainFrame {
  int32_t sums[4];  // a group's sums while the sections run
  struct Stage {
    int32_t envelope, attack, release;
    uint16_t* gains;
    const BandDynamics* stage;
    const int16_t* input;  // its end; null for the limiter and an absent third band
  } stages[4];
  int32_t (*record)(uint16_t*, int32_t, const BandDynamics&);
  int32_t bytes;       // without sections: 2 * count
  int16_t* position;   // with sections: the buffer
  int32_t groups;      // with sections: the groups left
  int32_t bands;       // with sections: 2 or 3; 0 without
  // With sections: each band's packed words (a first-order section with
  // b1: b1 low, b0 high, then -a1; a second-order one without b1: b0 low,
  // b2 high, then -a1 low, -a2 high) and its states s1, s2 left, s1, s2
  // right.
  struct Filter {
    int32_t taps, feedback, states[4];
  } filters[3];
};
// (Without sections the inputs point at their ends: r10 counts the offset
// up from -bytes to 0.)
static_assert(offsetof(ArmChainFrame, stages) == 16 && sizeof(ArmChainFrame::Stage) == 24 &&
                  offsetof(ArmChainFrame, record) == 112 &&
                  offsetof(ArmChainFrame, bytes) == 116 &&
                  offsetof(ArmChainFrame, position) == 120 &&
                  offsetof(ArmChainFrame, groups) == 124 && offsetof(ArmChainFrame, bands) == 128 &&
                  offsetof(ArmChainFrame, filters) == 132 && sizeof(ArmChainFrame::Filter) == 24,
              "the offsets written in ChainGroupsArm");

// r0: the frame, r1: the output (without sections). Registers: r0-r3 the
// sums of a group (in the high halves), r4-r7 a band's samples (or its
// outputs y32), r8 and r9 scratch, r10 the group's offset in bytes from
// the inputs' ends (or scratch), r11 the frame, ip scratch, lr the output
// (with sections: the group in the buffer).
// While a section runs, r0, r1, r2, r3, r8, r9 hold its words and states.
[[gnu::naked]] void ChainGroupsArm(ArmChainFrame* /*frame*/, int16_t* /*output*/) {
  asm volatile(
      // FOLLOW B, UNITY: r8 = the gain of stage B's group whose peak is in
      // r8 (NextEnvelope, then the record, computed the first time); on to
      // label UNITY where it is 256.
      ".macro FOLLOW B, UNITY\n"
      "  ldr r9, [r11, #\\B]\n"
      "  subs r8, r8, r9\n"
      "  ldrgt ip, [r11, #\\B+4]\n"
      "  ldrle ip, [r11, #\\B+8]\n"
      "  mul ip, r8, ip\n"
      "  add r9, r9, ip, asr #16\n"
      "  str r9, [r11, #\\B]\n"
      "  ldr ip, [r11, #\\B+12]\n"
      "  add ip, ip, r9, lsl #1\n"
      "  ldrh r8, [ip]\n"
      "7:\n"
      "  cmp r8, #256\n"
      "  beq \\UNITY\n"
      "  cmp r8, #0\n"
      "  bne 6f\n"
      "  push {r0-r3, ip, lr}\n"
      "  ldr r0, [r11, #\\B+12]\n"
      "  mov r1, r9\n"
      "  ldr r2, [r11, #\\B+16]\n"
      "  ldr r3, [r11, #112]\n"
      "  blx r3\n"
      "  mov r8, r0\n"
      "  pop {r0-r3, ip, lr}\n"
      "  b 7b\n"
      "6:\n"
      ".endm\n"
      // SAT16 R: R := SaturateTo16(R), r8 holding 0x7FFF.
      ".macro SAT16 R\n"
      "  mov r9, \\R, asr #15\n"
      "  teq r9, \\R, asr #31\n"
      "  eorne \\R, r8, \\R, asr #31\n"
      ".endm\n"
      // SCALE MUL, A, B, C, D: r4-r7 := SaturateTo16 of MUL (smulwb: of
      // the samples, smulwt: of the high halves) of A-D by the gain in r8,
      // in Q8.
      ".macro SCALE MUL, A, B, C, D\n"
      "  lsl r8, r8, #8\n"
      "  \\MUL r4, r8, \\A\n"
      "  \\MUL r5, r8, \\B\n"
      "  \\MUL r6, r8, \\C\n"
      "  \\MUL r7, r8, \\D\n"
      "  mov r8, #0x7F00\n"
      "  orr r8, r8, #0xFF\n"
      "  SAT16 r4\n"
      "  SAT16 r5\n"
      "  SAT16 r6\n"
      "  SAT16 r7\n"
      ".endm\n"
      // PEAK A, B: r8 = the larger magnitude of the high halves of A and B.
      ".macro PEAK A, B\n"
      "  mov r8, \\A, asr #16\n"
      "  eor r8, r8, \\A, asr #31\n"
      "  sub r8, r8, \\A, asr #31\n"
      "  mov r9, \\B, asr #16\n"
      "  eor r9, r9, \\B, asr #31\n"
      "  sub r9, r9, \\B, asr #31\n"
      "  cmp r8, r9\n"
      "  movlt r8, r9\n"
      ".endm\n"
      // BAND B, FIRST: stage B's four samples of the group into the sums.
      ".macro BAND B, FIRST\n"
      "  ldr ip, [r11, #\\B+20]\n"
      "  add ip, ip, r10\n"
      "  ldrsh r4, [ip]\n"
      "  ldrsh r5, [ip, #2]\n"
      "  ldrsh r6, [ip, #4]\n"
      "  ldrsh r7, [ip, #6]\n"
      "  eor r8, r4, r4, asr #31\n"
      "  sub r8, r8, r4, asr #31\n"
      "  eor r9, r5, r5, asr #31\n"
      "  sub r9, r9, r5, asr #31\n"
      "  cmp r8, r9\n"
      "  movlt r8, r9\n"
      "  FOLLOW \\B, 8f\n"
      "  SCALE smulwb, r4, r5, r6, r7\n"
      "8:\n"
      "  .if \\FIRST\n"
      "  lsl r0, r4, #16\n"
      "  lsl r1, r5, #16\n"
      "  lsl r2, r6, #16\n"
      "  lsl r3, r7, #16\n"
      "  .else\n"
      "  lsl r4, r4, #16\n"
      "  lsl r5, r5, #16\n"
      "  lsl r6, r6, #16\n"
      "  lsl r7, r7, #16\n"
      "  qadd r0, r0, r4\n"
      "  qadd r1, r1, r5\n"
      "  qadd r2, r2, r6\n"
      "  qadd r3, r3, r7\n"
      "  .endif\n"
      ".endm\n"
      // LIMIT: the limiter over the sums in r0-r3 into r4-r7.
      ".macro LIMIT\n"
      "  PEAK r0, r1\n"
      "  FOLLOW 88, 3f\n"
      "  SCALE smulwt, r0, r1, r2, r3\n"
      "  b 4f\n"
      "3:\n"
      "  asr r4, r0, #16\n"
      "  asr r5, r1, #16\n"
      "  asr r6, r2, #16\n"
      "  asr r7, r3, #16\n"
      "4:\n"
      ".endm\n"
      // SECTION1 F: band F's first-order section with b1 over the group's
      // two frames: y32 of left and right of each into r4-r7.
      ".macro SECTION1 F\n"
      "  add ip, r11, #\\F\n"
      "  ldm ip, {r0, r1, r2, r3, r8, r9}\n"
      "  ldr r6, [lr]\n"
      "  ldr r7, [lr, #4]\n"
      "  smlatb r4, r0, r6, r2\n"
      "  lsl r4, r4, #2\n"
      "  smulwb r2, r4, r1\n"
      "  smlabb r2, r0, r6, r2\n"
      "  smlatt r5, r0, r6, r8\n"
      "  lsl r5, r5, #2\n"
      "  smulwb r8, r5, r1\n"
      "  smlabt r8, r0, r6, r8\n"
      "  smlatb r6, r0, r7, r2\n"
      "  smulbb r2, r0, r7\n"
      "  lsl r6, r6, #2\n"
      "  smlawb r2, r6, r1, r2\n"
      "  smlatt r10, r0, r7, r8\n"
      "  smulbt r8, r0, r7\n"
      "  lsl r7, r10, #2\n"
      "  smlawb r8, r7, r1, r8\n"
      "  stm ip, {r0, r1, r2, r3, r8, r9}\n"
      ".endm\n"
      // SECTION2 F: the same for a second-order section without b1.
      ".macro SECTION2 F\n"
      "  add ip, r11, #\\F\n"
      "  ldm ip, {r0, r1, r2, r3, r8, r9}\n"
      "  ldr r6, [lr]\n"
      "  ldr r7, [lr, #4]\n"
      BRISVAL_ARM_ASM_SECTION_ON_FRAMES
      "  stm ip, {r0, r1, r2, r3, r8, r9}\n"
      ".endm\n"
      // FILTERED B, FIRST: stage B over the band outputs in r4-r7 (their
      // high halves) into the sums in the frame. The first band's samples
      // may keep their low halves (one of the two words of a saturating
      // addition may); the others' are cleared.
      ".macro FILTERED B, FIRST\n"
      "  PEAK r4, r5\n"
      "  FOLLOW \\B, 8f\n"
      "  SCALE smulwt, r4, r5, r6, r7\n"
      "  lsl r4, r4, #16\n"
      "  lsl r5, r5, #16\n"
      "  lsl r6, r6, #16\n"
      "  lsl r7, r7, #16\n"
      "  b 5f\n"
      "8:\n"
      "  .if \\FIRST == 0\n"
      "  mov r8, #0xFF000000\n"
      "  orr r8, r8, #0xFF0000\n"
      "  and r4, r4, r8\n"
      "  and r5, r5, r8\n"
      "  and r6, r6, r8\n"
      "  and r7, r7, r8\n"
      "  .endif\n"
      "5:\n"
      "  .if \\FIRST\n"
      "  stm r11, {r4-r7}\n"
      "  .else\n"
      "  ldm r11, {r0-r3}\n"
      "  qadd r0, r0, r4\n"
      "  qadd r1, r1, r5\n"
      "  qadd r2, r2, r6\n"
      "  qadd r3, r3, r7\n"
      "  stm r11, {r0-r3}\n"
      "  .endif\n"
      ".endm\n"
      // STORE: the limiter's results in r4-r7 into the buffer, on to the
      // next group.
      ".macro STORE\n"
      "  strh r4, [lr], #2\n"
      "  strh r5, [lr], #2\n"
      "  strh r6, [lr], #2\n"
      "  strh r7, [lr], #2\n"
      "  ldr r10, [r11, #124]\n"
      "  subs r10, r10, #1\n"
      "  str r10, [r11, #124]\n"
      ".endm\n"
      "  push {r3-r11, lr}\n"
      "  mov r11, r0\n"
      "  mov lr, r1\n"
      "  ldr r10, [r11, #128]\n"
      "  cmp r10, #0\n"
      "  ldrne lr, [r11, #120]\n"
      "  cmp r10, #2\n"
      "  beq 20f\n"
      "  cmp r10, #3\n"
      "  beq 30f\n"
      // Without sections.
      "  ldr r10, [r11, #116]\n"
      "  rsb r10, r10, #0\n"
      "1:\n"
      "  BAND 16, 1\n"
      "  BAND 40, 0\n"
      "  ldr ip, [r11, #84]\n"
      "  cmp ip, #0\n"
      "  beq 2f\n"
      "  BAND 64, 0\n"
      "2:\n"
      "  LIMIT\n"
      "  strh r4, [lr], #2\n"
      "  strh r5, [lr], #2\n"
      "  strh r6, [lr], #2\n"
      "  strh r7, [lr], #2\n"
      "  adds r10, r10, #8\n"
      "  bne 1b\n"
      "  pop {r3-r11, pc}\n"
      // Two bands with sections, both first-order with b1.
      "20:\n"
      "  SECTION1 132\n"
      "  FILTERED 16, 1\n"
      "  SECTION1 156\n"
      "  FILTERED 40, 0\n"
      "  LIMIT\n"
      "  STORE\n"
      "  bne 20b\n"
      "  pop {r3-r11, pc}\n"
      // Three bands with sections: first-order with b1, second-order
      // without b1, first-order with b1.
      "30:\n"
      "  SECTION1 132\n"
      "  FILTERED 16, 1\n"
      "  SECTION2 156\n"
      "  FILTERED 40, 0\n"
      "  SECTION1 180\n"
      "  FILTERED 64, 0\n"
      "  LIMIT\n"
      "  STORE\n"
      "  bne 30b\n"
      "  pop {r3-r11, pc}\n"
      ".purgem STORE\n"
      ".purgem FILTERED\n"
      ".purgem SECTION2\n"
      ".purgem SECTION1\n"
      ".purgem LIMIT\n"
      ".purgem BAND\n"
      ".purgem PEAK\n"
      ".purgem SCALE\n"
      ".purgem SAT16\n"
      ".purgem FOLLOW\n");
}
#endif

}  // namespace

bool BandDynamics::RunEqualizer(const BiquadSection* sections, int32_t* states,
                                BandDynamics* bands, int bandCount, BandDynamics& limiter,
                                int16_t* buffer, int count) {
#ifdef BRISVAL_ARM_CHAIN
  if (bandCount < 2 || bandCount > 3 || count <= 0 || count % 4 != 0 ||
      (reinterpret_cast<uintptr_t>(buffer) & 3) != 0 || limiter.gains == nullptr)
    return false;
  ArmChainFrame frame;
  for (int k = 0; k < bandCount; ++k) {
    const BiquadSection& section = sections[k];
    const int32_t* const state = states + 4 * k;
    // The middle one of three bands is second-order without b1, every
    // other first-order with b1 (its s2 at 0, as a sample leaves it).
    const bool secondOrder = bandCount == 3 && k == 1;
    const bool fits = bands[k].gains != nullptr &&
                      (secondOrder ? section.B1() == 0
                                   : section.B1() != 0 && section.B2() == 0 &&
                                         section.NegA2() == 0 && state[1] == 0 && state[3] == 0);
    if (!fits) return false;
    const uint32_t taps = secondOrder ? (section.words[0] >> 16) | (section.words[1] & 0xFFFF0000u)
                                      : (section.words[0] & 0xFFFF0000u) | (section.words[1] & 0xFFFFu);
    frame.filters[k] = {FixedPoint::FromBits32(taps), FixedPoint::FromBits32(section.words[2]),
                        {state[0], state[1], state[2], state[3]}};
  }
  BandDynamics* const stages[4] = {&bands[0], &bands[1], bandCount > 2 ? &bands[2] : nullptr,
                                   &limiter};
  for (int k = 0; k < 4; ++k) {
    if (stages[k] == nullptr) continue;
    BandDynamics& d = *stages[k];
    d.ForgetStaleGains();
    frame.stages[k] = {d.envelope, d.attack, d.release, d.gains.get(), &d, nullptr};
  }
  frame.record = BandDynamics::RecordGain;
  frame.position = buffer;
  frame.groups = count / 4;
  frame.bands = bandCount;
  ChainGroupsArm(&frame, nullptr);
  for (int k = 0; k < bandCount; ++k)
    for (int i = 0; i < 4; ++i) states[4 * k + i] = frame.filters[k].states[i];
  for (int k = 0; k < 4; ++k)
    if (stages[k] != nullptr) stages[k]->envelope = static_cast<int16_t>(frame.stages[k].envelope);
  return true;
#else
  (void)sections, (void)states, (void)bands, (void)bandCount, (void)limiter, (void)buffer,
      (void)count;
  return false;
#endif
}

bool BandDynamics::RunChain(BandDynamics* bands, int bandCount, const int16_t* const* inputs,
                            BandDynamics& limiter, int16_t* output, int count) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (FixedSimd::Available8()) return false;
#endif
  if (bandCount < 2 || bandCount > 3 || limiter.gains == nullptr) return false;
  for (int k = 0; k < bandCount; ++k)
    if (bands[k].gains == nullptr) return false;
  Follower followers[4];
  BandDynamics* const stages[4] = {&bands[0], &bands[1],
                                   bandCount > 2 ? &bands[2] : nullptr, &limiter};
  for (int k = 0; k < 4; ++k) {
    if (stages[k] == nullptr) continue;
    BandDynamics& d = *stages[k];
    d.ForgetStaleGains();
    followers[k] = Follower{d.envelope, d.attack, d.release, d.gains.get(), &d};
  }
#ifdef BRISVAL_ARM_CHAIN
  ArmChainFrame frame;
  frame.bands = 0;
  for (int k = 0; k < 4; ++k) {
    const Follower& f = followers[k];
    frame.stages[k] = {f.envelope, f.attack, f.release, f.gains, f.stage,
                       k < bandCount ? inputs[k] + count : nullptr};
  }
  frame.record = BandDynamics::RecordGain;
  frame.bytes = 2 * count;
  if (count > 0) ChainGroupsArm(&frame, output);
  for (int k = 0; k < 4; ++k) followers[k].envelope = frame.stages[k].envelope;
#else
  if (bandCount == 2)
    RunChainGroups<2>(followers, inputs, output, count);
  else
    RunChainGroups<3>(followers, inputs, output, count);
#endif
  for (int k = 0; k < 4; ++k)
    if (stages[k] != nullptr) stages[k]->envelope = static_cast<int16_t>(followers[k].envelope);
  return true;
}

int BandDynamics::Process(const int16_t* input, int16_t* output, int count) {
  return Run<false>(input, output, count);
}

int BandDynamics::ProcessAdd(const int16_t* input, int16_t* sum, int count) {
  return Run<true>(input, sum, count);
}

template <bool kAdd>
int BandDynamics::Run(const int16_t* input, int16_t* output, int count) {
  if (count < 2 || count > maxLength) return kBadLength;
  ForgetStaleGains();
  int n = 0;
  if (gains != nullptr) {
    // The whole groups, with the envelope in a register and each gain from
    // the record.
    const int whole = count & ~3;
    int32_t env = envelope;
#ifdef BRISVAL_HAVE_SSE41_PATH
    if (FixedSimd::Available8()) {
      n = whole & ~7;
      env = RunGroupsAvx2<kAdd>(input, output, n, env, attack, release, gains.get(), *this);
    }
#endif
    // The fields in locals: a store through output could otherwise be
    // taken to change them.
    const int32_t attackValue = attack, releaseValue = release;
    uint16_t* const table = gains.get();
    for (; n < whole; n += 4) {
      const int32_t x0 = input[n], x1 = input[n + 1], x2 = input[n + 2], x3 = input[n + 3];
      env = NextEnvelope(env, Larger(Magnitude(x0), Magnitude(x1)), attackValue, releaseValue);
      const int32_t gain = BandDynamics::RecordedGain(table, env, *this);  // Q8, 256 is unity
      if (gain == 256) {
        // Unity (common: a band below its threshold without makeup): the
        // samples as they are, which neither the product nor its
        // saturation changes.
        if (kAdd) {
          output[n] = static_cast<int16_t>(SaturateTo16(output[n] + x0));
          output[n + 1] = static_cast<int16_t>(SaturateTo16(output[n + 1] + x1));
          output[n + 2] = static_cast<int16_t>(SaturateTo16(output[n + 2] + x2));
          output[n + 3] = static_cast<int16_t>(SaturateTo16(output[n + 3] + x3));
        } else if (output != input) {
          output[n] = static_cast<int16_t>(x0);
          output[n + 1] = static_cast<int16_t>(x1);
          output[n + 2] = static_cast<int16_t>(x2);
          output[n + 3] = static_cast<int16_t>(x3);
        }
        continue;
      }
      Put<kAdd>(output[n], ScaleQ8(x0, gain));
      Put<kAdd>(output[n + 1], ScaleQ8(x1, gain));
      Put<kAdd>(output[n + 2], ScaleQ8(x2, gain));
      Put<kAdd>(output[n + 3], ScaleQ8(x3, gain));
    }
    envelope = static_cast<int16_t>(env);
  }
  for (; n < count; n += 4) {
    const int32_t left = Abs16(input[n]);
    const int32_t right = n + 1 < count ? Abs16(input[n + 1]) : 0;
    envelope = static_cast<int16_t>(NextEnvelope(envelope, Larger(left, right), attack, release));
    const int32_t gain = GainAtEnvelope();  // Q8, 256 is unity
    const int end = n + 4 < count ? n + 4 : count;
    for (int k = n; k < end; ++k) Put<kAdd>(output[k], (gain * input[k]) >> 8);
  }
  return kOk;
}
