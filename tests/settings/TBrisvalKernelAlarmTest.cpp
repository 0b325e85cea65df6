/*
 * Tests the alarm settings screen against a sandbox alarms file. Each test writes the file or
 * leaves it absent, opens the screen with Open, moves to a list entry with Choose and presses
 * keys. It then checks what the file, the play screen's volume, the fake tool's call log and the
 * listener's reports hold. Timed behaviour is driven by advancing the fake clock and calling Pass,
 * and the looping tests call AfterLeave between rounds so that each Open starts fresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/settings/TBrisvalKernelAlarm.h"
#include "tests/support/HostileTitles.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;

class AlarmTest : public ::testing::Test {
 protected:
  // Number 1 points the screen at the [Alarm1] section. Setting the listener to the bench's spy
  // lets the tests see the screen's finished reports.
  AlarmTest() {
    alarm.SetAlarmNumber(1);
    alarm.listener = &bench.owner;
  }
  // Opens the alarms file anew on each call, so the value is what the screen last wrote to disk.
  // Reads pass true and writes pass false.
  std::string Key(const char* section, const char* key) {
    TMAIniFile file(TBrisvalKernelAlarm::kAlarmsFile, true);
    return file.ReadString(section, key).GetString();
  }
  // Enter and Draw send the first page. Draining afterwards leaves later Drain calls with only
  // what the tested step sent, and keeps the socket pair from filling.
  void Open() {
    alarm.Enter(0);
    alarm.Draw();
    bench.display.Drain();
  }
  // entry is a list value, not a row index. As the tests use it, 1 opens the time editor, 2 the
  // source browser, 3 the volume step and 4 the activation list.
  void Choose(intptr_t entry) {
    while (alarm.GetSelectedListValue() != entry) alarm.OnKeyDown(0, 0);
    alarm.OnKeyRight(0, 0);
  }
  // An empty descriptor set means only the screen's clock-driven work runs, such as its time-out
  // or the pause after a source is chosen. Both links are then drained.
  void Pass() {
    fd_set none;
    FD_ZERO(&none);
    alarm.HandleFds(none);
    bench.display.Drain();
    bench.audio.Drain();
  }

  // Declared before alarm, so the bench is built first and destroyed last; the alarm's constructor
  // takes pointers into it.
  SettingsBench bench;
  TBrisvalKernelAlarm alarm{&bench.display.client, &bench.tool, &bench.cache, nullptr,
                            &bench.play,           bench.clock};
};

TEST_F(AlarmTest, MissingFileIsCreatedWithBothDefaultsAndAZeroVolumeBecomesFive) {
  Open();
  EXPECT_EQ(Key("Alarm1", "Hour"), "12");
  EXPECT_EQ(Key("Alarm2", "Hour"), "14");
  EXPECT_EQ(Key("Alarm2", "Beep"), "/file");
  EXPECT_EQ(Key("Alarm1", "Activate"), "false");
  EXPECT_EQ(alarm.volume, 5);

  // Volume=0 lies below the ladder's floor of 2, yet it becomes 5 rather than 2, and 5 is written
  // back. With no Title key, the title comes from File: "/mnt/usb/Wake Up.flac" gives "Wake Up".
  bench.sandbox.Write("/root/data/sav/BrisvalAlarms.ini",
                      "[Alarm1]\nHour=07\nMinute=05\nType=file\nFile=/mnt/usb/Wake Up.flac\n"
                      "Volume=0\n[Alarm2]\nHour=14\n");
  Open();
  EXPECT_EQ(alarm.volume, 5);
  EXPECT_EQ(Key("Alarm1", "Volume"), "5");
  EXPECT_STREQ(alarm.title.GetString(), "Wake Up");
}

TEST_F(AlarmTest, TitleOfAFileDropsOnlyARealExtension) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {{"/mnt/song.mp3", "song"}, {"/mnt/a.b/track.flac", "track"}, {"/mnt/noext", "noext"},
               {"abc.wav", "abc"},        {"/mnt/.hidden", ".hidden"},      {"", ""}};
  // The dot in "a.b" belongs to a folder, and the leading dot of ".hidden" starts the name, so
  // neither is cut as an extension. An empty path gives an empty title.
  for (const auto& c : cases)
    EXPECT_STREQ(TBrisvalKernelAlarm::TitleOfFile(TMAString(c.path)).GetString(), c.title)
        << c.path;
  // A key's name is shown as the key's list shows it.
  for (const HostileTitle& t : kHostileTitles)
    EXPECT_EQ(TBrisvalKernelAlarm::TitleOfFile(TMAString(("/mnt/usb/" + t.bytes + ".mp3").c_str()))
                  .GetString(),
              t.shown)
        << t.what;
}

// A saved title is shown on the source screen as any outside text is.
TEST_F(AlarmTest, ASavedTitleIsTakenThroughTheOneDoorForOutsideText) {
  // Only Title is written, inside a block so the file object is destroyed before Open reads the
  // file. The shown title must match what kHostileTitles records for the key list.
  for (const HostileTitle& t : kHostileTitles) {
    {
      TMAIniFile file(TBrisvalKernelAlarm::kAlarmsFile, false);
      file.WriteString("Alarm1", "Title", t.bytes.c_str());
    }
    Open();
    EXPECT_EQ(std::string(alarm.title.GetString()), t.shown) << t.what;
    alarm.AfterLeave();
  }
}

TEST_F(AlarmTest, HourRoundTripAndTimesThatDoNotExistAreRefused) {
  struct Case {
    const char* format;
    const char *h, *m, *amPm;
    bool taken;
    const char *storedHour, *storedMinute;
  } cases[] = {
      {"24", "07", "45", "", true, "07", "45"},   {"24", "23", "59", "", true, "23", "59"},
      {"24", "25", "00", "", false, "", ""},      {"24", "12", "61", "", false, "", ""},
      {"12", "12", "05", "AM", true, "00", "05"}, {"12", "07", "45", "PM", true, "19", "45"},
      {"12", "12", "30", "PM", true, "12", "30"}, {"12", "13", "00", "PM", false, "", ""},
      {"12", "00", "10", "AM", false, "", ""},    {"24", "1x", "00", "", false, "", ""},
  };
  // Each case restarts from 09:15, so a refused entry shows as the hour still being 09. For
  // example, in 12-hour format 12:05 AM is stored as 00, 07:45 PM as 19 and 12:30 PM as 12. The
  // entries 13 PM, 00 AM and "1x" are refused.
  for (const Case& c : cases) {
    bench.sandbox.Write("/root/data/sav/BrisvalAlarms.ini", "[Alarm1]\nHour=09\nMinute=15\n");
    // Set before Open, because the tool's TimeFormat with an empty argument returns this format.
    bench.tool.format = c.format;
    Open();
    Choose(1);
    ASSERT_EQ(alarm.step, TBrisvalKernelAlarm::kStepHour);
    // Puts the three texts straight into the time editor; OnKeySelect then checks them and saves.
    alarm.SetInputTime(TMAString(c.h), TMAString(c.m), TMAString(c.amPm));
    alarm.OnKeySelect(0, 0);
    if (c.taken) {
      EXPECT_EQ(Key("Alarm1", "Hour"), c.storedHour) << c.h << ":" << c.m << c.amPm;
      EXPECT_EQ(Key("Alarm1", "Minute"), c.storedMinute) << c.h << ":" << c.m << c.amPm;
      // Select goes on to the activation step.
      EXPECT_EQ(alarm.step, TBrisvalKernelAlarm::kStepActivation);
    } else {
      EXPECT_EQ(Key("Alarm1", "Hour"), "09") << c.h << ":" << c.m << c.amPm;
      EXPECT_EQ(alarm.step, TBrisvalKernelAlarm::kStepHour);
    }
    alarm.AfterLeave();
  }
}

TEST_F(AlarmTest, TwelveHourEntryShowsTheStoredHour) {
  bench.tool.format = "12";
  const struct {
    const char *hour, *shown, *amPm;
  } cases[] = {{"00", "12", "AM"}, {"09", "09", "AM"}, {"12", "12", "PM"}, {"19", "07", "PM"}};
  // Stored 00 shows as 12 AM, 12 as 12 PM and 19 as 07 PM, always with two hour digits.
  for (const auto& c : cases) {
    bench.sandbox.Write("/root/data/sav/BrisvalAlarms.ini",
                        std::string("[Alarm1]\nHour=") + c.hour + "\nMinute=30\n");
    Open();
    Choose(1);
    TMAString h, m, amPm;
    alarm.GetInputTime(h, m, amPm);
    EXPECT_STREQ(h.GetString(), c.shown) << c.hour;
    EXPECT_STREQ(amPm.GetString(), c.amPm) << c.hour;
    alarm.AfterLeave();
  }
}

// A saved time the clock does not have, or no number at all, opens the
// time editor at the alarm's default time: nothing of the file's text, no
// control byte and no line of 64 KiB reaches the display.
TEST_F(AlarmTest, ASavedTimeOffTheClockOpensTheEditorAtTheDefaultTime) {
  // Each value is off the clock: a number past any int, a negative, one past the last hour, plain
  // text, empty, 65536 nines, and mixed text with control bytes.
  const std::string hostile[] = {
      "99999999999999999999",     "-1", "24", "letters", "", std::string(65536, '9'),
      "x\x01\x1b[2J\x7f\xc2\x85y"};
  for (const char* format : {"24", "12"}) {
    bench.tool.format = format;
    for (const std::string& value : hostile) {
      SCOPED_TRACE(std::string(format) + " " + value.substr(0, 24));
      // Both alarms' sections are written before either is opened.
      for (int n : {1, 2}) {
        alarm.SetAlarmNumber(n);
        TMAIniFile file(TBrisvalKernelAlarm::kAlarmsFile, false);
        file.WriteString(n == 1 ? "Alarm1" : "Alarm2", "Hour", value.c_str());
        // For the "24" case the minute is set to 60, so the minute is off the clock as well and
        // cannot pass as a valid value.
        file.WriteString(n == 1 ? "Alarm1" : "Alarm2", "Minute",
                         (value == "24" ? "60" : value).c_str());
      }
      for (int n : {1, 2}) {
        alarm.SetAlarmNumber(n);
        Open();
        Choose(1);
        ASSERT_EQ(alarm.step, TBrisvalKernelAlarm::kStepHour);
        TMAString h, m, amPm;
        alarm.GetInputTime(h, m, amPm);
        const bool twelve = std::string(format) == "12";
        // The defaults are 12:00 for alarm 1 and 14:00 for alarm 2, which shows as 02 PM in
        // 12-hour format. Alarm 1's 12 is PM there too.
        EXPECT_STREQ(h.GetString(), n == 1 ? "12" : twelve ? "02" : "14");
        EXPECT_STREQ(m.GetString(), "00");
        EXPECT_STREQ(amPm.GetString(), twelve ? "PM" : "");
        // The bytes sent while opening the editor must contain none of the saved text and stay
        // under 4096 bytes.
        const std::vector<uint8_t> sent = bench.display.Drain();
        const std::string bytes(sent.begin(), sent.end());
        EXPECT_EQ(bytes.find("999"), std::string::npos);
        EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
        EXPECT_LT(bytes.size(), 4096u);
        alarm.AfterLeave();
      }
    }
  }
  alarm.SetAlarmNumber(1);
}

// A volume read back from the file is held inside the ladder the keys
// step through (2..15), as it is shown and heard: a file written elsewhere
// never rings an alarm at the loudest level nor draws a level past 12.
TEST_F(AlarmTest, SavedVolumesOutOfRangeAreHeldInsideTheLadder) {
  const struct {
    const char* saved;
    int used;
  } cases[] = {{"200", 15}, {"16", 15}, {"256", 15}, {"1", 2}, {"-4", 2}, {"9", 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    bench.sandbox.Write("/root/data/sav/BrisvalAlarms.ini",
                        std::string("[Alarm1]\nHour=07\nMinute=05\nVolume=") + c.saved + "\n");
    Open();
    EXPECT_EQ(alarm.volume, c.used);
    Choose(3);
    ASSERT_EQ(alarm.step, TBrisvalKernelAlarm::kStepVolume);
    EXPECT_EQ(bench.play.GetVolume(), c.used);  // the preview is heard at it
    // Left cancels the volume step before the next round.
    alarm.OnKeyLeft(0, 0);
    alarm.AfterLeave();
  }
}

TEST_F(AlarmTest, VolumeLadderSkipsSevenAndStaysInTwoToFifteen) {
  // The ladder skips 7, so 6 steps up to 8. ShownVolume maps its 13 values onto 0..12: 2 gives 0,
  // 8 gives 5 and 15 gives 12.
  EXPECT_EQ(TBrisvalKernelAlarm::VolumeUp(6), 8);
  EXPECT_EQ(TBrisvalKernelAlarm::VolumeDown(8), 6);
  EXPECT_EQ(TBrisvalKernelAlarm::VolumeDown(2), 2);
  EXPECT_EQ(TBrisvalKernelAlarm::VolumeUp(15), 15);
  EXPECT_EQ(TBrisvalKernelAlarm::ShownVolume(2), 0);
  EXPECT_EQ(TBrisvalKernelAlarm::ShownVolume(8), 5);
  EXPECT_EQ(TBrisvalKernelAlarm::ShownVolume(15), 12);
}

TEST_F(AlarmTest, VolumePreviewRestoresTheUserVolumeAndValidatingWithRightGoesToActivation) {
  bench.play.SetVolume(3);
  Open();
  Choose(3);
  ASSERT_EQ(alarm.step, TBrisvalKernelAlarm::kStepVolume);
  EXPECT_TRUE(bench.tool.volumeTarget);
  EXPECT_EQ(bench.play.GetVolume(), 5);  // the alarm's volume is heard
  // Two ups take the alarm volume from 5 to 6 to 8. Right then writes 8, puts the user's 3 back,
  // sets the tool's volume target off and moves on.
  alarm.OnVolumeUp(0, 0);
  alarm.OnVolumeUp(0, 0);
  EXPECT_EQ(alarm.volume, 8);
  alarm.OnKeyRight(0, 0);
  EXPECT_EQ(bench.play.GetVolume(), 3);
  EXPECT_FALSE(bench.tool.volumeTarget);
  EXPECT_EQ(Key("Alarm1", "Volume"), "8");
  EXPECT_EQ(alarm.step, TBrisvalKernelAlarm::kStepActivation);

  // Cancelled: the file keeps its volume.
  Open();
  Choose(3);
  // Down takes 8 to 6 only while the step is open; Left drops it, so both the field and the file
  // keep 8.
  alarm.OnVolumeDown(0, 0);
  alarm.OnKeyLeft(0, 0);
  EXPECT_EQ(Key("Alarm1", "Volume"), "8");
  EXPECT_EQ(alarm.volume, 8);
  EXPECT_EQ(bench.play.GetVolume(), 3);
}

TEST_F(AlarmTest, ChosenSourceIsSavedAndTheVolumeStepOpensAfterThePauseWithoutBlocking) {
  Open();
  Choose(2);
  ASSERT_EQ(alarm.child, static_cast<TBrisvalKernelButton*>(alarm.browser));
  // A beep's Title is not stored: the file gets Type beep and an empty Title.
  Item beep;
  beep.Kind = Item::kKindBeep;
  beep.BeepPath = "/file";
  beep.Title = "ignored";
  const int64_t before = bench.clock.MonotonicUs();
  alarm.OnItemSelected(alarm.browser, &beep);
  EXPECT_EQ(bench.clock.MonotonicUs(), before);  // nothing waited
  EXPECT_EQ(alarm.child, nullptr);
  EXPECT_EQ(Key("Alarm1", "Type"), "beep");
  EXPECT_EQ(Key("Alarm1", "Title"), "");
  EXPECT_TRUE(bench.tool.Called("UpdateStandbyAlarms"));
  alarm.OnKeyDown(0, 0);  // keys wait for the pause
  Pass();
  EXPECT_EQ(alarm.step, TBrisvalKernelAlarm::kStepSource);
  // Advancing the clock by 2000000 µs passes the pause. The next Pass then opens the volume step,
  // while the Down pressed during the pause moved nothing.
  bench.clock.Advance(2000000);
  Pass();
  EXPECT_EQ(alarm.step, TBrisvalKernelAlarm::kStepVolume);
  alarm.OnKeyLeft(0, 0);

  // A station from the service.
  Open();
  Choose(2);
  Item station;
  station.Kind = Item::kKindStation;
  station.MenuID = 4711;
  station.Title = "Jazz Radio";
  // A station stores its MenuID under Radio and keeps its Title, unlike a beep.
  alarm.OnItemSelected(alarm.browser, &station);
  EXPECT_EQ(Key("Alarm1", "Type"), "radio");
  EXPECT_EQ(Key("Alarm1", "Radio"), "4711");
  EXPECT_EQ(Key("Alarm1", "Title"), "Jazz Radio");
}

TEST_F(AlarmTest, MenuClosesItselfTwentySecondsAfterTheLastMove) {
  // Each key restarts the 20 s count. The Down at 15 s moves the limit to 35 s, so nothing is
  // reported at 30 s and exactly one finished report arrives at 35 s.
  Open();
  bench.clock.Advance(15000000);
  alarm.OnKeyDown(0, 0);
  bench.clock.Advance(15000000);
  Pass();
  EXPECT_TRUE(bench.owner.reports.empty());
  bench.clock.Advance(5000000);
  Pass();
  ASSERT_EQ(bench.owner.reports.size(), 1u);
  EXPECT_EQ(bench.owner.reports[0].what, "finished");
}

TEST_F(AlarmTest, ActivationIsStored) {
  Open();
  Choose(4);
  EXPECT_EQ(alarm.GetSelectedListValue(), 0);  // inactive: NO selected
  // Up moves off the NO row (value 0). Select stores true only in [Alarm1], and [Alarm2] stays
  // false.
  alarm.OnKeyUp(0, 0);
  alarm.OnKeySelect(0, 0);
  EXPECT_EQ(Key("Alarm1", "Activate"), "true");
  EXPECT_EQ(Key("Alarm2", "Activate"), "false");
}

}  // namespace
