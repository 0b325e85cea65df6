// The host stand-ins of the sound hardware: the dsp file of the latest
// opening, the request log, real-time pacing, the mixer and the general
// driver's state file.

#include "platform/SoundDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "AudioTestSandbox.h"
#include "platform/GeneralDriver.h"
#include "platform/MixerDevice.h"

TEST(SoundDevice, HostFileLogAndPacing) {
  AudioTestSandbox box;
  SoundDevice dsp;
  ASSERT_TRUE(dsp.Open());
  int channels = 2;
  int rate = 8000;
  EXPECT_TRUE(dsp.SetChannels(channels));
  EXPECT_TRUE(dsp.SetSpeed(rate));
  EXPECT_EQ(rate, 8000);
  EXPECT_TRUE(dsp.SetFormatS16LE());
  const std::vector<uint8_t> block(32000, 1);
  ASSERT_EQ(dsp.Write(block.data(), block.size()), 32000);
  dsp.Close();
  // A new opening starts an empty file.
  ASSERT_TRUE(dsp.Open());
  ASSERT_EQ(dsp.Write(block.data(), 100), 100);
  dsp.Reset();
  dsp.Close();
  EXPECT_EQ(AudioTestSandbox::ReadFile(box.Path("dev/sound/dsp")).size(), 100u);
  EXPECT_EQ(AudioTestSandbox::ReadText(box.Path("var/sound.log")),
            "open\nSNDCTL_DSP_CHANNELS 2\nSNDCTL_DSP_SPEED 8000 8000\n"
            "SNDCTL_DSP_SETFMT AFMT_S16_LE\nclose\nopen\nSNDCTL_DSP_RESET\nclose\n");

  // Paced: one second of 8,000 Hz stereo returns once all but the device's
  // queue (0.2 s) has played.
  setenv("BRISVAL_DSP_PACE", "1", 1);
  ASSERT_TRUE(dsp.Open());
  dsp.SetChannels(channels);
  dsp.SetSpeed(rate);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(dsp.Write(block.data(), block.size()), 32000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("BRISVAL_DSP_PACE");
  dsp.Close();
  // Paced by the machine's clock: never early; late by what a busy machine
  // adds, not for ever.
  EXPECT_GT(seconds, 0.7);
  EXPECT_LT(seconds, 20.0);
}

TEST(SoundDevice, MixerAndGeneralDriverState) {
  AudioTestSandbox box;
  MixerDevice mixer;
  ASSERT_TRUE(mixer.Open());
  EXPECT_TRUE(mixer.WriteVolume(83));
  EXPECT_TRUE(mixer.WriteVolume(9));
  EXPECT_EQ(AudioTestSandbox::ReadText(box.Path("dev/sound/mixer")), "9\n");
  GeneralDriver driver;
  ASSERT_TRUE(driver.Open());
  int state = -1;
  ASSERT_TRUE(driver.GetState(state));
  EXPECT_EQ(state, 0);
  ASSERT_TRUE(driver.SetState(1));
  ASSERT_TRUE(driver.GetState(state));
  EXPECT_EQ(state, 1);
}
