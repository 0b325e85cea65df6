#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/settings/TBrisvalKernelScreen.h"
#include "kernel/settings/TBrisvalKernelScrolling.h"

namespace {

constexpr const char* kShowIni = "/root/data/sav/BrisvalShow.ini";

TEST(DisplayLevels, BrightnessAndContrastLadders) {
  std::vector<int> up = {0};
  for (int i = 0; i < 15; i++) up.push_back(TBrisvalKernelScreen::BrightnessUp(uint8_t(up.back())));
  EXPECT_EQ(up, (std::vector<int>{0, 2, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100, 100, 100}));
  std::vector<int> down = {100};
  for (int i = 0; i < 15; i++)
    down.push_back(TBrisvalKernelScreen::BrightnessDown(uint8_t(down.back())));
  EXPECT_EQ(down, (std::vector<int>{100, 95, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 2, 0, 0, 0}));
  EXPECT_EQ(TBrisvalKernelScreen::BrightnessLevel(5), 2);
  EXPECT_EQ(TBrisvalKernelScreen::BrightnessLevel(10), 2);
  EXPECT_EQ(TBrisvalKernelScreen::BrightnessLevel(100), 12);
  EXPECT_EQ(TBrisvalKernelScreen::ContrastLevel(40), 1);
  EXPECT_EQ(TBrisvalKernelScreen::ContrastLevel(62), 12);
  EXPECT_EQ(TBrisvalKernelScrolling::SpeedLevel(1300000), 0);
  EXPECT_EQ(TBrisvalKernelScrolling::SpeedLevel(100000), 12);
}

TEST(DisplayLevels, ScrollingStepsAreWrittenAndReloadedAndLeftCancels) {
  SettingsBench bench;
  bench.sandbox.Write(kShowIni, "[Scrolling]\nDelay=1300000\nOffset=12\n");
  TBrisvalKernelScrolling screen(&bench.display.client, &bench.tool);
  screen.listener = &bench.owner;
  screen.Enter(0);
  screen.Draw();
  screen.OnVolumeUp(0, 0);  // step row at its top: stays
  EXPECT_EQ(screen.offset, 12);
  screen.OnKeyDown(0, 0);     // speed row
  screen.OnVolumeDown(0, 0);  // already slowest
  EXPECT_EQ(screen.delay, 1300000);
  for (int i = 0; i < 5; i++) screen.OnVolumeUp(0, 0);
  EXPECT_EQ(TBrisvalKernelScrolling::SpeedLevel(screen.delay), 5);
  {
    TMAIniFile file(kShowIni, true);
    EXPECT_EQ(file.ReadInt("Scrolling", "Delay"), 800000);
  }
  int reloads = 0;
  for (const std::string& line : bench.display.Trace()) reloads += line.rfind("02 ", 0) == 0;
  EXPECT_EQ(reloads, 7);
  screen.OnKeyLeft(0, 0);
  TMAIniFile file(kShowIni, true);
  EXPECT_EQ(file.ReadInt("Scrolling", "Delay"), 1300000);
  ASSERT_EQ(bench.owner.reports.size(), 1u);
  EXPECT_EQ(bench.owner.reports[0].what, "finished");
}

TEST(DisplayLevels, LowLevelsArePreviewedAndWrittenOnceOnSelect) {
  SettingsBench bench;
  const std::string before =
      "[Screen]\nContrast=50\nBrightness=80\n[ScreenLow]\nContrast=40\nBrightness=10\n";
  bench.sandbox.Write(kShowIni, before);
  TBrisvalKernelScreen low(&bench.display.client, &bench.tool);
  low.low = 1;
  low.listener = &bench.owner;

  // Edited and cancelled: the file never changes.
  low.Enter(0);
  low.Draw();
  low.OnVolumeUp(0, 0);
  low.OnKeyDown(0, 0);
  low.OnVolumeUp(0, 0);
  EXPECT_EQ(bench.sandbox.Read(kShowIni), before);
  const std::vector<std::string> shown = bench.display.Trace();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "06 a0 b4 len2"), shown.end());
  low.OnKeyLeft(0, 0);
  EXPECT_EQ(bench.sandbox.Read(kShowIni), before);

  // Confirmed: [ScreenLow] holds the edit, [Screen] is untouched.
  low.Enter(0);
  low.Draw();
  low.OnVolumeDown(0, 0);
  low.OnKeyDown(0, 0);
  low.OnVolumeUp(0, 0);
  EXPECT_EQ(bench.sandbox.Read(kShowIni), before);
  low.OnKeySelect(0, 0);
  TMAIniFile file(kShowIni, true);
  EXPECT_EQ(file.ReadInt("ScreenLow", "Contrast"), 38);
  EXPECT_EQ(file.ReadInt("ScreenLow", "Brightness"), 20);
  EXPECT_EQ(file.ReadInt("Screen", "Contrast"), 50);
  EXPECT_EQ(file.ReadInt("Screen", "Brightness"), 80);
}

TEST(DisplayLevels, NormalLevelsAreWrittenAtEachStep) {
  SettingsBench bench;
  bench.sandbox.Write(kShowIni, "[Screen]\nContrast=60\nBrightness=95\n");
  TBrisvalKernelScreen screen(&bench.display.client, &bench.tool);
  screen.Enter(0);
  screen.Draw();
  screen.OnVolumeUp(0, 0);
  screen.OnVolumeUp(0, 0);
  {
    TMAIniFile file(kShowIni, true);
    EXPECT_EQ(file.ReadInt("Screen", "Contrast"), 62);
  }
  screen.OnKeyHome(0, 0);  // cancelled
  TMAIniFile file(kShowIni, true);
  EXPECT_EQ(file.ReadInt("Screen", "Contrast"), 60);
  EXPECT_EQ(file.ReadInt("Screen", "Brightness"), 95);
}

}  // namespace
