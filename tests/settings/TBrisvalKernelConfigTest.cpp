/*
 * Tests the configuration menu, which builds its own scrolling, screen, low screen, identity,
 * diagnostic and reset screens and is handed the two alarms and the time, zone, Wi-Fi, language,
 * update and localization screens from the fixture. Each handed-in screen is a Spy, which counts
 * AfterLeave calls so the tests can tell which children the menu leaves itself when they report
 * finished or next. Open enters the menu, moves down to a row and opens it with Right. The tests
 * then send a child's report back and check the menu's child pointer, the tool's calls and whether
 * playback is paused.
 */
#include <gtest/gtest.h>

#include <string>

#include "SettingsTestSupport.h"
#include "framework/service/TBVLanguage.h"
#include "kernel/TBrisvalKernelUpdate.h"
#include "kernel/settings/TBrisvalKernelAlarm.h"
#include "kernel/settings/TBrisvalKernelConfig.h"
#include "kernel/settings/TBrisvalKernelConfigHour.h"
#include "kernel/settings/TBrisvalKernelConfigTime.h"
#include "kernel/settings/TBrisvalKernelDiagnostic.h"
#include "kernel/settings/TBrisvalKernelID.h"
#include "kernel/settings/TBrisvalKernelLanguage.h"
#include "kernel/settings/TBrisvalKernelLocalization.h"
#include "kernel/settings/TBrisvalKernelReset.h"
#include "kernel/settings/TBrisvalKernelScreen.h"
#include "kernel/settings/TBrisvalKernelScrolling.h"
#include "kernel/settings/TBrisvalKernelWifi.h"

namespace {

// A borrowed child that counts the menu's AfterLeave calls.
template <typename T>
class Spy : public T {
 public:
  using T::T;
  // Counts the call, then forwards it so the screen still does its own leaving.
  void AfterLeave() override {
    afterLeaves++;
    T::AfterLeave();
  }
  int afterLeaves = 0;
};

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    // A one-language file is written before TBVLanguage reads it; both the language screen and the
    // Wi-Fi screen are built with it.
    bench.sandbox.Write("/root/data/conf/BrisvalLanguage.ini",
                        "[Languages]\nCount=1\n0=EN\n[EN]\nEN=English\n");
    language = new TBVLanguage("/root/data/conf/BrisvalLanguage.ini");
    TMAEntClient* d = &bench.display.client;
    SettingsTool* t = &bench.tool;
    alarm1 = new Spy<TBrisvalKernelAlarm>(d, t, &bench.cache, nullptr, &bench.play, bench.clock);
    alarm2 = new Spy<TBrisvalKernelAlarm>(d, t, &bench.cache, nullptr, &bench.play, bench.clock);
    alarm1->number = 1;
    alarm2->number = 2;
    time = new Spy<TBrisvalKernelConfigTime>(d, t, bench.clock);
    zone = new Spy<TBrisvalKernelConfigHour>(d, t);
    languageScreen = new Spy<TBrisvalKernelLanguage>(d, t, language);
    wifi = new Spy<TBrisvalKernelWifi>(d, t, &bench.cache, language, bench.clock);
    update = new Spy<TBrisvalKernelUpdate>(d, &updateLink.client, t);
    localization = new Spy<TBrisvalKernelLocalization>(d, t, &bench.cache);
    // The menu takes every handed-in screen and adds its own children, which the tests reach as
    // config->scrolling, config->screen and so on.
    config =
        new TBrisvalKernelConfig(d, update, t, &bench.cache, wifi, zone, languageScreen,
                                 &bench.play, alarm1, alarm2, time, localization, bench.clock);
  }
  ~ConfigTest() override {
    // The menu goes first, since it holds pointers to every other screen. The language object goes
    // last, because Wi-Fi and the language screen were built with it.
    delete config;
    delete localization;
    delete alarm1;
    delete alarm2;
    delete time;
    delete zone;
    delete languageScreen;
    delete wifi;
    delete update;
    delete language;
  }

  // entry is a row index counted from the top after Enter: Open(0) opens the first alarm, and
  // Open(12) opens the diagnostic.
  void Open(int entry) {
    bench.display.Drain();
    bench.audio.Drain();
    config->Enter(0);
    for (int i = 0; i < entry; i++) config->OnKeyDown(0, 0);
    config->OnKeyRight(0, 0);
    // The Wi-Fi screen and the diagnostic draw many pages when they open:
    // a display link nobody reads would fill up.
    bench.display.Drain();
  }

  SettingsBench bench;
  KernelLinkPair updateLink;
  TBVLanguage* language;
  Spy<TBrisvalKernelAlarm>* alarm1;
  Spy<TBrisvalKernelAlarm>* alarm2;
  Spy<TBrisvalKernelConfigTime>* time;
  Spy<TBrisvalKernelConfigHour>* zone;
  Spy<TBrisvalKernelLanguage>* languageScreen;
  Spy<TBrisvalKernelWifi>* wifi;
  Spy<TBrisvalKernelUpdate>* update;
  Spy<TBrisvalKernelLocalization>* localization;
  TBrisvalKernelConfig* config;
};

TEST_F(ConfigTest, EntriesOpenTheirChildAndClosingCallsAfterLeaveAsEachChildNeeds) {
  struct Row {
    const char* key;
    TBrisvalKernelButton* child;
    int* afterLeaves;  // null for the menu's own children
    bool onFinished, onNext;
  };
  const Row rows[] = {
      {"KERNEL_CONFIGURATION_ALARM1", alarm1, &alarm1->afterLeaves, true, true},
      {"KERNEL_CONFIGURATION_ALARM2", alarm2, &alarm2->afterLeaves, true, true},
      {"KERNEL_CONFIGURATION_TIME", time, &time->afterLeaves, false, false},
      {"KERNEL_CONFIGURATION_HOUR", zone, &zone->afterLeaves, false, false},
      {"KERNEL_CONFIGURATION_WIFI", wifi, &wifi->afterLeaves, false, false},
      {"KERNEL_CONFIGURATION_LANGUAGE", languageScreen, &languageScreen->afterLeaves, false, false},
      {"KERNEL_CONFIGURATION_LOCALIZATION_TITLE", localization, &localization->afterLeaves, false,
       true},
      {"KERNEL_CONFIGURATION_UPDATE", update, &update->afterLeaves, false, false},
      {"KERNEL_CONFIGURATION_SCROLLING_TITLE", config->scrolling, nullptr, false, true},
      {"KERNEL_CONFIGURATION_SCREEN", config->screen, nullptr, false, true},
      {"KERNEL_CONFIGURATION_SCREEN_LOW", config->screenLow, nullptr, false, true},
      {"KERNEL_CONFIGURATION_SERIAL", config->identity, nullptr, true, true},
      {"KERNEL_CONFIGURATION_DIAGNOSTIC_TITLE", config->diagnostic, nullptr, true, true},
      {"KERNEL_CONFIGURATION_RESET_TITLE", config->reset, nullptr, true, true},
  };
  // The table must have one row per menu entry, in the menu's order, because row i is opened with
  // Open(i).
  ASSERT_EQ(sizeof rows / sizeof rows[0], size_t(TBrisvalKernelConfig::kEntryCount));

  // The list shows a window of four rows: each entry is seen selected.
  config->Enter(0);
  config->Draw();
  for (const Row& row : rows) {
    // A row counts as drawn selected when its bracketed key appears on a trace line with the
    // prefix checked below.
    const std::string text = std::string("'<") + row.key + ">'";
    bool selected = false;
    for (const std::string& line : bench.display.Trace())
      selected |= line.compare(0, 6, "13 a1 ") == 0 && line.find(text) != std::string::npos;
    EXPECT_TRUE(selected) << row.key;
    config->OnKeyDown(0, 0);
  }

  for (int i = 0; i < TBrisvalKernelConfig::kEntryCount; i++) {
    const Row& row = rows[i];
    Open(i);
    ASSERT_EQ(config->child, row.child) << row.key;
    // Counts are taken just before each report, so only the AfterLeave calls that report causes
    // are checked. The menu leaves the alarms itself on both reports and localization only on
    // next. It never leaves the time, zone, Wi-Fi, language and update screens.
    const int before = row.afterLeaves ? *row.afterLeaves : 0;
    config->OnButtonFinished(row.child);
    EXPECT_EQ(config->child, nullptr) << row.key;
    if (row.afterLeaves) {
      EXPECT_EQ(*row.afterLeaves - before, row.onFinished ? 1 : 0) << row.key;
    }

    Open(i);
    // With the log cleared, a ShowBrowser entry can only come from this next report.
    bench.tool.calls.clear();
    const int beforeNext = row.afterLeaves ? *row.afterLeaves : 0;
    config->OnButtonNext(row.child);
    EXPECT_EQ(config->child, nullptr) << row.key;
    EXPECT_TRUE(bench.tool.Called("ShowBrowser")) << row.key;
    if (row.afterLeaves) {
      EXPECT_EQ(*row.afterLeaves - beforeNext, row.onNext ? 1 : 0) << row.key;
    }
  }
}

TEST_F(ConfigTest, ReportsFromAChildThatIsNotOpenAreIgnored) {
  Open(0);
  // A report naming alarm2 while alarm1 is open leaves alarm1 as the child. A next report still
  // moves to the browser.
  config->OnButtonFinished(alarm2);
  EXPECT_EQ(config->child, alarm1);
  bench.tool.calls.clear();
  config->OnButtonNext(alarm2);
  // Only the move to the browser happens.
  EXPECT_EQ(config->child, alarm1);
  EXPECT_TRUE(bench.tool.Called("ShowBrowser"));
}

TEST_F(ConfigTest, NetworkScreensPauseAPlayingStreamAndResumeItWhenClosed) {
  // A file plays.
  ASSERT_TRUE(bench.play.PlayFile(TMAString("Song"), TMAString("/a.mp3"), false, false));
  // In the table these are rows 4, 7 and 12. The diagnostic is closed with a next report and the
  // others with finished, and either way the paused file resumes and pausedPlayback returns to 0.
  for (int entry : {4, 7, 12}) {  // Wi-Fi, update, diagnostic
    Open(entry);
    EXPECT_TRUE(bench.play.IsPaused()) << entry;
    EXPECT_EQ(config->pausedPlayback, 1) << entry;
    if (entry == 12)
      config->OnButtonNext(config->child);
    else
      config->OnButtonFinished(config->child);
    EXPECT_FALSE(bench.play.IsPaused()) << entry;
    EXPECT_EQ(config->pausedPlayback, 0) << entry;
  }
  // Already paused by the user: nothing is resumed.
  bench.play.TogglePause();
  ASSERT_TRUE(bench.play.IsPaused());
  // pausedPlayback stays 0 when the user had already paused, so closing the update screen leaves
  // playback paused.
  Open(7);
  EXPECT_EQ(config->pausedPlayback, 0);
  config->OnButtonFinished(update);
  EXPECT_TRUE(bench.play.IsPaused());
  // Other screens leave playback alone.
  bench.play.TogglePause();
  ASSERT_FALSE(bench.play.IsPaused());
  Open(0);
  EXPECT_FALSE(bench.play.IsPaused());
}

TEST_F(ConfigTest, LanguageEntryIsSelectedWhenTheListComesBackAfterTheLanguageScreen) {
  Open(5);
  config->OnButtonFinished(languageScreen);
  // The list values are the children's addresses, so the expected selection is the language
  // screen's pointer.
  EXPECT_EQ(config->GetSelectedListValue(),
            reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(languageScreen)));
  // Another child: the selection stays where it was.
  Open(2);
  config->OnButtonFinished(time);
  EXPECT_EQ(config->GetSelectedListValue(),
            reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(time)));
}

TEST_F(ConfigTest, KeysOnTheListItself) {
  config->Enter(0);
  config->OnKeyUp(0, 0);  // wraps to the last entry
  EXPECT_EQ(config->GetSelectedListValue(),
            reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(config->reset)));
  // Left and Home each hand over to the browser, giving two ShowBrowser calls. A preset key is
  // passed to the tool with its number.
  config->OnKeyLeft(0, 0);
  config->OnKeyHome(0, 0);
  EXPECT_EQ(bench.tool.Count("ShowBrowser"), 2);
  config->OnKeyPreset(3, 0, 0);
  EXPECT_TRUE(bench.tool.Called("OnPresetKey 3"));
}

}  // namespace
