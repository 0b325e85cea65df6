// The FM tuner's register write: one bus write to device 0x60, which the
// host build logs in the sandbox.

#include "audio/TBrisvalAudioFMTuner.h"

#include <gtest/gtest.h>

#include "AudioTestSandbox.h"

TEST(TBrisvalAudioFMTuner, StartsZeroAndWritesItsRegistersToDevice0x60) {
  AudioTestSandbox box;
  TBrisvalAudioFMTuner tuner;
  EXPECT_EQ(tuner.value, 0);
  EXPECT_EQ(tuner.flag, 0);
  for (uint8_t r : tuner.registers) EXPECT_EQ(r, 0);

  const uint8_t five[5] = {0x2f, 0x87, 0x20, 0x16, 0x00};
  EXPECT_TRUE(tuner.WriteRegisters(five, 5));
  // Only len bytes go out, however many the buffer holds.
  EXPECT_TRUE(tuner.WriteRegisters(five, 2));
  EXPECT_EQ(AudioTestSandbox::ReadText(box.Path("var/i2c.log")),
            "write 0x60 2f 87 20 16 00\nwrite 0x60 2f 87\n");
}
