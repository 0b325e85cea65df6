/*
 * Checks the factory reset page and the identity page against a sandbox file system. The reset
 * fixture fills the saved folder with three files and puts a factory set-up file beside them.
 * Answering NO, or leaving with Left, must keep the saved folder as it was. Answering YES must
 * delete everything but the set-up, write a marker and reboot only after the bench clock has
 * advanced and HandleFds has been polled. The identity test checks that the version and MAC texts
 * are drawn, and that control bytes from the version file reach the display replaced.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/settings/TBrisvalKernelID.h"
#include "kernel/settings/TBrisvalKernelReset.h"

namespace {

// Names starting with a dot are skipped, so "." and ".." never count. A missing folder yields an
// empty set.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

class ResetTest : public ::testing::Test {
 protected:
  ResetTest() {
    bench.sandbox.Write("/root/data/sav/BrisvalSetup.ini", "[Kernel]\nLanguage=FR\n");
    bench.sandbox.Write("/root/data/sav/BrisvalAlarms.ini", "[Alarm1]\nHour=07\n");
    bench.sandbox.Write("/root/data/sav/BrisvalWifi.ini", "[Wifi]\nKey=secret\n");
    bench.sandbox.Write("/root/data/conf/BrisvalSetup.ini", "[Cache]\nfactory\n");
    reset.listener = &bench.owner;
  }
  // Runs one HandleFds pass with an empty descriptor set, so no descriptor is ever ready.
  void Pass() {
    fd_set none;
    FD_ZERO(&none);
    reset.HandleFds(none);
  }

  SettingsBench bench;
  // The page takes the bench clock, which Advance later moves forward to make the reboot due.
  TBrisvalKernelReset reset{&bench.display.client, &bench.tool, bench.clock};
};

TEST_F(ResetTest, NoAndLeftLeaveEveryFileAlone) {
  const std::set<std::string> before = Files(bench.sandbox.Path("/root/data/sav"));
  reset.Draw();
  EXPECT_EQ(reset.GetSelectedListValue(), 1);  // YES first
  // Down moves to NO, Right confirms it, then Left leaves the page. The owner gets two reports
  // over these steps.
  reset.OnKeyDown(0, 0);
  reset.OnKeyRight(0, 0);
  reset.OnKeyLeft(0, 0);
  EXPECT_EQ(bench.owner.reports.size(), 2u);
  EXPECT_EQ(Files(bench.sandbox.Path("/root/data/sav")), before);
}

TEST_F(ResetTest, YesKeepsTheSetupLeavesAMarkerAndRebootsLaterWithoutTouchingTheFactoryFiles) {
  reset.Draw();
  // Select on the preselected YES starts the reset at once.
  reset.OnKeySelect(0, 0);
  EXPECT_EQ(Files(bench.sandbox.Path("/root/data/sav")),
            (std::set<std::string>{"BrisvalSetup.ini", "BrisvalReset.ini"}));
  EXPECT_EQ(bench.sandbox.Read("/root/data/sav/BrisvalSetup.ini"), "[Kernel]\nLanguage=FR\n");
  EXPECT_EQ(bench.sandbox.Read("/root/data/sav/BrisvalReset.ini"), "1");
  // The factory copy under conf is untouched; only the sav folder is cleared.
  EXPECT_EQ(bench.sandbox.Read("/root/data/conf/BrisvalSetup.ini"), "[Cache]\nfactory\n");
  EXPECT_TRUE(bench.tool.Called("ShowPopup 4 3 <KERNEL_CONFIGURATION_RESET_WAIT>"));

  // Before the clock moves, no reboot command is written.
  Pass();
  EXPECT_FALSE(bench.sandbox.Exists("/var/commands.log"));
  // After the clock advances by 3000000, two passes are given before the reboot command is
  // checked.
  bench.clock.Advance(3000000);
  Pass();
  Pass();
  EXPECT_EQ(bench.sandbox.Read("/var/commands.log"), "reboot\n");
  EXPECT_TRUE(bench.tool.Called("ShowPopup 4 3 <KERNEL_CONFIGURATION_RESET_RESTART>"));
}

TEST(IdentityPage, ShowsVersionAndMac) {
  SettingsBench bench;
  // The MAC file carries extra text after the address. Only its first 17 characters, the address
  // itself, are expected on screen.
  bench.sandbox.Write("/etc/wifi.macaddress", "02:42:56:00:00:01trailing");
  bench.sandbox.Write("/root/data/conf/BrisvalVersion.ini",
                      "[Version]\nProduct=Brisval\nVersion=2.12.0\nCountry=EN\n");
  TBrisvalKernelID id(&bench.display.client, &bench.tool);
  id.Draw();
  const std::vector<std::string> trace = bench.display.Trace();
  // The version line joins the three keys as "Product Version-Country".
  EXPECT_NE(std::find(trace.begin(), trace.end(), "0f a2 b1 'Brisval 2.12.0-EN'"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "0f a2 b2 '02:42:56:00:00:01'"), trace.end());
  // The version file's texts are outside texts: shown without a control byte.
  {
    // The writer lives only in this block, so it is destroyed before the page draws again.
    TMAIniFile version("/root/data/conf/BrisvalVersion.ini", false);
    // Each control byte, including the newline below, is expected to come out as '?' while the
    // printable characters around it stay.
    version.WriteString("Version", "Product", "Bris\x1b[2Jval\x7f");
    version.WriteString("Version", "Country", "E\nN");
  }
  id.Draw();
  const std::vector<uint8_t> sent = bench.display.Drain();
  EXPECT_NE(std::string(sent.begin(), sent.end()).find("Bris?[2Jval? 2.12.0-E?N"),
            std::string::npos);
}

}  // namespace
