// The effect stages on the host's vector lanes give exactly the bits of
// their scalar code (the appliance's): every preset and rate class, block
// lengths from the shortest up, and material loud enough that the sections
// wrap, the limiters work and the sums saturate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/dsp/BiquadCascade.h"
#include "audio/dsp/FixedSimd.h"
#include "audio/dsp/MultibandEqualizer.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "audio/dsp/ToneFilter.h"

#ifdef BRISVAL_HAVE_SSE41_PATH
namespace {

// Tones, noise and full-scale square bursts on both channels.
std::vector<int16_t> LoudMaterial(int frames) {
  std::vector<int16_t> pcm(2 * static_cast<size_t>(frames));
  uint32_t noise = 12345;
  for (int n = 0; n < frames; ++n) {
    noise = noise * 1664525u + 1013904223u;
    const int32_t r = static_cast<int32_t>(noise >> 20) - 2048;
    const int32_t tone = (n * 97 % 400) * 80 - 16000;
    const bool burst = (n / 700) % 4 == 3;
    const bool high = (n / 7) % 2 == 0;
    pcm[2 * n] = static_cast<int16_t>(burst ? (high ? 32767 : -32768) : tone + 4 * r);
    pcm[2 * n + 1] = static_cast<int16_t>(burst ? (high ? -32768 : 32767) : 9 * r - tone / 2);
  }
  return pcm;
}

// The equaliser then the tone filter over pcm in blocks of `block` samples,
// on the lanes or not.
std::vector<int16_t> RunChain(int rateClass, int preset, int block, std::vector<int16_t> pcm,
                              bool lanes) {
  FixedSimd::Enabled() = lanes;
  int code = -1;
  std::unique_ptr<MultibandEqualizer> eq = MultibandEqualizer::Create(block, code);
  std::unique_ptr<ToneFilter> tone = ToneFilter::Create(block, code);
  EXPECT_TRUE(eq != nullptr && tone != nullptr);
  if (eq != nullptr && tone != nullptr) {
    EXPECT_EQ(eq->SetRate(rateClass), 0);
    EXPECT_EQ(eq->SetPreset(preset), 0);
    EXPECT_EQ(tone->SetRate(rateClass), 0);
    const int total = static_cast<int>(pcm.size());
    for (int done = 0; done < total; done += block) {
      const int piece = total - done < block ? total - done : block;
      EXPECT_EQ(eq->Process(pcm.data() + done, piece), 0);
      EXPECT_EQ(tone->Run(pcm.data() + done, piece), 0);
    }
  }
  FixedSimd::Enabled() = true;
  return pcm;
}

}  // namespace

TEST(EffectLanes, ChainGivesTheScalarBits) {
  const std::vector<int16_t> input = LoudMaterial(6000);
  for (int rateClass = 0; rateClass < MultibandEqualizer::kRateClasses; ++rateClass) {
    for (int preset = 0; preset < MultibandEqualizer::kPresets; ++preset) {
      for (const int block : {4, 12, 2304}) {
        const std::vector<int16_t> lanes = RunChain(rateClass, preset, block, input, true);
        EXPECT_EQ(lanes, RunChain(rateClass, preset, block, input, false))
            << "class " << rateClass << ", preset " << preset << ", block " << block;
        EXPECT_NE(lanes, input);
      }
    }
  }
}

// The engine's chain in one pass (RunEffects) against the stages' scalar
// code one after the other: every rate class (the two-band ones take the
// stages' own paths) and preset, pieces from the shortest up, calls that
// end within a piece and calls of a whole number of pieces, and a preset
// changed halfway (the records of gains start again).
TEST(EffectLanes, OnePassGivesTheScalarBits) {
  const std::vector<int16_t> input = LoudMaterial(6000);
  for (int rateClass = 0; rateClass < MultibandEqualizer::kRateClasses; ++rateClass) {
    const int rate = TBrisvalAudioEqualizer::kRateClassLimits[rateClass];
    for (int preset = 0; preset < MultibandEqualizer::kPresets; ++preset) {
      for (const int block : {4, 12, 8192}) {
        for (const int call : {2304, 4 * 1001}) {
          std::vector<int16_t> pcm = input;
          TBrisvalAudioEqualizer chain;
          chain.SetBlockSize(block);
          ASSERT_TRUE(chain.SetPreset(preset));
          ASSERT_TRUE(chain.CreateEqualizer(rate));
          ASSERT_TRUE(chain.CreateToneFilter(rate));
          const int total = static_cast<int>(pcm.size());
          for (int done = 0; done < total; done += call) {
            if (done >= total / 2 && done - call < total / 2) {
              ASSERT_TRUE(chain.SetPreset((preset + 1) % MultibandEqualizer::kPresets));
            }
            const int n = total - done < call ? total - done : call;
            ASSERT_EQ(chain.RunEffects(pcm.data() + done, n), 0);
          }
          // The scalar stages, the preset changed at the same sample.
          FixedSimd::Enabled() = false;
          std::vector<int16_t> expected = input;
          int code = -1;
          std::unique_ptr<MultibandEqualizer> eq = MultibandEqualizer::Create(block, code);
          std::unique_ptr<ToneFilter> tone = ToneFilter::Create(block, code);
          ASSERT_TRUE(eq != nullptr && tone != nullptr);
          ASSERT_EQ(eq->SetRate(rateClass), 0);
          ASSERT_EQ(eq->SetPreset(preset), 0);
          ASSERT_EQ(tone->SetRate(rateClass), 0);
          for (int done = 0; done < total; done += call) {
            if (done >= total / 2 && done - call < total / 2) {
              ASSERT_EQ(eq->SetPreset((preset + 1) % MultibandEqualizer::kPresets), 0);
            }
            const int n = total - done < call ? total - done : call;
            for (int at = 0; at < n; at += block) {
              const int piece = n - at < block ? n - at : block;
              ASSERT_EQ(eq->Process(expected.data() + done + at, piece), 0);
              ASSERT_EQ(tone->Run(expected.data() + done + at, piece), 0);
            }
          }
          FixedSimd::Enabled() = true;
          EXPECT_EQ(pcm, expected) << "class " << rateClass << ", preset " << preset << ", block "
                                   << block << ", call " << call;
        }
      }
    }
  }
}

// Sections whose sums wrap, in series (five, as the tone filter's) and side
// by side (two and three, as the equaliser's bands), over blocks of one
// frame up: the states carry over from block to block alike.
TEST(EffectLanes, WrappingSectionsGiveTheScalarBits) {
  const BiquadSection hot[5] = {BiquadSection::Pack(32767, 32767, -32768, 32767, -32768),
                                BiquadSection::Pack(-32768, 20000, 32767, -32768, 32767),
                                BiquadSection::Pack(16384, -32768, 32767, 30000, -16000),
                                BiquadSection::Pack(1, 2, 3, -32768, -32768),
                                BiquadSection::Pack(32767, 0, -32768, 32767, 32767)};
  const std::vector<int16_t> input = LoudMaterial(3000);
  const int frames = static_cast<int>(input.size() / 2);
  for (const int block : {1, 3, 4, 5, 1024}) {
    std::vector<int16_t> series[2] = {input, input};
    std::vector<int16_t> sides[2][5];
    std::vector<int32_t> seriesState[2], sidesState[2];
    for (const bool lanes : {true, false}) {
      FixedSimd::Enabled() = lanes;
      int code = -1;
      std::unique_ptr<BiquadCascade> cascade = BiquadCascade::Create(5, 2 * block, code);
      ASSERT_NE(cascade, nullptr);
      cascade->SetCoefficients(hot);
      std::vector<int16_t>* out = sides[lanes ? 0 : 1];
      for (int i = 0; i < 4; ++i) out[i].assign(input.size(), 0);
      out[4] = input;
      std::vector<int32_t> state(20, 0);
      for (int start = 0; start < frames; start += block) {
        const int n = frames - start < block ? frames - start : block;
        int16_t* pcm = series[lanes ? 0 : 1].data() + 2 * start;
        ASSERT_EQ(cascade->Process(pcm, pcm, 2 * n), 0);
        // Two side by side into their own buffers; three with the last one
        // replacing its input.
        int16_t* at[5];
        for (int i = 0; i < 5; ++i) at[i] = out[i].data() + 2 * start;
        BiquadCascade::RunParallel(hot, 2, state.data(), input.data() + 2 * start, at, n);
        BiquadCascade::RunParallel(hot + 2, 3, state.data() + 8, at[4], at + 2, n);
      }
      seriesState[lanes ? 0 : 1].assign(cascade->State(), cascade->State() + 20);
      sidesState[lanes ? 0 : 1] = state;
    }
    FixedSimd::Enabled() = true;
    EXPECT_EQ(series[0], series[1]) << block;
    EXPECT_EQ(seriesState[0], seriesState[1]) << block;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sides[0][i], sides[1][i]) << block << " " << i;
    EXPECT_EQ(sidesState[0], sidesState[1]) << block;
  }
}
#endif
