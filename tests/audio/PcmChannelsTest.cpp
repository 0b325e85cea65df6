// The device's channel handling: mono doubled, stereo exchanged, and more
// channels down-mixed to two (never played as pairs at the wrong speed).

#include "audio/PcmChannels.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "AudioTestSandbox.h"
#include "audio/AudioDecodeSession.h"

TEST(PcmChannels, MonoStereoAndFivePointOne) {
  const int16_t mono[] = {1, -2};
  int16_t out[12];
  PcmChannels::ToDeviceStereo(mono, 2, 1, 0, out);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1, 1, -2, -2}));
  const int16_t stereo[] = {10, 20, -30, 40};
  PcmChannels::ToDeviceStereo(stereo, 2, 2, 0, out);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{20, 10, 40, -30}));

  // 5.1 (FL FR FC LFE BL BR): full-scale everywhere must not clip; the
  // low-frequency channel is left out; left and right stay apart.
  const uint64_t layout = AV_CH_LAYOUT_5POINT1_BACK;
  const int16_t loud[] = {32767, 32767, 32767, 32767, 32767, 32767};
  PcmChannels::ToDeviceStereo(loud, 1, 6, layout, out);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], 32767);
  const int16_t leftOnly[] = {20000, 0, 0, 30000, 0, 0};
  PcmChannels::ToDeviceStereo(leftOnly, 1, 6, layout, out);
  EXPECT_EQ(out[0], 0);     // right (first on the device)
  EXPECT_GT(out[1], 8000);  // left
  EXPECT_LT(out[1], 20000);
  EXPECT_FALSE(PcmChannels::Supported(9));
  EXPECT_FALSE(PcmChannels::Supported(0));
}

TEST(PcmChannels, SixChannelFilePlaysAtItsSpeed) {
  AudioTestSandbox box;
  ASSERT_TRUE(
      AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=1:sample_rate=48000 "
                               "-af 'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' "
                               "-c:a pcm_s16le " +
                               box.Path("six.wav")));
  AudioDecodeSession* s = AudioDecodeSession::Create(nullptr, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  s->OpenFile("/six.wav");
  int steps = 0;
  while (s->Step() && steps < 10000) ++steps;
  s->Close(true);
  AudioDecodeSession::Destroy(s);
  // One second at 48,000 Hz as two channels, not three seconds of pairs.
  EXPECT_EQ(AudioTestSandbox::ReadFile(box.Path("dev/sound/dsp")).size(), 48000u * 4);
}
