#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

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

// The level a form row of the screen last drew with this label, -1 for none.
int DrawnLevel(const std::vector<std::string>& trace, const std::string& label) {
  int level = -1;
  for (const std::string& line : trace) {
    const size_t quote = line.find(" '<" + label + ">'");
    if (line.rfind("1b ", 0) != 0 || quote == std::string::npos) continue;
    level = std::stoi(line.substr(line.rfind(' ', quote - 1) + 1));
  }
  return level;
}

constexpr const char* kSpeedLabel = "KERNEL_CONFIGURATION_SCROLLING_TIME";

// A new device's user file is the factory file. Each value it holds for a
// level row is one of the ladder the screens step through, so the row
// draws its level (0..12) and each key moves it by one.
TEST(DisplayLevels, TheShippedFactoryLevelsLieOnTheLadders) {
  std::set<int> delays, contrasts;
  for (int d = 100000; d <= 1300000; d += 100000) delays.insert(d);
  for (int c = 38; c <= 62; c += 2) contrasts.insert(c);
  const std::set<int> brightnesses = {0, 2, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100};
  SettingsBench bench;
  {
    std::ifstream factory(std::string(BRISVAL_SOURCE_DIR) + "/tools/sandbox/conf/BrisvalShow.ini");
    std::stringstream text;
    text << factory.rdbuf();
    ASSERT_FALSE(text.str().empty());
    bench.sandbox.Write(kShowIni, text.str());
  }
  {
    TMAIniFile file(kShowIni, true);
    EXPECT_EQ(delays.count(file.ReadInt("Scrolling", "Delay")), 1u);
    for (const char* section : {"Screen", "ScreenLow"}) {
      EXPECT_EQ(contrasts.count(file.ReadInt(section, "Contrast")), 1u) << section;
      EXPECT_EQ(brightnesses.count(file.ReadInt(section, "Brightness")), 1u) << section;
    }
  }
  TBrisvalKernelScrolling scrolling(&bench.display.client, &bench.tool);
  scrolling.Enter(0);
  scrolling.Draw();
  scrolling.OnKeyDown(0, 0);  // the speed row
  const int level = DrawnLevel(bench.display.Trace(), kSpeedLabel);
  ASSERT_GE(level, 0);
  ASSERT_LE(level, 12);
  // One level towards the middle and back: the factory delay again.
  const int factoryDelay = scrolling.delay;
  const bool slower = level > 0;
  if (slower)
    scrolling.OnVolumeDown(0, 0);
  else
    scrolling.OnVolumeUp(0, 0);
  EXPECT_EQ(DrawnLevel(bench.display.Trace(), kSpeedLabel), slower ? level - 1 : level + 1);
  if (slower)
    scrolling.OnVolumeUp(0, 0);
  else
    scrolling.OnVolumeDown(0, 0);
  EXPECT_EQ(DrawnLevel(bench.display.Trace(), kSpeedLabel), level);
  EXPECT_EQ(scrolling.delay, factoryDelay);
  scrolling.OnKeyLeft(0, 0);

  for (uint8_t low : {0, 1}) {
    TBrisvalKernelScreen screen(&bench.display.client, &bench.tool);
    screen.low = low;
    screen.Enter(0);
    screen.Draw();
    const std::vector<std::string> trace = bench.display.Trace();
    for (const char* label :
         {"KERNEL_CONFIGURATION_SCREEN_CONTRAST", "KERNEL_CONFIGURATION_SCREEN_BRIGHTNESS"}) {
      EXPECT_GE(DrawnLevel(trace, label), 0) << label << " low " << int(low);
      EXPECT_LE(DrawnLevel(trace, label), 12) << label << " low " << int(low);
    }
    screen.OnKeyLeft(0, 0);
  }
}

// A delay off the ladder (an older device's file) shows the nearest level,
// and the first key writes the ladder's delay one level on from it.
TEST(DisplayLevels, ASpeedOffTheLadderShowsTheNearestLevelAndStepsOntoTheLadder) {
  struct Case {
    int delay, shown, afterUp, afterDown;
  } cases[] = {
      {60000, 12, 100000, 200000},    // faster than the fastest level
      {160000, 11, 100000, 300000},   // nearer 200000 than 100000
      {140000, 12, 100000, 200000},   // nearer 100000
      {1240000, 1, 1100000, 1300000},
      {5000000, 0, 1200000, 1300000},  // slower than the slowest level
      {-100000, 12, 100000, 200000},
  };
  for (const Case& c : cases) {
    for (bool up : {true, false}) {
      SettingsBench bench;
      bench.sandbox.Write(kShowIni,
                          "[Scrolling]\nDelay=" + std::to_string(c.delay) + "\nOffset=2\n");
      TBrisvalKernelScrolling screen(&bench.display.client, &bench.tool);
      screen.Enter(0);
      screen.Draw();
      screen.OnKeyDown(0, 0);
      EXPECT_EQ(DrawnLevel(bench.display.Trace(), kSpeedLabel), c.shown) << c.delay;
      if (up)
        screen.OnVolumeUp(0, 0);
      else
        screen.OnVolumeDown(0, 0);
      const int written = up ? c.afterUp : c.afterDown;
      TMAIniFile file(kShowIni, true);
      EXPECT_EQ(file.ReadInt("Scrolling", "Delay"), written) << c.delay << (up ? " up" : " down");
      EXPECT_EQ(DrawnLevel(bench.display.Trace(), kSpeedLabel), 13 - written / 100000)
          << c.delay << (up ? " up" : " down");
    }
  }
}

// Values read back from the file are shown as the display uses them, held
// inside what the screens set: a form row never draws a level past 12, nor
// the wrapped level of a value's low byte.
TEST(DisplayLevels, SavedValuesOutOfRangeAreShownAsTheDisplayUsesThem) {
  // Every key at one value, as a file written by hand or by an attacker.
  const auto every = [](const std::string& v) {
    return "[Scrolling]\nDelay=" + v + "\nOffset=" + v + "\n[Screen]\nContrast=" + v +
           "\nBrightness=" + v + "\n[ScreenLow]\nContrast=" + v + "\nBrightness=" + v + "\n";
  };
  struct Case {
    std::string file;
    int step, speed;         // scrolling rows
    int contrast, bright;    // screen rows (normal and low alike)
  } cases[] = {
      // Numbers past an int's range are at the nearer end, not wrapped.
      {every("99999999999999999999"), 12, 0, 6, 12},
      {every("-99999999999999999999"), 0, 12, 6, 0},
      {every(std::string(65536, '9')), 12, 0, 6, 12},
      // No number: the defaults (the fastest scrolling, no step, contrast
      // 50, brightness 0).
      {every("letters"), 0, 12, 6, 0},
      {every("7\x01\x1b[2J\x7f"), 0, 12, 6, 0},
      {"[Scrolling]\nDelay=-5\nOffset=-1\n[Screen]\nContrast=0\nBrightness=-3\n"
       "[ScreenLow]\nContrast=0\nBrightness=-3\n",
       0, 12, 6, 0},
      {"[Scrolling]\nDelay=1\nOffset=300\n[Screen]\nContrast=294\nBrightness=300\n"
       "[ScreenLow]\nContrast=294\nBrightness=300\n",
       12, 12, 6, 12},
      {"[Scrolling]\nDelay=99999999\nOffset=13\n[Screen]\nContrast=64\nBrightness=101\n"
       "[ScreenLow]\nContrast=36\nBrightness=256\n",
       12, 0, 6, 12},
  };
  constexpr const char* kStepLabel = "KERNEL_CONFIGURATION_SCROLLING_PIXEL";
  constexpr const char* kContrastLabel = "KERNEL_CONFIGURATION_SCREEN_CONTRAST";
  constexpr const char* kBrightnessLabel = "KERNEL_CONFIGURATION_SCREEN_BRIGHTNESS";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 80));
    SettingsBench bench;
    bench.sandbox.Write(kShowIni, c.file);
    TBrisvalKernelScrolling scrolling(&bench.display.client, &bench.tool);
    scrolling.Enter(0);
    scrolling.Draw();
    const std::vector<std::string> form = bench.display.Trace();
    EXPECT_EQ(DrawnLevel(form, kStepLabel), c.step);
    EXPECT_EQ(DrawnLevel(form, kSpeedLabel), c.speed);
    for (uint8_t low : {0, 1}) {
      TBrisvalKernelScreen screen(&bench.display.client, &bench.tool);
      screen.low = low;
      screen.Enter(0);
      screen.Draw();
      const std::vector<std::string> levels = bench.display.Trace();
      EXPECT_EQ(DrawnLevel(levels, kContrastLabel), c.contrast) << int(low);
      EXPECT_EQ(DrawnLevel(levels, kBrightnessLabel), c.bright) << int(low);
      // The low levels are previewed as they are shown.
      if (low) {
        EXPECT_EQ(screen.contrast, 50);
        EXPECT_LE(screen.brightness, 100);
      }
      screen.OnKeyLeft(0, 0);
    }
  }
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
