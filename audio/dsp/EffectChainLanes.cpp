#include "audio/dsp/EffectChainLanes.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "audio/dsp/BandDynamics.h"
#include "audio/dsp/BiquadCascade.h"
#include "audio/dsp/FixedPoint.h"
#include "audio/dsp/FixedSimd.h"
#include "audio/dsp/MultibandEqualizer.h"
#include "audio/dsp/ToneFilter.h"

#ifdef BRISVAL_HAVE_SSE41_PATH
namespace {

// Eight channel sections, one per 32-bit lane (lane 2k the left channel
// and 2k + 1 the right of one section), with BiquadCascade's arithmetic:
//   y32 = (s1 + b0 x) << 2;  s1 = s2 + (y32 -a1) >> 16 + b1 x;
//   s2 = (y32 -a2) >> 16 + b2 x,
// all wrapping in 32 bits. The 48-bit products are split at the halves of
// y32: (y32 c) >> 16 = hi c + (lo c) >> 16 with hi its signed high half and
// lo its unsigned low half, whose two lowest bits are 0 (y32 is a shifted
// value), so (lo c) >> 16 = (m c) >> 14 with m = lo >> 2 below 2^14. Each
// product then fits 32 bits and the 16x16 multiply-adds form two at once:
// (x, hi) . (b1, -a1) and (x, hi) . (b2, -a2), each a 32-bit lane of
// 16-bit halves (low half first).
struct SectionLanes {
  __m256i s1, s2;
  __m256i b0;          // (b0, 0)
  __m256i b1a1, b2a2;  // (b1, -a1), (b2, -a2)
  __m256i a1, a2;      // (-a1, 0), (-a2, 0)
};

int32_t Halves(int16_t low, int16_t high) {
  return FixedPoint::FromBits32(static_cast<uint16_t>(low) |
                                (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

// sections[k] with its states at states[k] (s1, s2 of the left channel,
// then of the right, as BiquadCascade keeps them) in lanes 2k and 2k + 1.
BRISVAL_AVX2 SectionLanes LoadSections(const BiquadSection* const* sections,
                                       const int32_t* const* states) {
  alignas(32) int32_t v[7][8];
  for (int k = 0; k < 4; ++k) {
    const BiquadSection& c = *sections[k];
    for (int channel = 0; channel < 2; ++channel) {
      const int lane = 2 * k + channel;
      v[0][lane] = states[k][2 * channel];
      v[1][lane] = states[k][2 * channel + 1];
      v[2][lane] = Halves(c.B0(), 0);
      v[3][lane] = Halves(c.B1(), c.NegA1());
      v[4][lane] = Halves(c.B2(), c.NegA2());
      v[5][lane] = Halves(c.NegA1(), 0);
      v[6][lane] = Halves(c.NegA2(), 0);
    }
  }
  auto load = [&](int i) BRISVAL_AVX2 {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v[i]));
  };
  return SectionLanes{load(0), load(1), load(2), load(3), load(4), load(5), load(6)};
}

BRISVAL_AVX2 void StoreStates(const SectionLanes& l, int32_t* const* states) {
  alignas(32) int32_t s1[8], s2[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s1), l.s1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s2), l.s2);
  for (int k = 0; k < 4; ++k)
    for (int channel = 0; channel < 2; ++channel) {
      states[k][2 * channel] = s1[2 * k + channel];
      states[k][2 * channel + 1] = s2[2 * k + channel];
    }
}

// One sample through each lane's section: x holds the inputs in the low
// halves of its lanes (the high halves are not read); the result is y32,
// whose high half is the output sample.
BRISVAL_AVX2 inline __m256i Step(SectionLanes& l, __m256i x) {
  const __m256i y = _mm256_slli_epi32(_mm256_add_epi32(l.s1, _mm256_madd_epi16(x, l.b0)), 2);
  const __m256i xHi = _mm256_blend_epi16(y, x, 0x55);
  const __m256i m = _mm256_srli_epi32(_mm256_slli_epi32(y, 16), 18);
  const __m256i low1 = _mm256_srai_epi32(_mm256_madd_epi16(m, l.a1), 14);
  const __m256i low2 = _mm256_srai_epi32(_mm256_madd_epi16(m, l.a2), 14);
  l.s1 = _mm256_add_epi32(_mm256_add_epi32(l.s2, _mm256_madd_epi16(xHi, l.b1a1)), low1);
  l.s2 = _mm256_add_epi32(_mm256_madd_epi16(xHi, l.b2a2), low2);
  return y;
}

// A frame in the low halves of all lanes: the left sample in the even
// lanes, the right in the odd ones.
BRISVAL_AVX2 inline __m256i LoadFrame(const int16_t* p) {
  int32_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return _mm256_srlv_epi32(_mm256_set1_epi32(pair), _mm256_setr_epi32(0, 16, 0, 16, 0, 16, 0, 16));
}

// The output samples (high halves) of lanes 6 and 7.
BRISVAL_AVX2 inline void StoreFrame(int16_t* p, __m256i y) {
  const __m128i top = _mm256_extracti128_si256(y, 1);
  const int32_t pair = _mm_cvtsi128_si32(_mm_shuffle_epi8(
      top, _mm_setr_epi8(10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
  std::memcpy(p, &pair, sizeof pair);
}

// The bands' gains at the envelopes in lanes 0, 2 and 4, each in its two
// lanes, where the record lacks one of them.
[[gnu::noinline, gnu::cold]] BRISVAL_AVX2 __m256i RecordBandGains(uint16_t* const* gains,
                                                                  const BandDynamics* const* bands,
                                                                  __m256i envelopes) {
  alignas(32) int32_t e[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(e), envelopes);
  int32_t g[3];
  for (int k = 0; k < 3; ++k) g[k] = BandDynamics::RecordedGain(gains[k], e[2 * k], *bands[k]);
  return _mm256_setr_epi32(g[0], g[0], g[1], g[1], g[2], g[2], 0, 0);
}

// The settings and envelopes of the three bands' stages and the limiter in
// lanes.
struct Stages {
  __m256i envelope, attack, release;  // per band in lanes 2k, 2k + 1; 0 in lanes 6, 7
  __m256i offsets;                    // each band's record from gains[0], in entries
  uint16_t* gains[3];
  const BandDynamics* bands[3];
  int32_t limiterEnvelope, limiterAttack, limiterRelease;
  uint16_t* limiterGains;
  const BandDynamics* limiter;
};

// Steps t of a block of `frames` frames (even) in place. At step t the
// bands' lanes (0-5 of `low`) take frame t, and tone section k takes frame
// t - 1 - k (section 0 in lanes 6, 7 of `low`, sections 1-4 in `high`):
// the limiter's output of the step before, or the output of section k - 1
// at the step before. Steps where some lanes have no frame (the first five
// and the last ones) leave those lanes' states as they are.
BRISVAL_AVX2 void RunChainAvx2(SectionLanes& low, SectionLanes& high, Stages& d, int16_t* buffer,
                               int frames) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bandLanes = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
  const __m256i channelShifts = _mm256_setr_epi32(0, 16, 0, 16, 0, 16, 0, 16);
  const __m256i rotate = _mm256_setr_epi32(6, 7, 0, 1, 2, 3, 4, 5);
  const __m256i lowLag = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 1, 1);
  const __m256i highLag = _mm256_setr_epi32(2, 2, 3, 3, 4, 4, 5, 5);
  const int* const base = reinterpret_cast<const int*>(d.gains[0]);
  __m256i gains = zero, limiterGain = zero;
  __m256i x0 = LoadFrame(buffer), x1 = zero;

  // (edge and even are std::bool_constant: each kind of step compiles to
  // its own code, inline.)
  auto step = [&](int t, auto edgeKind, auto evenKind) BRISVAL_AVX2 __attribute__((always_inline)) {
    constexpr bool edge = decltype(edgeKind)::value;
    constexpr bool even = decltype(evenKind)::value;
    const SectionLanes before0 = low, before1 = high;
    const __m256i y0 = Step(low, x0);
    const __m256i y1 = Step(high, x1);
    if constexpr (edge) {
      // The lanes with a frame at this step: 0 <= t - lag < frames.
      auto active = [&](__m256i lag) BRISVAL_AVX2 {
        const __m256i frame = _mm256_sub_epi32(_mm256_set1_epi32(t), lag);
        return _mm256_and_si256(_mm256_cmpgt_epi32(frame, _mm256_set1_epi32(-1)),
                                _mm256_cmpgt_epi32(_mm256_set1_epi32(frames), frame));
      };
      const __m256i a0 = active(lowLag), a1 = active(highLag);
      low.s1 = _mm256_blendv_epi8(before0.s1, low.s1, a0);
      low.s2 = _mm256_blendv_epi8(before0.s2, low.s2, a0);
      high.s1 = _mm256_blendv_epi8(before1.s1, high.s1, a1);
      high.s2 = _mm256_blendv_epi8(before1.s2, high.s2, a1);
    }
    // The last tone section's output is frame t - 5.
    if (!edge || t >= 5) StoreFrame(buffer + 2 * (t - 5), y1);
    // The bands' samples, and tone section 0's output in lanes 6, 7.
    const __m256i samples = _mm256_srai_epi32(y0, 16);
    x1 = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_srai_epi32(y1, 16), samples, 0xC0),
                                     rotate);
    __m256i limited = zero;
    if (!edge || t < frames) {
      if constexpr (even) {
        // A group's first frame: each band's envelope follows the larger
        // magnitude of its two channels, and its gain comes from the record.
        const __m256i magnitude = _mm256_abs_epi32(samples);
        const __m256i peak = _mm256_max_epi32(magnitude, _mm256_shuffle_epi32(magnitude, 0xB1));
        const __m256i distance = _mm256_sub_epi32(peak, d.envelope);
        const __m256i rate =
            _mm256_blendv_epi8(d.release, d.attack, _mm256_cmpgt_epi32(distance, zero));
        d.envelope =
            _mm256_add_epi32(d.envelope, _mm256_srai_epi32(_mm256_mullo_epi32(rate, distance), 16));
        // (Each record has an entry beyond the last envelope, so the 32-bit
        // load of the last one stays inside it.)
        gains =
            _mm256_and_si256(_mm256_mask_i32gather_epi32(
                                 zero, base, _mm256_add_epi32(d.envelope, d.offsets), bandLanes, 2),
                             lowHalf);
        if (!_mm256_testz_si256(_mm256_cmpeq_epi32(gains, zero), bandLanes))
          gains = RecordBandGains(d.gains, d.bands, d.envelope);
      }
      // Each band's scaled samples saturated to 16 bits, then added with
      // saturation in the bands' order: every lane pair ends with the sum.
      const __m256i scaled = _mm256_srai_epi32(_mm256_mullo_epi32(samples, gains), 8);
      const __m256i packed = _mm256_packs_epi32(scaled, scaled);
      const __m256i pairs = _mm256_adds_epi16(packed, _mm256_shuffle_epi32(packed, 0xB1));
      const __m256i sum = _mm256_adds_epi16(pairs, _mm256_permute4x64_epi64(pairs, 0x4E));
      if constexpr (even) {
        // |-32,768| is 32,768 as an unsigned half.
        const __m256i magnitude = _mm256_abs_epi16(sum);
        const int32_t peak =
            _mm256_cvtsi256_si32(_mm256_max_epu16(magnitude, _mm256_srli_epi32(magnitude, 16))) &
            0xFFFF;
        const int32_t distance = peak - d.limiterEnvelope;
        d.limiterEnvelope += ((distance > 0 ? d.limiterAttack : d.limiterRelease) * distance) >> 16;
        limiterGain = _mm256_set1_epi32(
            BandDynamics::RecordedGain(d.limiterGains, d.limiterEnvelope, *d.limiter));
      }
      // The limiter's output, the left sample in the even lanes and the
      // right in the odd ones, saturated to 16 bits.
      const __m256i product = _mm256_madd_epi16(_mm256_srlv_epi32(sum, channelShifts), limiterGain);
      limited = _mm256_max_epi32(
          _mm256_min_epi32(_mm256_srai_epi32(product, 8), _mm256_set1_epi32(32767)),
          _mm256_set1_epi32(-32768));
    }
    const __m256i next = !edge || t + 1 < frames ? LoadFrame(buffer + 2 * (t + 1)) : zero;
    x0 = _mm256_blend_epi32(next, limited, 0xC0);
  };

  const int steps = frames + 5;
  int t = 0;
  const std::true_type yes;
  const std::false_type no;
  for (; t < 6; t += 2) {
    step(t, yes, yes);
    step(t + 1, yes, no);
  }
  for (; t + 2 < frames; t += 2) {
    step(t, no, yes);
    step(t + 1, no, no);
  }
  for (; t < steps; t += 2) {
    step(t, yes, yes);
    if (t + 1 < steps) step(t + 1, yes, no);
  }
}

}  // namespace
#endif

// What the pass takes from the stages and gives back to them.
struct EffectChainLanes::Setup {
  const BiquadSection* sections[8];  // the bands', then the tone filter's
  int32_t* states[8];
  BandDynamics* stages[4];  // the bands', then the limiter
  int32_t offsets[3];       // each band's record from the first one's, in entries
};

bool EffectChainLanes::Run(MultibandEqualizer& eq, ToneFilter& tone, int16_t* buffer, int count) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  BiquadCascade& cascade = *tone.cascade;
  if (!FixedSimd::Available8() || eq.activeBands != 3 || count < 4 || count % 4 != 0 ||
      count / 2 > eq.maxFrames || count > tone.maxLength || cascade.sections != 5 ||
      cascade.coefficients == nullptr || count / 2 > cascade.maxFrames)
    return false;
  Setup setup;
  BandDynamics* const* const stages = setup.stages;
  for (int k = 0; k < 4; ++k) {
    setup.stages[k] = &eq.dynamics[k < 3 ? k : MultibandEqualizer::kLimiter];
    if (stages[k]->gains == nullptr) return false;
  }
  // The gathers address every band's record from the first one's.
  const uintptr_t first = reinterpret_cast<uintptr_t>(stages[0]->gains.get());
  for (int k = 0; k < 3; ++k) {
    const intptr_t bytes =
        static_cast<intptr_t>(reinterpret_cast<uintptr_t>(stages[k]->gains.get()) - first);
    if (bytes % 2 != 0 || bytes / 2 > INT32_MAX - 65536 || bytes / 2 < INT32_MIN + 65536)
      return false;
    setup.offsets[k] = static_cast<int32_t>(bytes / 2);
  }
  for (BandDynamics* stage : setup.stages) stage->ForgetStaleGains();
  for (int k = 0; k < 3; ++k) {
    setup.sections[k] = &eq.bandCoefficients[k];
    setup.states[k] = eq.bandState.get() + 4 * k;
  }
  for (int k = 0; k < 5; ++k) {
    setup.sections[3 + k] = &cascade.coefficients[k];
    setup.states[3 + k] = cascade.state.get() + 4 * k;
  }
  RunInLanes(setup, buffer, count / 2);
  return true;
#else
  (void)eq, (void)tone, (void)buffer, (void)count;
  return false;
#endif
}

#ifdef BRISVAL_HAVE_SSE41_PATH
BRISVAL_AVX2 void EffectChainLanes::RunInLanes(const Setup& setup, int16_t* buffer, int frames) {
  SectionLanes low = LoadSections(setup.sections, setup.states);
  SectionLanes high = LoadSections(setup.sections + 4, setup.states + 4);
  BandDynamics* const* const stages = setup.stages;
  Stages d;
  auto perBand = [&](auto value) BRISVAL_AVX2 {
    return _mm256_setr_epi32(value(0), value(0), value(1), value(1), value(2), value(2), 0, 0);
  };
  d.envelope = perBand([&](int k) { return static_cast<int32_t>(stages[k]->envelope); });
  d.attack = perBand([&](int k) { return static_cast<int32_t>(stages[k]->attack); });
  d.release = perBand([&](int k) { return static_cast<int32_t>(stages[k]->release); });
  d.offsets = perBand([&](int k) { return setup.offsets[k]; });
  for (int k = 0; k < 3; ++k) {
    d.gains[k] = stages[k]->gains.get();
    d.bands[k] = stages[k];
  }
  BandDynamics& limiter = *stages[3];
  d.limiterEnvelope = limiter.envelope;
  d.limiterAttack = limiter.attack;
  d.limiterRelease = limiter.release;
  d.limiterGains = limiter.gains.get();
  d.limiter = &limiter;

  RunChainAvx2(low, high, d, buffer, frames);

  StoreStates(low, setup.states);
  StoreStates(high, setup.states + 4);
  alignas(32) int32_t envelopes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(envelopes), d.envelope);
  for (int k = 0; k < 3; ++k) stages[k]->envelope = static_cast<int16_t>(envelopes[2 * k]);
  limiter.envelope = static_cast<int16_t>(d.limiterEnvelope);
}
#endif
