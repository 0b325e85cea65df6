/*
 * Checks the language screen against a sandboxed two-language table. The screen's constructor
 * restores a stored choice, or falls back to the set-up file's language. Picking a row switches
 * the shared TBVLanguage, tells the other programs through the tool and writes the choice file. A
 * restart is imitated by loading a new TBVLanguage from the same table file and building a second
 * screen over it.
 */
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "framework/service/TBVLanguage.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/settings/TBrisvalKernelLanguage.h"

namespace {

class LanguageTest : public ::testing::Test {
 protected:
  LanguageTest() {
    // The table lists EN then FR, so row 0 is English and row 1 French. Each language section also
    // carries the time format key that the screen passes on.
    bench.sandbox.Write(
        "/root/data/conf/BrisvalLanguage.ini",
        "[Languages]\nCount=2\n0=EN\n1=FR\n"
        "[EN]\nEN=English\nFR=French\nKERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT=12\n"
        "[FR]\nEN=Anglais\nFR=Francais\nKERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT=24\n");
    // The fixture owns this object and deletes it in its destructor. Screens only borrow the
    // pointer.
    languages = new TBVLanguage(TMAString("/root/data/conf/BrisvalLanguage.ini"));
  }
  ~LanguageTest() override { delete languages; }
  // Reads the stored choice from the screen's own choice file, section and key both "Language", so
  // tests check what was written rather than the screen's memory.
  std::string Choice() {
    TMAIniFile file(TBrisvalKernelLanguage::kChoiceFile, true);
    return file.ReadString("Language", "Language").GetString();
  }

  SettingsBench bench;
  TBVLanguage* languages = nullptr;
};

TEST_F(LanguageTest, ChoiceIsStoredAndRestoredAtTheNextStart) {
  {
    // This screen is built inside a block so that it is gone before the restart below.
    TBrisvalKernelLanguage screen(&bench.display.client, &bench.tool, languages);
    EXPECT_EQ(bench.tool.Count("SetLanguage"), 0);  // nothing stored yet
    screen.Enter(0);
    screen.Draw();
    EXPECT_EQ(screen.GetSelectedListValue(), 0);
    // Down moves the selection from English to French, and Right confirms it.
    screen.OnKeyDown(0, 0);
    screen.OnKeyRight(0, 0);
    EXPECT_STREQ(languages->current.GetString(), "FR");
    EXPECT_EQ(screen.chosen, 1);
    EXPECT_TRUE(bench.tool.Called("SetLanguage FR"));
    // The tool records the time format by its key name, not as the 12 or 24 from the table.
    EXPECT_TRUE(bench.tool.Called("TimeFormat <KERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT>"));
    EXPECT_EQ(Choice(), "FR");
  }
  // A restart.
  TBVLanguage fresh(TMAString("/root/data/conf/BrisvalLanguage.ini"));
  // Clearing the recorded calls makes the next check prove that the new screen's constructor sent
  // the stored language again by itself.
  bench.tool.calls.clear();
  TBrisvalKernelLanguage screen(&bench.display.client, &bench.tool, &fresh);
  EXPECT_STREQ(fresh.current.GetString(), "FR");
  EXPECT_TRUE(bench.tool.Called("SetLanguage FR"));
  screen.Draw();
  // The restored choice is preselected: FR is row 1.
  EXPECT_EQ(screen.GetSelectedListValue(), 1);
}

TEST_F(LanguageTest, WithoutAChoiceTheSetupLanguageIsTakenAndSaved) {
  // Only the set-up file exists here and there is no choice file, so the constructor takes the
  // set-up language and saves it as the choice.
  bench.sandbox.Write("/root/data/sav/BrisvalSetup.ini", "[Kernel]\nLanguage=FR\n");
  TBrisvalKernelLanguage screen(&bench.display.client, &bench.tool, languages);
  EXPECT_STREQ(languages->current.GetString(), "FR");
  EXPECT_EQ(Choice(), "FR");
  // Once a choice exists the set-up no longer counts.
  bench.sandbox.Write("/root/data/sav/BrisvalLanguage.ini", "[Language]\nLanguage=EN\n");
  // The choice file now says EN while the set-up file still says FR.
  TBVLanguage fresh(TMAString("/root/data/conf/BrisvalLanguage.ini"));
  TBrisvalKernelLanguage again(&bench.display.client, &bench.tool, &fresh);
  EXPECT_STREQ(fresh.current.GetString(), "EN");
}

// A stored name the table does not offer (from the set-up file, or a choice
// file written elsewhere) would leave every text of every program empty: the
// table's first language stays, and the other programs are told nothing.
TEST_F(LanguageTest, ANameTheTableDoesNotOfferLeavesTheFirstLanguage) {
  // Two stored names outside the table, one of them carrying a control byte, go through the same
  // checks.
  for (const char* stored : {"[Language]\nLanguage=DE\n", "[Language]\nLanguage=E\x1B[2J\n"}) {
    SCOPED_TRACE(stored);
    bench.sandbox.Write("/root/data/sav/BrisvalLanguage.ini", stored);
    TBVLanguage fresh(TMAString("/root/data/conf/BrisvalLanguage.ini"));
    bench.tool.calls.clear();
    TBrisvalKernelLanguage screen(&bench.display.client, &bench.tool, &fresh);
    EXPECT_STREQ(fresh.current.GetString(), "EN");
    // No SetLanguage call is made at all, so the other programs keep what they had.
    EXPECT_EQ(bench.tool.Count("SetLanguage"), 0);
    // Translation still works because EN, the table's first language, stays current.
    EXPECT_STREQ(fresh.Translate(TMAString("FR")).GetString(), "French");
  }
}

}  // namespace
