// The first-use wizard: its page order, its state file and the way out
// without the radio service.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "framework/service/TBVLanguage.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/settings/TBrisvalKernelConfigHour.h"
#include "kernel/settings/TBrisvalKernelLanguage.h"
#include "kernel/settings/TBrisvalKernelLocalization.h"
#include "kernel/settings/TBrisvalKernelWifi.h"
#include "kernel/settings/TBrisvalKernelWizard.h"

namespace {

// Reads the state file when told, so that the order of saving and telling shows.
class StateSpy : public TBrisvalKernelButtonListener {
 public:
  void OnButtonFinished(TBrisvalKernelButton*) override {
    TMAIniFile state(TBrisvalKernelWizard::kStateFile, true);
    told.push_back(state.ReadInt("Wizard", "IsConfigurated"));
  }
  void OnButtonNext(TBrisvalKernelButton*) override {}
  // One entry per OnButtonFinished call, in call order. An empty list means the wizard has not
  // ended.
  std::vector<int> told;
};

class WizardTest : public ::testing::Test {
 protected:
  WizardTest() {
    // A one-language table is enough here, since these tests only need the language screen to be
    // constructible.
    bench.sandbox.Write("/root/data/conf/BrisvalLanguage.ini",
                        "[Languages]\nCount=1\n0=EN\n[EN]\nEN=English\n");
    // Pointing the wizard's listener at the spy is what makes its completion reports visible.
    wizard.listener = &spy;
  }
  // A sub-screen finishes with or without its result.
  void Finish(TBrisvalKernelButton* screen) { wizard.OnButtonFinished(screen); }

  SettingsBench bench;
  TBVLanguage languages{TMAString("/root/data/conf/BrisvalLanguage.ini")};
  TBrisvalKernelLanguage language{&bench.display.client, &bench.tool, &languages};
  TBrisvalKernelWifi wifi{&bench.display.client, &bench.tool, &bench.cache, &languages,
                          bench.clock};
  TBrisvalKernelConfigHour configHour{&bench.display.client, &bench.tool};
  TBrisvalKernelLocalization localization{&bench.display.client, &bench.tool, &bench.cache};
  // Members are built in declaration order, so the languages object exists before the screens that
  // take its address, and all four sub-screens exist before the wizard that receives them.
  TBrisvalKernelWizard wizard{&bench.display.client, &bench.tool, &wifi,
                              &configHour,           &language,   &localization};
  StateSpy spy;
};

TEST_F(WizardTest, MissingStateFileIsCreatedAndPageOneShown) {
  wizard.Enter(0);
  // Enter writes a state file with IsConfigurated=0 when none exists, and makes the wizard the
  // listener of the language and localization screens.
  EXPECT_EQ(bench.sandbox.Read("/root/data/sav/BrisvalWizard.ini").find("IsConfigurated=0") !=
                std::string::npos,
            true);
  EXPECT_EQ(language.listener, &wizard);
  EXPECT_EQ(localization.listener, &wizard);
  wizard.Draw();
  EXPECT_EQ(wizard.step, 0);
  // shown is 1 once a wizard page has been drawn. The next test sees 0 when the wizard ends
  // without drawing.
  EXPECT_EQ(wizard.shown, 1);
  EXPECT_TRUE(spy.told.empty());
  // Keys without a meaning on the wizard's own pages change nothing.
  wizard.OnKeyUp(0, 0);
  wizard.OnKeyHome(0, 0);
  wizard.OnKeyPreset(1, 0, 0);
  wizard.OnKeyLeft(0, 0);
  EXPECT_EQ(wizard.step, 0);
}

TEST_F(WizardTest, ConfiguredDeviceEndsAtOnce) {
  // With IsConfigurated=1, the spy has been told once by the end of Draw, and no bytes reach the
  // display after Enter.
  bench.sandbox.Write("/root/data/sav/BrisvalWizard.ini", "[Wizard]\nIsConfigurated=1\n");
  wizard.Enter(0);
  bench.display.Drain();
  wizard.Draw();
  EXPECT_EQ(spy.told, std::vector<int>{1});
  EXPECT_EQ(wizard.shown, 0);
  EXPECT_TRUE(bench.display.Drain().empty());
}

TEST_F(WizardTest, PagesFollowTheSubScreensResults) {
  wizard.Enter(0);
  wizard.Draw();
  // Each row: what is done, then the step the wizard is in afterwards.
  struct Row {
    const char* what;
    std::function<void()> act;
    int step;
  } rows[] = {
      {"open language", [&] { wizard.OnKeyRight(0, 0); }, 5},
      {"language left without choice", [&] { Finish(&language); }, 0},
      {"open language again", [&] { wizard.OnKeySelect(0, 0); }, 5},
      {"language chosen",
       [&] {
         // Setting chosen before Finish is what makes the wizard move on. Without it, the wizard
         // returned to step 0 in the row above.
         language.chosen = 1;
         Finish(&language);
       },
       2},
      {"back to page 1", [&] { wizard.OnKeyLeft(0, 0); }, 0},
      {"forward again",
       [&] {
         wizard.OnKeyRight(0, 0);
         language.chosen = 1;
         Finish(&language);
       },
       2},
      {"Wi-Fi list left",
       [&] {
         wizard.step = 1;  // the Wi-Fi screen is open
         // With neither flag set, leaving Wi-Fi returns to step 2, the page that leads to it.
         wifi.connectSucceeded = 0;
         wifi.disconnectedMode = 0;
         Finish(&wifi);
       },
       2},
      {"continue without network",
       [&] {
         wizard.step = 1;
         // disconnectedMode alone moves the wizard on to step 4.
         wifi.disconnectedMode = 1;
         Finish(&wifi);
       },
       4},
      {"open time zone", [&] { wizard.OnKeyRight(0, 0); }, 3},
      {"time zone left", [&] { Finish(&configHour); }, 4},
      {"time zone applied",
       [&] {
         wizard.OnKeyRight(0, 0);
         // zoneApplied decides between going back to step 4 and moving on to step 6.
         configHour.zoneApplied = 1;
         Finish(&configHour);
       },
       6},
      {"open localisation", [&] { wizard.OnKeyRight(0, 0); }, 7},
      {"localisation failed", [&] { Finish(&localization); }, 6},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.act();
    EXPECT_EQ(wizard.step, row.step);
    // A child exists exactly when the step is odd, in every row.
    EXPECT_EQ(wizard.child != nullptr, row.step % 2 == 1);
  }
  EXPECT_EQ(wifi.disconnectedMode, 0);  // withdrawn before the time zone
  EXPECT_TRUE(spy.told.empty());
}

TEST_F(WizardTest, LastStepEndsWithOrWithoutTheService) {
  struct Case {
    const char* what;
    bool localized;
  } cases[] = {{"localised", true}, {"service unreachable: later", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bench.sandbox.Write("/root/data/sav/BrisvalWizard.ini", "[Wizard]\nIsConfigurated=0\n");
    spy.told.clear();
    // Cleared along with the state file and the spy, so both cases start alike.
    wizard.localizeLater = 0;
    wizard.Enter(0);
    // ShowStepFour goes straight to the page whose Right opens localization (step 7).
    wizard.ShowStepFour();
    wizard.OnKeyRight(0, 0);
    ASSERT_EQ(wizard.step, 7);
    localization.localized = c.localized ? 1 : 0;
    Finish(&localization);
    // Without localization, the wizard falls back to step 6 and waits. Select there chooses
    // "later" and ends the wizard.
    if (!c.localized) {
      EXPECT_TRUE(spy.told.empty());
      EXPECT_EQ(wizard.step, 6);
      wizard.OnKeySelect(0, 0);  // "later"
    }
    EXPECT_EQ(spy.told, std::vector<int>{1});  // saved before the main object is told
    EXPECT_EQ(wizard.configured, 1);
  }
}

}  // namespace
