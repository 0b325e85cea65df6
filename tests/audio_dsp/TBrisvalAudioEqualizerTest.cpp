// The equaliser holder: block size, stage creation at the rate's class,
// the stored preset across stages, and running a block in pieces.

#include "audio/dsp/TBrisvalAudioEqualizer.h"

#include <gtest/gtest.h>

#include "DspReference.h"
#include "audio/dsp/MultibandEqualizer.h"
#include "audio/dsp/ToneFilter.h"

TEST(TBrisvalAudioEqualizer, RateClassBoundaries) {
  const struct {
    int rate;
    int rateClass;
  } cases[] = {{1, 0},     {8000, 0},  {8001, 1},   {11025, 1}, {11026, 2}, {16000, 2},
               {16001, 3}, {22050, 3}, {22051, 4},  {32000, 4}, {32001, 5}, {44100, 5},
               {44101, 6}, {48000, 6}, {48001, -1}, {96000, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(TBrisvalAudioEqualizer::RateClass(c.rate), c.rateClass) << c.rate;

  TBrisvalAudioEqualizer holder;
  holder.SetBlockSize(384000);
  ASSERT_TRUE(holder.CreateEqualizer(44101));
  ASSERT_TRUE(holder.CreateToneFilter(44101));
  EXPECT_EQ(holder.Equalizer()->RateIndex(), 6);
  EXPECT_EQ(holder.Filter()->RateIndex(), 6);
  ASSERT_TRUE(holder.CreateEqualizer(11025));
  EXPECT_EQ(holder.Equalizer()->ActiveBands(), 2);
}

TEST(TBrisvalAudioEqualizer, BlockSizeAndCreation) {
  TBrisvalAudioEqualizer holder;
  EXPECT_EQ(holder.BlockSize(), 0);
  EXPECT_FALSE(holder.CreateEqualizer(44100));
  holder.SetBlockSize(384000);
  EXPECT_EQ(holder.BlockSize(), 8192);
  holder.SetBlockSize(100);
  EXPECT_EQ(holder.BlockSize(), 100);
  holder.SetBlockSize(2);
  EXPECT_FALSE(holder.CreateEqualizer(44100));
  EXPECT_FALSE(holder.CreateToneFilter(44100));
  EXPECT_FALSE(holder.HasEqualizer());
  EXPECT_FALSE(holder.HasToneFilter());

  // Above 48,000 Hz no coefficient set exists: no stage, and the samples
  // pass unchanged.
  holder.SetBlockSize(384000);
  EXPECT_FALSE(holder.CreateEqualizer(96000));
  EXPECT_FALSE(holder.CreateToneFilter(96000));
  std::vector<int16_t> pcm = DspReference::Noise(1000);
  const std::vector<int16_t> before = pcm;
  EXPECT_EQ(holder.RunEqualizer(pcm.data(), 1000), 0);
  EXPECT_EQ(holder.RunToneFilter(pcm.data(), 1000), 0);
  EXPECT_EQ(pcm, before);

  ASSERT_TRUE(holder.CreateEqualizer(48000));
  ASSERT_TRUE(holder.CreateToneFilter(48000));
  holder.FreeEqualizer();
  holder.FreeToneFilter();
  EXPECT_FALSE(holder.HasEqualizer());
  EXPECT_FALSE(holder.HasToneFilter());
  EXPECT_EQ(holder.RunEqualizer(pcm.data(), 1000), 0);
  EXPECT_EQ(pcm, before);
  EXPECT_TRUE(holder.SetLoudness(1));
  EXPECT_EQ(holder.Loudness(), 1);
}

TEST(TBrisvalAudioEqualizer, PresetOutlivesTheStages) {
  TBrisvalAudioEqualizer holder;
  EXPECT_TRUE(holder.SetPreset(3));  // no stage yet
  holder.SetBlockSize(384000);
  ASSERT_TRUE(holder.CreateEqualizer(44100));
  EXPECT_EQ(holder.Equalizer()->PresetInUse(), 3);

  // A command value of 0 asks for -1: refused, the stage keeps 3.
  EXPECT_FALSE(holder.SetPreset(-1));
  EXPECT_EQ(holder.Preset(), -1);
  EXPECT_EQ(holder.Equalizer()->PresetInUse(), 3);
  EXPECT_FALSE(holder.SetPreset(6));
  EXPECT_EQ(holder.Equalizer()->PresetInUse(), 3);
  // The next stage starts at preset 0 with the refused value stored.
  holder.FreeEqualizer();
  ASSERT_TRUE(holder.CreateEqualizer(44100));
  EXPECT_EQ(holder.Equalizer()->PresetInUse(), 0);
  EXPECT_TRUE(holder.SetPreset(5));
  EXPECT_EQ(holder.Equalizer()->PresetInUse(), 5);
}

// 20,000 samples go to each stage as 8,192, 8,192 and 3,616; of 20,002 the
// last 3,618 are refused and stay as they were.
TEST(TBrisvalAudioEqualizer, RunsBlocksInPiecesOfTheBlockSize) {
  for (const int total : {20000, 20002}) {
    const std::vector<int16_t> noise = DspReference::Noise(static_cast<size_t>(total), 5);
    TBrisvalAudioEqualizer holder;
    holder.SetPreset(2);
    holder.SetBlockSize(384000);
    ASSERT_TRUE(holder.CreateEqualizer(32000));
    ASSERT_TRUE(holder.CreateToneFilter(32000));
    std::vector<int16_t> got = noise;
    const int eqCode = holder.RunEqualizer(got.data(), total);
    const int toneCode = holder.RunToneFilter(got.data(), total);

    int code = -1;
    std::unique_ptr<MultibandEqualizer> eq = MultibandEqualizer::Create(8192, code);
    std::unique_ptr<ToneFilter> tone = ToneFilter::Create(8192, code);
    ASSERT_EQ(eq->SetRate(4), 0);
    ASSERT_EQ(eq->SetPreset(2), 0);
    ASSERT_EQ(tone->SetRate(4), 0);
    std::vector<int16_t> want = noise;
    for (const int offset : {0, 8192}) ASSERT_EQ(eq->Process(want.data() + offset, 8192), 0);
    for (const int offset : {0, 8192}) ASSERT_EQ(tone->Run(want.data() + offset, 8192), 0);
    if (total == 20000) {
      ASSERT_EQ(eq->Process(want.data() + 16384, 3616), 0);
      ASSERT_EQ(tone->Run(want.data() + 16384, 3616), 0);
      EXPECT_EQ(eqCode, 0);
      EXPECT_EQ(toneCode, 0);
    } else {
      EXPECT_EQ(eqCode, 2);
      EXPECT_EQ(toneCode, 2);
      EXPECT_TRUE(std::equal(got.begin() + 16384, got.end(), noise.begin() + 16384));
    }
    EXPECT_EQ(got, want) << total;
  }
}

// The engine's chain takes a block of any number of frames, as a decoder
// gives them (an MP3's last frame is cut at its padding): every frame goes
// through the effects, the last as the chain would have given it within a
// longer block, and no code is returned.
TEST(TBrisvalAudioEqualizer, EffectsTakeEveryFrameOfAnOddBlock) {
  for (const int frames : {1, 3, 1001, 4097, 4099}) {
    const std::vector<int16_t> noise = DspReference::Noise(2 * static_cast<size_t>(frames + 1), 7);
    std::vector<int16_t> odd = noise;
    std::vector<int16_t> longer = noise;
    for (std::vector<int16_t>* pcm : {&odd, &longer}) {
      TBrisvalAudioEqualizer holder;
      holder.SetPreset(2);
      holder.SetBlockSize(384000);
      ASSERT_TRUE(holder.CreateEqualizer(44100));
      ASSERT_TRUE(holder.CreateToneFilter(44100));
      const int count = 2 * (pcm == &odd ? frames : frames + 1);
      EXPECT_EQ(holder.RunEffects(pcm->data(), count), 0) << frames;
    }
    const auto last = odd.begin() + 2 * (frames - 1);
    EXPECT_FALSE(std::equal(last, last + 2, noise.begin() + 2 * (frames - 1))) << frames;
    EXPECT_TRUE(std::equal(odd.begin(), last + 2, longer.begin())) << frames;
  }
}
