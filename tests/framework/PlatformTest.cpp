#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FakeClock.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformShell.h"
#include "platform/PlatformStart.h"
#include "platform/SystemClock.h"
#include "tests/support/TestSandbox.h"

namespace {

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
}

// A fresh sandbox root with var/ and fakebin/ for the test's duration.
class Sandbox : public testing::Test {
 protected:
  void SetUp() override { box.MakeFolders({"/var", "/fakebin"}); }
  TestSandbox box{"brisval-platform"};
  // root binds to box.Root() and is declared after box, because members are initialized in
  // declaration order.
  const std::string& root = box.Root();
};

using PlatformPathTest = Sandbox;
using SystemClockTest = Sandbox;
using PlatformShellTest = Sandbox;
using PlatformStartTest = Sandbox;

}  // namespace

TEST_F(PlatformPathTest, AbsolutePathsMapUnderTheRootRelativeOnesStay) {
  EXPECT_EQ(root + "/etc/wifi.macaddress", PlatformPath("/etc/wifi.macaddress"));
  EXPECT_EQ("../data/conf/BrisvalSetup.ini", PlatformPath("../data/conf/BrisvalSetup.ini"));
  // Dot and dot-dot parts are resolved, but .. never climbs above the root; doubled slashes
  // collapse, and a trailing slash is kept.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/mnt/../../../etc/passwd", "/etc/passwd"},
      {"/./dev//sound/dsp", "/dev/sound/dsp"},
      {"/..", "/"},
      {"/mnt/", "/mnt/"},
  };
  for (const auto& c : cases) EXPECT_EQ(root + c.out, PlatformPath(c.in)) << c.in;
  // A root given with trailing slashes still maps with a single slash between the root and the
  // path.
  setenv("BRISVAL_ROOT", (root + "//").c_str(), 1);
  EXPECT_EQ(root + "/dev/BrisvalDriverLCD", PlatformPath("/dev/BrisvalDriverLCD"));
}

TEST_F(SystemClockTest, SettingTheClockStoresAnOffsetThatEveryReaderApplies) {
  SystemClock setter;
  SystemClock other;
  const time_t machine = time(nullptr);
  // A one-second margin allows for the clock ticking between the two reads.
  EXPECT_LE(std::abs(other.Time() - machine), 1);  // no offset yet

  const time_t target = 1136073600;  // 2006-01-01
  ASSERT_TRUE(setter.SetTime(target));
  EXPECT_LE(std::abs(setter.Time() - target), 1);
  // other was created before the offset was set and still sees it, so readers take up the stored
  // offset after it changes.
  EXPECT_LE(std::abs(other.Time() - target), 1);    // another program's clock
  EXPECT_LE(std::abs(time(nullptr) - machine), 1);  // the machine's clock is untouched
  // The offset is kept in var/clock under the sandbox root.
  EXPECT_NE("", box.Read("/var/clock"));

  // A second setting replaces the offset rather than adding to it: other now reads one day, 86400
  // s, past the target.
  ASSERT_TRUE(setter.SetTime(target + 86400));
  EXPECT_LE(std::abs(other.Time() - (target + 86400)), 1);

  const int64_t m1 = other.MonotonicUs();
  const int64_t m2 = other.MonotonicUs();
  EXPECT_LE(m1, m2);
}

TEST(FakeClock, MovesOnlyWhenTold) {
  FakeClock clock;
  // A fresh fake clock starts at 1136073600, the same instant as the system clock test's target.
  EXPECT_EQ(1136073600, clock.Time());
  const int64_t m = clock.MonotonicUs();
  // 2500000 µs is 2 s and 500000 µs: Time gains 2, and tv_usec reads 500000.
  clock.Advance(2500000);
  EXPECT_EQ(1136073602, clock.Time());
  EXPECT_EQ(500000, clock.Now().tv_usec);
  EXPECT_EQ(m + 2500000, clock.MonotonicUs());
  EXPECT_TRUE(clock.SetTime(5));
  EXPECT_EQ(5, clock.Time());
  EXPECT_EQ(m + 2500000,
            clock.MonotonicUs());  // setting the wall clock never moves the monotonic one
  clock.FailSetTime(true);
  EXPECT_FALSE(clock.SetTime(9));
  // Failed calls are counted too: one success and one refusal give 2.
  EXPECT_EQ(2, clock.setTimeCalls);
}

TEST_F(PlatformShellTest, RunLogsMaskedAndRunsOnlyStandIns) {
  // The stand-in records its arguments one per line and fails with 3.
  WriteScript(root + "/fakebin/iwconfig",
              "for a in \"$@\"; do echo \"$a\"; done > \"$BRISVAL_ROOT/var/args\"; exit 3");
  EXPECT_EQ(3, PlatformShell::Run({"iwconfig", "wlan0", "essid", "a b; reboot", "key", "s:hunter2"},
                                  {"hunter2"}));
  // Outside values reach the command as single arguments, never as shell text.
  EXPECT_EQ("wlan0\nessid\na b; reboot\nkey\ns:hunter2\n", box.Read("/var/args"));

  // No stand-in: nothing runs, 127.
  EXPECT_EQ(127, PlatformShell::Run({"/sbin/reboot"}));
  EXPECT_EQ(127, PlatformShell::RunFixed("killall wpa_supplicant"));

  WriteScript(root + "/fakebin/rm", "echo \"$*\" > \"$BRISVAL_ROOT/var/rm-args\"");
  EXPECT_EQ(0, PlatformShell::RunFixed("rm -f /root/data/sav/x.ini"));
  EXPECT_EQ("-f /root/data/sav/x.ini\n", box.Read("/var/rm-args"));

  EXPECT_EQ(
      "iwconfig wlan0 essid a b; reboot key s:****\n"
      "/sbin/reboot\n"
      "killall wpa_supplicant\n"
      "rm -f /root/data/sav/x.ini\n",
      box.Read("/var/commands.log"));
  // A newline inside an argument is written as \x0A, so each command stays on one log line.
  EXPECT_EQ("a\\x0Ab", PlatformShell::LogLine({"a\nb"}, {}));  // one command, one line
}

TEST_F(PlatformShellTest, ChildrenGetNoDescriptorOfTheProgram) {
  // Duplicating stdout gives a descriptor above 2 that is open in the test process.
  const int fd = dup(1);  // stands for a listening socket of the program
  ASSERT_GT(fd, 2);
  const std::string n = std::to_string(fd);
  WriteScript(root + "/fakebin/probe", "if [ -e /proc/$$/fd/" + n + " ]; then exit 1; fi; exit 0");
  EXPECT_EQ(0, PlatformShell::Run({"probe"}));
  close(fd);
}

TEST_F(PlatformStartTest, HostBuildRefusesWithoutASandbox) {
  // The SIGPIPE action and TZ are saved here and put back at the end, so later tests see them as
  // before.
  struct sigaction old {};
  sigaction(SIGPIPE, nullptr, &old);
  const char* tz = std::getenv("TZ");
  const std::string oldTz = tz ? tz : "";
  // Empty, root-only and nonexistent roots are each refused with a stderr message that names
  // BRISVAL_ROOT.
  for (const char* bad : {"", "/", "//", "/.", "/nonexistent-brisval-root"}) {
    setenv("BRISVAL_ROOT", bad, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PlatformStart("Test")) << bad;
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("BRISVAL_ROOT"))
        << bad;
  }
  // An unset variable is refused as well; its message is captured only to keep stderr quiet.
  unsetenv("BRISVAL_ROOT");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(PlatformStart("Test"));
  testing::internal::GetCapturedStderr();

  // An accepted root is written back to BRISVAL_ROOT in normalized form, without the /var/.. part.
  setenv("BRISVAL_ROOT", (root + "/var/..").c_str(), 1);
  EXPECT_TRUE(PlatformStart("Test"));
  EXPECT_EQ(root, std::getenv("BRISVAL_ROOT"));
  sigaction(SIGPIPE, &old, nullptr);
  if (tz)
    setenv("TZ", oldTz.c_str(), 1);
  else
    unsetenv("TZ");
  // tzset makes the C library read the restored TZ.
  tzset();
}
