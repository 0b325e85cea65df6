/*
 * Tests the time settings screen in three parts. The first is the static parser and range check
 * for typed times. The second is the manual time, which moves the fake clock and stores its offset
 * and manual flag in the settings file. The third is the format list, which stores 12 or 24 and
 * tells the tool.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "SettingsTestSupport.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/settings/TBrisvalKernelConfigTime.h"

namespace {

class ConfigTimeTest : public ::testing::Test {
 protected:
  // Manual times below are measured from this now, 14:00:20.
  ConfigTimeTest() {
    // No zone in the sandbox: local time is UTC.
    bench.clock.SetNow(int64_t(1781532020) * 1000000);  // 2026-06-15 14:00:20 UTC
  }
  int Key(const char* key) {
    TMAIniFile file(TBrisvalKernelConfigTime::kSettingsFile, true);
    return file.ReadInt("UserTime", key);
  }

  SettingsBench bench;
};

TEST(ConfigTimeParse, EnteredTimesAreParsedAndRangeChecked) {
  const struct {
    const char *h, *m, *amPm;
    bool twelve;
    int dayHour;  // -1: refused
  } cases[] = {
      {"14", "30", "", false, 14},  {"00", "00", "", false, 0},   {"23", "59", "", false, 23},
      {"24", "00", "", false, -1},  {"12", "60", "", false, -1},  {"99", "99", "", false, -1},
      {"12", "15", "AM", true, 0},  {"12", "15", "PM", true, 12}, {"07", "00", "PM", true, 19},
      {"07", "00", "AM", true, 7},  {"00", "10", "AM", true, -1}, {"13", "00", "PM", true, -1},
      {"1", "5", "", false, 1},     {"", "00", "", false, -1},    {"1a", "00", "", false, -1},
      {"123", "00", "", false, -1}, {"-1", "00", "", false, -1},
  };
  for (const auto& c : cases) {
    int h = 0, m = 0, day = 0;
    // ParseTime refuses empty text, letters, a sign and three digits, while "1" and "5" pass.
    // DayTime turns the result into a 0..23 hour: 12 AM gives 0, 12 PM gives 12 and 7 PM gives 19.
    // On a 12-hour clock it refuses 00 and 13.
    const bool ok = TBrisvalKernelConfigTime::ParseTime(TMAString(c.h), TMAString(c.m), h, m) &&
                    TBrisvalKernelConfigTime::DayTime(h, m, TMAString(c.amPm), c.twelve, day);
    EXPECT_EQ(ok ? day : -1, c.dayHour) << c.h << ":" << c.m << " " << c.amPm;
  }
}

TEST_F(ConfigTimeTest, ManualTimeSetsTheClockAndOffsetsAddUp) {
  TBrisvalKernelConfigTime screen(&bench.display.client, &bench.tool, bench.clock);
  EXPECT_EQ(screen.GetManualOffset(), 0);
  // 14:30 against 14:00:20 moves the clock by 1800 s and keeps the seconds. 15:30 then gives 5400,
  // measured from the real time rather than from the already moved clock.
  ASSERT_TRUE(screen.SetManualTime(14, 30, TMAString("")));
  EXPECT_EQ(bench.clock.Time(), time_t(1781533820));  // 14:30:20
  EXPECT_EQ(screen.GetManualOffset(), 1800);
  EXPECT_EQ(Key("Offset"), 1800);
  EXPECT_EQ(Key("IsManual"), 1);
  EXPECT_TRUE(bench.tool.Called("OnTimeChanged"));
  ASSERT_TRUE(screen.SetManualTime(15, 30, TMAString("")));
  EXPECT_EQ(Key("Offset"), 5400);
  // A time that does not exist changes nothing.
  EXPECT_FALSE(screen.SetManualTime(25, 0, TMAString("")));
  EXPECT_EQ(Key("Offset"), 5400);
  EXPECT_EQ(bench.clock.Time(), time_t(1781537420));

  // Automatic time: the clock goes back at once and the offset is cleared.
  screen.Enter(0);
  screen.Draw();
  EXPECT_EQ(screen.GetSelectedListValue(), 2);  // manual entry selected
  // Up from the manual row selects automatic time. Right applies it at once, taking the clock back
  // 5400 s and clearing the stored offset and flag.
  screen.OnKeyUp(0, 0);
  screen.OnKeyRight(0, 0);
  EXPECT_EQ(bench.clock.Time(), time_t(1781537420 - 5400));
  EXPECT_EQ(Key("Offset"), 0);
  EXPECT_EQ(Key("IsManual"), 0);
  EXPECT_EQ(screen.GetManualOffset(), 0);

  // Read back at the next start.
  TBrisvalKernelConfigTime again(&bench.display.client, &bench.tool, bench.clock);
  EXPECT_EQ(again.GetManualOffset(), 0);
}

TEST_F(ConfigTimeTest, FormatListStoresTheFormatAndTellsTheDisplay) {
  TBrisvalKernelConfigTime screen(&bench.display.client, &bench.tool, bench.clock);
  EXPECT_STREQ(screen.GetFormat().GetString(), "24");
  screen.Enter(0);
  screen.Draw();
  // Two Downs reach the format row. Right opens the list with 24 (value 2) selected, Up moves to
  // 12, and Select stores it and calls the tool's TimeFormat with 12.
  screen.OnKeyDown(0, 0);
  screen.OnKeyDown(0, 0);
  screen.OnKeyRight(0, 0);  // the format list, 24 selected
  EXPECT_EQ(screen.GetSelectedListValue(), 2);
  screen.OnKeyUp(0, 0);
  screen.OnKeySelect(0, 0);
  EXPECT_STREQ(screen.GetFormat().GetString(), "12");
  EXPECT_TRUE(bench.tool.Called("TimeFormat 12"));
  TMAIniFile file(TBrisvalKernelConfigTime::kSettingsFile, true);
  EXPECT_STREQ(file.ReadString("UserTime", "Format").GetString(), "12");
}

}  // namespace
