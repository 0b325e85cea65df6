#include "audio/dsp/BiquadCascade.h"

#include <cstring>
#include <new>

#include "audio/dsp/FixedPoint.h"
#include "audio/dsp/FixedSimd.h"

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
  RunSection(coefficients[0], state.get(), input, output, frames);
  for (int i = 1; i < sections; ++i)
    RunSection(coefficients[i], state.get() + 4 * i, output, output, frames);
  return kOk;
}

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
#endif

}  // namespace

bool BiquadCascade::RunSectionsInLanes(const BiquadSection* set, int count, int32_t* state,
                                       const int16_t* input, int16_t* output, int frames) {
#ifdef BRISVAL_HAVE_SSE41_PATH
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

}  // namespace

void BiquadCascade::RunSection(const BiquadSection& section, int32_t* state, const int16_t* input,
                               int16_t* output, int frames) {
  if (RunSectionsInLanes(&section, 1, state, input, output, frames)) return;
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
}
