#include "audio/dsp/BiquadCascade.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "audio/dsp/ArmSectionAsm.h"
#include "audio/dsp/FixedPoint.h"
#include "audio/dsp/FixedSimd.h"

// The target's multiply-accumulates of 16-bit halves and of a 32-bit value
// by a 16-bit half (ARMv5TE and later), which take the packed coefficient
// words as they are.
#if defined(__arm__) && defined(__ARM_FEATURE_DSP)
#define BRISVAL_ARM_DSP 1
#include <arm_acle.h>
#endif

using FixedPoint::AddWrap32;
using FixedPoint::MulHigh32x16;
using FixedPoint::ShiftLeftWrap32;

std::unique_ptr<BiquadCascade> BiquadCascade::Create(int sections, int length, int& code) {
  if (sections < 1 || sections > 64 || length < 0 || length / 2 > 0xFFFF) {
    code = 2;
    return nullptr;
  }
  std::unique_ptr<BiquadCascade> cascade(new (std::nothrow) BiquadCascade());
  if (cascade != nullptr)
    cascade->state.reset(new (std::nothrow) int32_t[static_cast<size_t>(sections) * 4]());
  if (cascade == nullptr || cascade->state == nullptr) {
    code = kNoMemory;
    return nullptr;
  }
  cascade->sections = static_cast<uint16_t>(sections);
  cascade->maxFrames = static_cast<uint16_t>(length / 2);
  code = kOk;
  return cascade;
}

void BiquadCascade::Reset() { std::memset(state.get(), 0, sizeof(int32_t) * 4 * sections); }

namespace {

#ifdef BRISVAL_HAVE_SSE41_PATH
// The sections one after the other on each frame, the left channel in lane
// 0 and the right in lane 2 (lanes 1 and 3 carry nothing of use), with the
// arithmetic of Step below. kCount is known when compiled, so that the
// states and coefficients stay in registers.
template <int kCount>
BRISVAL_SSE41 void RunSectionsSse41(const BiquadSection* set, int32_t* state, const int16_t* input,
                                    int16_t* output, int frames) {
  __m128i s1[kCount], s2[kCount];
  __m128i b0[kCount], b1[kCount], b2[kCount], a1[kCount], a2[kCount];
  for (int i = 0; i < kCount; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4 * i));
    s1[i] = v;
    s2[i] = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 1, 1));
    b0[i] = _mm_set1_epi32(set[i].B0());
    b1[i] = _mm_set1_epi32(set[i].B1());
    b2[i] = _mm_set1_epi32(set[i].B2());
    a1[i] = _mm_set1_epi32(set[i].NegA1());
    a2[i] = _mm_set1_epi32(set[i].NegA2());
  }
  for (int n = 0; n < frames; ++n) {
    int32_t pair;
    std::memcpy(&pair, input + 2 * n, sizeof pair);
    __m128i x =
        _mm_shuffle_epi32(_mm_cvtepi16_epi32(_mm_cvtsi32_si128(pair)), _MM_SHUFFLE(1, 1, 0, 0));
    for (int i = 0; i < kCount; ++i) {
      const __m128i y = _mm_slli_epi32(_mm_add_epi32(s1[i], _mm_mullo_epi32(b0[i], x)), 2);
      s1[i] = _mm_add_epi32(_mm_add_epi32(s2[i], _mm_srli_epi64(_mm_mul_epi32(y, a1[i]), 16)),
                            _mm_mullo_epi32(b1[i], x));
      s2[i] = _mm_add_epi32(_mm_srli_epi64(_mm_mul_epi32(y, a2[i]), 16), _mm_mullo_epi32(b2[i], x));
      x = _mm_srai_epi32(y, 16);
    }
    const __m128i lr = _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 2, 0));
    pair = _mm_cvtsi128_si32(_mm_packs_epi32(lr, lr));
    std::memcpy(output + 2 * n, &pair, sizeof pair);
  }
  for (int i = 0; i < kCount; ++i)
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(state + 4 * i),
        _mm_blend_epi16(s1[i], _mm_shuffle_epi32(s2[i], _MM_SHUFFLE(2, 2, 0, 0)), 0xCC));
}

// The eight-lane forms keep one channel of one section per 64-bit lane
// (its value in the low half, as _mm256_mul_epi32 takes it): a register
// holds the left and right channels of two sections.
struct SectionLanes {
  __m256i b0, b1, b2, a1, a2, s1, s2;
};

// Sections `first` and `first` + 1 of `set` (a missing second one is all
// zero and stays silent, and so does a missing first one) with their
// states.
BRISVAL_AVX2 inline SectionLanes LoadSectionPair(const BiquadSection* set, int count, int first,
                                                 const int32_t* state) {
  const BiquadSection none = BiquadSection::Pack(0, 0, 0, 0, 0);
  const int32_t zero[4] = {0, 0, 0, 0};
  const BiquadSection& p = first < count ? set[first] : none;
  const BiquadSection& q = first + 1 < count ? set[first + 1] : none;
  const int32_t* u = first < count ? state + 4 * first : zero;
  const int32_t* v = first + 1 < count ? state + 4 * (first + 1) : zero;
  SectionLanes l;
  l.b0 = _mm256_setr_epi64x(p.B0(), p.B0(), q.B0(), q.B0());
  l.b1 = _mm256_setr_epi64x(p.B1(), p.B1(), q.B1(), q.B1());
  l.b2 = _mm256_setr_epi64x(p.B2(), p.B2(), q.B2(), q.B2());
  l.a1 = _mm256_setr_epi64x(p.NegA1(), p.NegA1(), q.NegA1(), q.NegA1());
  l.a2 = _mm256_setr_epi64x(p.NegA2(), p.NegA2(), q.NegA2(), q.NegA2());
  l.s1 = _mm256_setr_epi64x(u[0], u[2], v[0], v[2]);
  l.s2 = _mm256_setr_epi64x(u[1], u[3], v[1], v[3]);
  return l;
}

BRISVAL_AVX2 inline void StoreSectionPair(const SectionLanes& l, int count, int first,
                                          int32_t* state) {
  alignas(32) int64_t s1[4], s2[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s1), l.s1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s2), l.s2);
  for (int k = 0; k < 2 && first + k < count; ++k) {
    int32_t* u = state + 4 * (first + k);
    u[0] = static_cast<int32_t>(s1[2 * k] & 0xFFFFFFFF);
    u[1] = static_cast<int32_t>(s2[2 * k] & 0xFFFFFFFF);
    u[2] = static_cast<int32_t>(s1[2 * k + 1] & 0xFFFFFFFF);
    u[3] = static_cast<int32_t>(s2[2 * k + 1] & 0xFFFFFFFF);
  }
}

// One step of every lane (the arithmetic of Step below) on inputs x; the
// result is y32, whose high half is the output sample. Where no lane has a
// second-order term (b2 and -a2 zero), s2 becomes 0 as it would; where no
// lane has a b1, its product is left out.
template <bool kSecondOrder = true, bool kB1 = true>
BRISVAL_AVX2 inline __m256i StepLanes(SectionLanes& l, __m256i x) {
  const __m256i y = _mm256_slli_epi32(_mm256_add_epi32(l.s1, _mm256_mullo_epi32(l.b0, x)), 2);
  const __m256i s1 = _mm256_add_epi32(l.s2, _mm256_srli_epi64(_mm256_mul_epi32(y, l.a1), 16));
  l.s1 = kB1 ? _mm256_add_epi32(s1, _mm256_mullo_epi32(l.b1, x)) : s1;
  l.s2 = kSecondOrder ? _mm256_add_epi32(_mm256_srli_epi64(_mm256_mul_epi32(y, l.a2), 16),
                                         _mm256_mullo_epi32(l.b2, x))
                      : _mm256_setzero_si256();
  return y;
}

// The same where only some lanes take a step: the others keep their
// states.
BRISVAL_AVX2 inline __m256i StepSomeLanes(SectionLanes& l, __m256i x, __m256i active) {
  const __m256i s1 = l.s1, s2 = l.s2;
  const __m256i y = StepLanes(l, x);
  l.s1 = _mm256_blendv_epi8(s1, l.s1, active);
  l.s2 = _mm256_blendv_epi8(s2, l.s2, active);
  return y;
}

// The frame at `p` in the low two lanes, sign-extended.
BRISVAL_AVX2 inline __m128i LoadFrame(const int16_t* p) {
  int32_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return _mm_cvtepi16_epi64(_mm_cvtsi32_si128(pair));
}

// The output samples (high halves of y32) of the low two lanes.
BRISVAL_AVX2 inline void StoreFrame(int16_t* p, __m128i y) {
  const int32_t pair = _mm_cvtsi128_si32(_mm_shuffle_epi8(
      y, _mm_setr_epi8(2, 3, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
  std::memcpy(p, &pair, sizeof pair);
}

// kCount sections in series, pipelined: at step t section k works on frame
// t - k, so that every lane is busy (each section's frames still come one
// after the other, in the order and with the arithmetic of RunSection).
// The first and last kCount - 1 steps leave the sections without a frame
// as they are. kNoB1Before: no section before the last register's has a
// b1.
template <int kCount, bool kNoB1Before>
BRISVAL_AVX2 void RunCascadeAvx2(const BiquadSection* set, int32_t* state, const int16_t* input,
                                 int16_t* output, int frames) {
  if (frames <= 0) return;
  constexpr int kRegisters = (kCount + 1) / 2;
  SectionLanes lanes[kRegisters];
  for (int r = 0; r < kRegisters; ++r) lanes[r] = LoadSectionPair(set, kCount, 2 * r, state);
  // The section of each lane, to tell which take a step near the ends.
  __m256i section[kRegisters];
  for (int r = 0; r < kRegisters; ++r)
    section[r] = _mm256_setr_epi64x(2 * r, 2 * r, 2 * r + 1, 2 * r + 1);
  // Each register's inputs for the next step.
  __m256i x[kRegisters];
  for (int r = 0; r < kRegisters; ++r) x[r] = _mm256_setzero_si256();

  auto advance = [&](const __m256i* y, int t) BRISVAL_AVX2 {
    // Section k's output becomes section k + 1's input; section 0 takes
    // frame t + 1.
    // (With an odd count the last register's upper lanes hold no section:
    // what they take does not matter.)
    __m256i out[kRegisters];
    for (int r = 0; r < kRegisters - 1; ++r) out[r] = _mm256_srai_epi32(y[r], 16);
    if (kCount % 2 == 0) out[kRegisters - 1] = _mm256_srai_epi32(y[kRegisters - 1], 16);
    for (int r = kRegisters - 1; r > 0; --r)
      x[r] = kCount % 2 == 0 || r < kRegisters - 1
                 ? _mm256_permute2x128_si256(out[r - 1], out[r], 0x21)
                 : _mm256_permute2x128_si256(out[r - 1], out[r - 1], 0x11);
    const __m128i next = t + 1 < frames ? LoadFrame(input + 2 * (t + 1)) : _mm_setzero_si128();
    x[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(next), _mm256_castsi256_si128(out[0]), 1);
  };
  auto lastOutput = [](const __m256i* y) BRISVAL_AVX2 {
    return (kCount - 1) % 2 == 0 ? _mm256_castsi256_si128(y[kRegisters - 1])
                                 : _mm256_extracti128_si256(y[kRegisters - 1], 1);
  };
  auto edgeStep = [&](int t) BRISVAL_AVX2 {
    // Sections first..last have a frame at step t.
    const int first = t - frames + 1 > 0 ? t - frames + 1 : 0;
    const int last = t < kCount - 1 ? t : kCount - 1;
    const __m256i below = _mm256_set1_epi64x(first - 1), above = _mm256_set1_epi64x(last + 1);
    __m256i y[kRegisters];
    for (int r = 0; r < kRegisters; ++r) {
      const __m256i active = _mm256_and_si256(_mm256_cmpgt_epi64(section[r], below),
                                              _mm256_cmpgt_epi64(above, section[r]));
      y[r] = StepSomeLanes(lanes[r], x[r], active);
    }
    if (last == kCount - 1) StoreFrame(output + 2 * (t - (kCount - 1)), lastOutput(y));
    advance(y, t);
  };

  x[0] = _mm256_castsi128_si256(LoadFrame(input));
  const int steps = frames + kCount - 1;
  int t = 0;
  for (; t < kCount - 1; ++t) edgeStep(t);
  for (; t < frames; ++t) {
    __m256i y[kRegisters];
    for (int r = 0; r < kRegisters; ++r)
      y[r] = kNoB1Before && r < kRegisters - 1 ? StepLanes<true, false>(lanes[r], x[r])
                                               : StepLanes(lanes[r], x[r]);
    StoreFrame(output + 2 * (t - (kCount - 1)), lastOutput(y));
    advance(y, t);
  }
  for (; t < steps; ++t) edgeStep(t);
  for (int r = 0; r < kRegisters; ++r) StoreSectionPair(lanes[r], kCount, 2 * r, state);
}

// Two or three sections side by side over the same input, section i
// into outputs[i]; kLow and kHigh: whether sections 0-1 and section 2 have
// second-order terms.
template <bool kLow, bool kHigh>
BRISVAL_AVX2 void RunParallelAvx2(const BiquadSection* set, int count, int32_t* state,
                                  const int16_t* input, int16_t* const* outputs, int frames) {
  SectionLanes low = LoadSectionPair(set, count, 0, state);
  SectionLanes high = LoadSectionPair(set, count, 2, state);
  int16_t* const out0 = outputs[0];
  int16_t* const out1 = outputs[1];
  int16_t* const out2 = count > 2 ? outputs[2] : nullptr;
  const __m256i highHalves =
      _mm256_setr_epi8(2, 3, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 10, 11,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (int n = 0; n < frames; ++n) {
    const __m256i x = _mm256_broadcastsi128_si256(LoadFrame(input + 2 * n));
    const __m256i y0 = _mm256_shuffle_epi8(StepLanes<kLow>(low, x), highHalves);
    int32_t pair = _mm256_cvtsi256_si32(y0);
    std::memcpy(out0 + 2 * n, &pair, sizeof pair);
    pair = _mm_cvtsi128_si32(_mm256_extracti128_si256(y0, 1));
    std::memcpy(out1 + 2 * n, &pair, sizeof pair);
    if (out2 != nullptr)
      StoreFrame(out2 + 2 * n, _mm256_castsi256_si128(StepLanes<kHigh>(high, x)));
  }
  StoreSectionPair(low, count, 0, state);
  if (count > 2) StoreSectionPair(high, count, 2, state);
}
#endif

}  // namespace

bool BiquadCascade::RunSectionsInLanes(const BiquadSection* set, int count, int32_t* state,
                                       const int16_t* input, int16_t* output, int frames) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (count == 5 && FixedSimd::Available8()) {
    // (The tone filter's first four sections have no b1.)
    bool noB1Before = true;
    for (int i = 0; i < 4; ++i) noB1Before = noB1Before && set[i].B1() == 0;
    if (noB1Before)
      RunCascadeAvx2<5, true>(set, state, input, output, frames);
    else
      RunCascadeAvx2<5, false>(set, state, input, output, frames);
    return true;
  }
  if (FixedSimd::Available()) {
    switch (count) {
      case 1: RunSectionsSse41<1>(set, state, input, output, frames); return true;
      case 5: RunSectionsSse41<5>(set, state, input, output, frames); return true;
      default: break;  // no other count is in use
    }
  }
#endif
  (void)set, (void)count, (void)state, (void)input, (void)output, (void)frames;
  return false;
}

namespace {

// One channel's step. The sums wrap in 32 bits as the target's registers
// do; the products fit (|b * x| < 2^30, the 32x16 product is 48 bits).
inline int16_t Step(int32_t x, int32_t b0, int32_t b1, int32_t b2, int16_t negA1, int16_t negA2,
                    int32_t& s1, int32_t& s2) {
  const int32_t acc = AddWrap32(s1, b0 * x);
  const int32_t y32 = ShiftLeftWrap32(acc, 2);
  s1 = AddWrap32(AddWrap32(s2, MulHigh32x16(y32, negA1)), b1 * x);
  s2 = AddWrap32(MulHigh32x16(y32, negA2), b2 * x);
  // y32 >> 16 lies in -32,768..32,767: its low 16 bits are the value.
  return static_cast<int16_t>(y32 >> 16);
}

#ifdef BRISVAL_ARM_DSP
// Step with the packed words: b0 in the top half of w0, b1 and b2 in the
// bottom and top halves of w1, -a1 and -a2 in those of w2. Each
// instruction computes exactly the product of Step (the 16x16 products
// whole, the 32x16 ones' top 32 of 48 bits) and adds it wrapping in 32 bits.
// A section without b1 leaves that product out; one without second-order
// terms (b2 and -a2 zero) takes s2 to be 0, as Step leaves it after each
// sample, and leaves it alone.
template <bool kB1, bool kSecondOrder>
inline int16_t StepDsp(int32_t x, int32_t w0, int32_t w1, int32_t w2, int32_t& s1, int32_t& s2) {
  const int32_t y32 = ShiftLeftWrap32(__smlatb(w0, x, s1), 2);
  const int32_t feedback = kSecondOrder ? __smlawb(y32, w2, s2) : FixedPoint::MulWordLow16(y32, w2);
  s1 = kB1 ? __smlabb(w1, x, feedback) : feedback;
  if (kSecondOrder) s2 = __smlawt(y32, w2, (w1 >> 16) * x);
  return static_cast<int16_t>(y32 >> 16);
}

// StepDsp on one channel of a frame held as one word (left in the low
// half, right in the high half): the 16x16 forms take the channel's half
// as it is, so the frame is loaded once.
template <bool kB1, bool kSecondOrder, bool kRight>
inline int32_t StepHalfDsp(int32_t frame, int32_t w0, int32_t w1, int32_t w2, int32_t& s1,
                           int32_t& s2) {
  const int32_t y32 = ShiftLeftWrap32(kRight ? __smlatt(w0, frame, s1) : __smlatb(w0, frame, s1), 2);
  const int32_t feedback = kSecondOrder ? __smlawb(y32, w2, s2) : FixedPoint::MulWordLow16(y32, w2);
  s1 = kB1 ? (kRight ? __smlabt(w1, frame, feedback) : __smlabb(w1, frame, feedback)) : feedback;
  if (kSecondOrder) {
    const int32_t b2x =
        kRight ? FixedPoint::MulHighHigh16(w1, frame) : FixedPoint::MulHighLow16(w1, frame);
    s2 = __smlawt(y32, w2, b2x);
  }
  return y32;
}

// RunSection with StepDsp, a frame a word where both buffers are aligned
// to words, else two frames a turn.
template <bool kB1, bool kSecondOrder>
void RunSectionDsp(const BiquadSection& section, int32_t* state, const int16_t* input,
                   int16_t* output, int frames) {
  if (!kSecondOrder && frames > 0) {
    // Without second-order terms s2 is 0 after a sample; one that another
    // set of coefficients left counts in the first sample only.
    if ((state[1] | state[3]) != 0) {
      RunSectionDsp<kB1, true>(section, state, input, output, 1);
      input += 2, output += 2, --frames;
    }
    state[1] = state[3] = 0;
  }
  const int32_t w0 = FixedPoint::FromBits32(section.words[0]);
  const int32_t w1 = FixedPoint::FromBits32(section.words[1]);
  const int32_t w2 = FixedPoint::FromBits32(section.words[2]);
  int32_t left1 = state[0], left2 = state[1], right1 = state[2], right2 = state[3];
  const int16_t* const end = input + 2 * frames;
  if (((reinterpret_cast<uintptr_t>(input) | reinterpret_cast<uintptr_t>(output)) & 3) == 0) {
    const auto* in = static_cast<const int16_t*>(__builtin_assume_aligned(input, 4));
    auto* out = static_cast<int16_t*>(__builtin_assume_aligned(output, 4));
    for (; in != end; in += 2, out += 2) {
      int32_t frame;
      std::memcpy(&frame, in, sizeof frame);
      const int32_t left = StepHalfDsp<kB1, kSecondOrder, false>(frame, w0, w1, w2, left1, left2);
      const int32_t right = StepHalfDsp<kB1, kSecondOrder, true>(frame, w0, w1, w2, right1, right2);
      // The high halves of the two results: the output samples.
      const uint32_t pair = (FixedPoint::Bits32(left) >> 16) | (FixedPoint::Bits32(right) >> 16 << 16);
      std::memcpy(out, &pair, sizeof pair);
    }
  } else {
    for (; end - input >= 4; input += 4, output += 4) {
      const int32_t left = input[0], right = input[1];
      output[0] = StepDsp<kB1, kSecondOrder>(left, w0, w1, w2, left1, left2);
      output[1] = StepDsp<kB1, kSecondOrder>(right, w0, w1, w2, right1, right2);
      const int32_t nextLeft = input[2], nextRight = input[3];
      output[2] = StepDsp<kB1, kSecondOrder>(nextLeft, w0, w1, w2, left1, left2);
      output[3] = StepDsp<kB1, kSecondOrder>(nextRight, w0, w1, w2, right1, right2);
    }
    if (end - input >= 2) {
      const int32_t left = input[0], right = input[1];
      output[0] = StepDsp<kB1, kSecondOrder>(left, w0, w1, w2, left1, left2);
      output[1] = StepDsp<kB1, kSecondOrder>(right, w0, w1, w2, right1, right2);
    }
  }
  state[0] = left1;
  state[1] = left2;
  state[2] = right1;
  state[3] = right2;
}

// b0 and b2 of a section without b1 in one word, b0 in the low half (the
// packed form has b0 alone in a word and b1 beside b2).
int32_t WithoutB1(const BiquadSection& section) {
  return FixedPoint::FromBits32((section.words[0] >> 16) | (section.words[1] & 0xFFFF0000u));
}

// Two sections without b1 one after the other over one channel (every
// second sample from `input`), as RunSection runs them one after the
// other: each sample passes both with the states in registers, and the
// second section takes the first's y32 as it is (the 16x16 forms read its
// high half, the output sample). first and second hold s1, s2 of the
// channel.
void RunPairDsp(const BiquadSection& a, const BiquadSection& b, int32_t* first, int32_t* second,
                const int16_t* input, int16_t* output, int frames) {
  const int32_t taps0 = WithoutB1(a), feedback0 = FixedPoint::FromBits32(a.words[2]);
  const int32_t taps1 = WithoutB1(b), feedback1 = FixedPoint::FromBits32(b.words[2]);
  int32_t a1 = first[0], a2 = first[1], b1 = second[0], b2 = second[1];
  auto step = [&](int32_t x) {
    const int32_t y = ShiftLeftWrap32(__smlabb(taps0, x, a1), 2);
    a1 = __smlawb(y, feedback0, a2);
    a2 = __smlawt(y, feedback0, FixedPoint::MulHighLow16(taps0, x));
    const int32_t z = ShiftLeftWrap32(__smlabt(taps1, y, b1), 2);
    b1 = __smlawb(z, feedback1, b2);
    b2 = __smlawt(z, feedback1, FixedPoint::MulHighHigh16(taps1, y));
    return static_cast<int16_t>(z >> 16);
  };
  if (input == output) {
    // In place (the tone filter): one pointer, stepped by the load (the
    // compiler otherwise steps it by an instruction of its own).
    for (int16_t* const end = output + 2 * frames; output != end;) {
      int32_t x;
      asm volatile("ldrsh %0, [%1], #4" : "=r"(x), "+r"(output) : : "memory");
      output[-2] = step(x);
    }
  } else {
    for (const int16_t* const end = input + 2 * frames; input != end; input += 2, output += 2)
      *output = step(*input);
  }
  first[0] = a1;
  first[1] = a2;
  second[0] = b1;
  second[1] = b2;
}

#if !defined(__thumb__)
#define BRISVAL_ARM_TONE 1
// The tone filter's five sections on the target, over groups of two
// frames in place: four second-order ones without b1, then a second-order
// one with b1. A group goes through each section in turn with the
// section's words and states loaded and stored at once (one instruction
// each), so the four samples stay in registers from the first section to
// the last.
struct ArmToneFrame {
  // Sections 0-3: b0 low, b2 high; -a1 low, -a2 high; s1, s2 left, s1,
  // s2 right.
  struct Plain {
    int32_t taps, feedback, states[4];
  } plain[4];
  // Section 4: b0 low, b1 high; b2 low, -a1 high; -a2 low; the states.
  struct Last {
    int32_t taps, mixed, feedback, states[4];
  } last;
  int16_t* position;
  int32_t groups;
};
static_assert(sizeof(ArmToneFrame::Plain) == 24 && offsetof(ArmToneFrame, last) == 96 &&
                  offsetof(ArmToneFrame, position) == 124 && offsetof(ArmToneFrame, groups) == 128,
              "the offsets written in ToneGroupsArm");

// r0: the frame. Registers: r4-r7 the group's samples (left, right of the
// first frame, then of the second; as y32 after the first section, the
// sample in the high half), r0-r3, r8-r10 a section's words and states, ip
// scratch, r11 the frame, lr the position.
[[gnu::naked]] void ToneGroupsArm(ArmToneFrame* /*frame*/) {
  asm volatile(
      // STEP X, S1, S2: section step on the sample in X's high half, y32
      // into X (b0 and b2 in r0, -a1 and -a2 in r1).
      ".macro STEP X, S1, S2\n"
      "  smultt r10, r0, \\X\n"
      "  smlabt \\X, r0, \\X, \\S1\n"
      "  lsl \\X, \\X, #2\n"
      "  smlawb \\S1, \\X, r1, \\S2\n"
      "  smlawt \\S2, \\X, r1, r10\n"
      ".endm\n"
      // PLAIN O: the section at offset O over r4-r7 in place.
      ".macro PLAIN O\n"
      "  add ip, r11, #\\O\n"
      "  ldm ip, {r0, r1, r2, r3, r8, r9}\n"
      "  STEP r4, r2, r3\n"
      "  STEP r5, r8, r9\n"
      "  STEP r6, r2, r3\n"
      "  STEP r7, r8, r9\n"
      "  stm ip, {r0, r1, r2, r3, r8, r9}\n"
      ".endm\n"
      // LAST X, S1, S2: the last section's step (b0, b1 in r0; b2, -a1
      // in r1; -a2 in r2).
      ".macro LAST X, S1, S2\n"
      "  smulbt ip, r1, \\X\n"
      "  smlatt \\S2, r0, \\X, \\S2\n"
      "  smlabt \\X, r0, \\X, \\S1\n"
      "  lsl \\X, \\X, #2\n"
      "  smlawt \\S1, \\X, r1, \\S2\n"
      "  smlawb \\S2, \\X, r2, ip\n"
      ".endm\n"
      "  push {r4-r11, lr}\n"
      "  mov r11, r0\n"
      "  ldr lr, [r11, #124]\n"
      "1:\n"
      // The first section takes the samples from the frames' words.
      "  ldm r11, {r0, r1, r2, r3, r8, r9}\n"
      "  ldr r6, [lr]\n"
      "  ldr r7, [lr, #4]\n"
      BRISVAL_ARM_ASM_SECTION_ON_FRAMES
      "  stm r11, {r0, r1, r2, r3, r8, r9}\n"
      "  PLAIN 24\n"
      "  PLAIN 48\n"
      "  PLAIN 72\n"
      "  add ip, r11, #96\n"
      "  ldm ip, {r0, r1, r2, r3, r8, r9, r10}\n"
      "  LAST r4, r3, r8\n"
      "  LAST r5, r9, r10\n"
      "  LAST r6, r3, r8\n"
      "  LAST r7, r9, r10\n"
      "  add ip, r11, #108\n"
      "  stm ip, {r3, r8, r9, r10}\n"
      // The high halves, two frames a word each.
      "  lsr r4, r4, #16\n"
      "  lsr r5, r5, #16\n"
      "  orr r4, r4, r5, lsl #16\n"
      "  lsr r6, r6, #16\n"
      "  lsr r7, r7, #16\n"
      "  orr r6, r6, r7, lsl #16\n"
      "  str r4, [lr], #4\n"
      "  str r6, [lr], #4\n"
      "  ldr r10, [r11, #128]\n"
      "  subs r10, r10, #1\n"
      "  str r10, [r11, #128]\n"
      "  bne 1b\n"
      "  pop {r4-r11, pc}\n"
      ".purgem LAST\n"
      ".purgem PLAIN\n"
      ".purgem STEP\n");
}

// The tone filter's cascade by ToneGroupsArm where it has that shape and
// the block suits it; false otherwise.
bool RunToneArm(const BiquadSection* set, int count, int32_t* state, int16_t* buffer, int frames) {
  if (count != 5 || frames <= 0 || frames % 2 != 0 || (reinterpret_cast<uintptr_t>(buffer) & 3) != 0)
    return false;
  for (int i = 0; i < 4; ++i)
    if (set[i].B1() != 0) return false;
  ArmToneFrame frame;
  using FixedPoint::FromBits32;
  for (int i = 0; i < 4; ++i) {
    const int32_t* const s = state + 4 * i;
    frame.plain[i] = {WithoutB1(set[i]), FromBits32(set[i].words[2]), {s[0], s[1], s[2], s[3]}};
  }
  const BiquadSection& last = set[4];
  const int32_t* const s = state + 16;
  frame.last = {FromBits32((last.words[0] >> 16) | (last.words[1] << 16)),
                FromBits32((last.words[1] >> 16) | (last.words[2] << 16)),
                FromBits32(last.words[2] >> 16),
                {s[0], s[1], s[2], s[3]}};
  frame.position = buffer;
  frame.groups = frames / 2;
  ToneGroupsArm(&frame);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) state[4 * i + k] = frame.plain[i].states[k];
  for (int k = 0; k < 4; ++k) state[16 + k] = frame.last.states[k];
  return true;
}
#endif
#endif

}  // namespace

void BiquadCascade::RunSection(const BiquadSection& section, int32_t* state, const int16_t* input,
                               int16_t* output, int frames) {
  if (RunSectionsInLanes(&section, 1, state, input, output, frames)) return;
#ifdef BRISVAL_ARM_DSP
  const bool b1 = section.B1() != 0;
  const bool secondOrder = section.B2() != 0 || section.NegA2() != 0;
  if (b1 && secondOrder) RunSectionDsp<true, true>(section, state, input, output, frames);
  if (b1 && !secondOrder) RunSectionDsp<true, false>(section, state, input, output, frames);
  if (!b1 && secondOrder) RunSectionDsp<false, true>(section, state, input, output, frames);
  if (!b1 && !secondOrder) RunSectionDsp<false, false>(section, state, input, output, frames);
#else
  const int32_t b0 = section.B0();
  const int32_t b1 = section.B1();
  const int32_t b2 = section.B2();
  const int16_t negA1 = section.NegA1();
  const int16_t negA2 = section.NegA2();
  int32_t left1 = state[0], left2 = state[1], right1 = state[2], right2 = state[3];
  for (int n = 0; n < frames; ++n) {
    const int32_t left = input[2 * n];
    const int32_t right = input[2 * n + 1];
    output[2 * n] = Step(left, b0, b1, b2, negA1, negA2, left1, left2);
    output[2 * n + 1] = Step(right, b0, b1, b2, negA1, negA2, right1, right2);
  }
  state[0] = left1;
  state[1] = left2;
  state[2] = right1;
  state[3] = right2;
#endif
}

void BiquadCascade::RunParallel(const BiquadSection* set, int count, int32_t* state,
                                const int16_t* input, int16_t* const* outputs, int frames) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  if ((count == 2 || count == 3) && FixedSimd::Available8()) {
    auto secondOrder = [&](int first, int last) {
      for (int i = first; i <= last && i < count; ++i)
        if (set[i].B2() != 0 || set[i].NegA2() != 0) return true;
      return false;
    };
    const bool low = secondOrder(0, 1), high = secondOrder(2, 2);
    if (low && high) RunParallelAvx2<true, true>(set, count, state, input, outputs, frames);
    if (low && !high) RunParallelAvx2<true, false>(set, count, state, input, outputs, frames);
    if (!low && high) RunParallelAvx2<false, true>(set, count, state, input, outputs, frames);
    if (!low && !high) RunParallelAvx2<false, false>(set, count, state, input, outputs, frames);
    return;
  }
#endif
  for (int i = 0; i < count; ++i) RunSection(set[i], state + 4 * i, input, outputs[i], frames);
}

int BiquadCascade::Process(const int16_t* input, int16_t* output, int count) {
  const int frames = count / 2;
  if (frames > maxFrames) return kNoMemory;
  if (frames <= 0) return kOk;
  if (coefficients == nullptr) {
    if (output != input)
      std::memmove(output, input, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
    return kOk;
  }
  if (RunSectionsInLanes(coefficients, sections, state.get(), input, output, frames)) return kOk;
#ifdef BRISVAL_ARM_TONE
  if (input == output && RunToneArm(coefficients, sections, state.get(), output, frames)) return kOk;
#endif
  const int16_t* from = input;
  for (int i = 0; i < sections; from = output) {
    int32_t* const at = state.get() + 4 * i;
#ifdef BRISVAL_ARM_DSP
    // Two sections without b1 run together on each channel.
    if (i + 1 < sections && coefficients[i].B1() == 0 && coefficients[i + 1].B1() == 0) {
      RunPairDsp(coefficients[i], coefficients[i + 1], at, at + 4, from, output, frames);
      RunPairDsp(coefficients[i], coefficients[i + 1], at + 2, at + 6, from + 1, output + 1, frames);
      i += 2;
      continue;
    }
#endif
    RunSection(coefficients[i], at, from, output, frames);
    ++i;
  }
  return kOk;
}
