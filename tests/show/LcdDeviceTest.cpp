/*
 * Checks the LCD device wrapper against a temporary root, where the device is a plain file that
 * keeps the last whole frame and each request is appended to a log as "ioctl <request> <value>".
 * The second test removes the device to make opening fail, then closes standard input so that the
 * device opens as descriptor 0.
 */
#include "platform/LcdDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ShowTestSupport.h"

TEST(LcdDevice, HostFrameFileHoldsTheLatestFrameAndRequestsAreLogged) {
  showtest::TempRoot root;
  LcdDevice lcd;
  ASSERT_TRUE(lcd.Open());
  std::vector<uint8_t> frame(LcdDevice::kFrameSize, 0x11);
  lcd.WriteFrame(frame.data(), frame.size());
  frame.assign(LcdDevice::kFrameSize, 0x22);
  lcd.WriteFrame(frame.data(), frame.size());
  // 1000 bytes is not a whole frame, so the file keeps the 0x22 frame.
  lcd.WriteFrame(frame.data(), 1000);  // not a frame: refused
  lcd.Request(LcdDevice::kRequestContrast, 50);
  lcd.Request(LcdDevice::kRequestBrightness, 80);
  lcd.Close();
  const std::string file = root.Read("/dev/BrisvalDriverLCD");
  EXPECT_EQ(file, std::string(LcdDevice::kFrameSize, '\x22'));
  EXPECT_EQ(root.Read("/var/lcd.log"), "ioctl 6 50\nioctl 5 80\n");
}

TEST(LcdDevice, MissingDeviceFailsAndDescriptorZeroIsSuccess) {
  showtest::TempRoot root;
  {
    LcdDevice lcd;
    ASSERT_EQ(unlink((root.Root() + "/dev/BrisvalDriverLCD").c_str()), 0);
    EXPECT_FALSE(lcd.Open());
    // Restores the device file so that the later open finds it.
    root.Write("/dev/BrisvalDriverLCD", "");
  }
  // With standard input closed, the device gets descriptor 0: still open.
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  // Opening takes the lowest free descriptor, so freeing 0 gives the device descriptor 0.
  close(0);
  LcdDevice lcd;
  const bool opened = lcd.Open();
  lcd.Request(LcdDevice::kRequestInit, 0);
  lcd.Close();
  // Puts the saved standard input back on descriptor 0.
  dup2(saved, 0);
  close(saved);
  EXPECT_TRUE(opened);
  EXPECT_EQ(root.Read("/var/lcd.log"), "ioctl 1 0\n");
}
