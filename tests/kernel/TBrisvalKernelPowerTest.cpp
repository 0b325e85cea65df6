// The power monitor: the battery window and its icons, the popups of the
// service's reports, the charge-duration file, the power-off state of a
// bad battery, the Wi-Fi module's requests; and, through the whole
// controller, what a monitored battery changes.

#include "kernel/TBrisvalKernelPower.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "KernelLinkPair.h"
#include "KernelTestSupport.h"
#include "tests/support/TestSandbox.h"
#include "framework/links/PowerLink.h"
#include "kernel/TBrisvalKernelMain.h"
#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"

namespace {

using Trace = std::vector<std::string>;
using namespace PowerLink;

// A sandbox root with the settings folder.
class PowerSandbox : public TestSandbox {
 public:
  // Creates /var, where the commands log is read, and the settings folder, before the monitor
  // under test is built.
  PowerSandbox() : TestSandbox("power") { MakeFolders({"/var", "/root/data/sav"}); }
  std::string SettingsPath() const { return Path("/root/data/sav/BrisvalPower.ini"); }
  std::string Settings() const { return Read("/root/data/sav/BrisvalPower.ini"); }
  std::string Commands() const { return Read("/var/commands.log"); }
};

// Each test gets one power monitor wired to a captured display and a link pair whose master end it
// watches. SetUp drains both, so the tests see only what their own messages cause.
class PowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    power = new TBrisvalKernelPower(&display.client, &link.client, &tool, clock);
    power->AddFds(link.master);
    display.Drain();
    link.Drain();
  }
  void TearDown() override { delete power; }

  // Sends one power record, a command with two argument bytes, through the link as the service
  // would.
  void Message(uint8_t command, uint8_t a, uint8_t b) {
    const auto r = Record(command, a, b);
    link.Send(r.data(), r.size());
  }
  // A battery sample with B set to 2, the form the window takes in; B of 1 is the restart report
  // in the tests below.
  void Sample(uint8_t level) { Message(BV_IPC_POWER_TYPE_BATTERY, level, 2); }
  // The status-icon bits of the last status-icon command sent, or -1.
  int LastIcons() {
    // Scans the whole display trace and keeps the last match, so only the latest status-icon
    // command counts. A is the low byte and B the high one, so a0 b10 gives 0x1000.
    int bits = -1;
    for (const std::string& line : display.Trace()) {
      unsigned command = 0, a = 0, b = 0;
      if (std::sscanf(line.c_str(), "%x a%x b%x", &command, &a, &b) == 3 &&
          command == BV_IPC_SHOW_TYPE_STATUS_ICONS)
        bits = static_cast<int>(a | (b << 8));
    }
    return bits;
  }
  // Returns the tool's calls and clears them, so each check sees only the calls made since the
  // previous one.
  Trace Calls() {
    Trace out = tool.calls;
    tool.calls.clear();
    return out;
  }

  // Declared first, so the sandbox is built before and destroyed after the members that use it.
  PowerSandbox box;
  FakeClock clock;
  FakeTool tool;
  DisplayCapture display;
  KernelLinkPair link;
  TBrisvalKernelPower* power = nullptr;
};

// The levels match a 15-place mean, rounded, starting full of 100. The first sample fills five
// places with 90: (10*100 + 5*90)/15 = 96.7, shown as 97. The next gives 93.3 and the third 90.
// Later samples replace one place each, so 45 gives (14*90 + 45)/15 = 87. A higher mean is never
// taken: after 100 the level stays 87, yet the following 60 gives 86, which counts that 100.
TEST_F(PowerTest, TheBatteryWindowFillsFastNeverRisesAndResets) {
  struct Step {
    const char* what;
    uint8_t command, a, b;
    int level;  // batteryLevel afterwards
    int icons;  // status icons sent (-1: none)
    bool unmonitored;
  } steps[] = {
      {"first sample: five places", BV_IPC_POWER_TYPE_BATTERY, 90, 2, 97, 0x1000, false},
      {"second: five more (mean 93.3)", BV_IPC_POWER_TYPE_BATTERY, 90, 2, 93, 0x1000, false},
      {"third: the window is 90s", BV_IPC_POWER_TYPE_BATTERY, 90, 2, 90, 0x1000, false},
      {"then one place a sample", BV_IPC_POWER_TYPE_BATTERY, 45, 2, 87, 0x1000, false},
      {"a higher sample never raises", BV_IPC_POWER_TYPE_BATTERY, 100, 2, 87, 0x1000, false},
      {"86", BV_IPC_POWER_TYPE_BATTERY, 60, 2, 86, 0x1000, false},
      {"84", BV_IPC_POWER_TYPE_BATTERY, 60, 2, 84, 0x1000, false},
      {"82: below 83", BV_IPC_POWER_TYPE_BATTERY, 60, 2, 82, 0x800, false},
      {"80", BV_IPC_POWER_TYPE_BATTERY, 60, 2, 80, 0x800, false},
      {"78: below 80", BV_IPC_POWER_TYPE_BATTERY, 60, 2, 78, 0x400, false},
      {"76: below 78", BV_IPC_POWER_TYPE_BATTERY, 60, 2, 76, 0x200, false},
      {"out of range: ignored", BV_IPC_POWER_TYPE_BATTERY, 200, 2, 76, -1, false},
      {"neither bit: ignored", BV_IPC_POWER_TYPE_BATTERY, 10, 0, 76, -1, false},
      {"restart report: reset", BV_IPC_POWER_TYPE_BATTERY, 0, 1, 100, 0x100, true},
      {"restart report, battery full", BV_IPC_POWER_TYPE_BATTERY, 1, 1, 100, 0x4000, true},
      {"monitored again", BV_IPC_POWER_TYPE_BATTERY, 85, 2, 95, 0x1000, false},
  };
  for (const Step& s : steps) {
    Message(s.command, s.a, s.b);
    EXPECT_EQ(power->batteryLevel, s.level) << s.what;
    EXPECT_EQ(LastIcons(), s.icons) << s.what;
    EXPECT_EQ(power->IsBatteryUnmonitored(), s.unmonitored) << s.what;
  }
  EXPECT_TRUE(Calls().empty()) << "no popup above 59";
}

// While the charger reports a charge, a battery sample and a restart report must leave the level
// at 100, send no icons and raise no popup.
TEST_F(PowerTest, SamplesDuringAChargeChangeNothing) {
  Message(BV_IPC_POWER_TYPE_CHARGER, 0, 1);
  EXPECT_EQ(LastIcons(), 0x2000);
  Sample(40);
  Message(BV_IPC_POWER_TYPE_BATTERY, 0, 1);
  EXPECT_EQ(LastIcons(), -1);
  EXPECT_EQ(power->batteryLevel, 100);
  EXPECT_TRUE(power->IsBatteryUnmonitored());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PowerTest, EachReportShowsItsPopup) {
  constexpr uint8_t CH = BV_IPC_POWER_TYPE_CHARGER, ER = BV_IPC_POWER_TYPE_ERROR;
  const std::string bad = "ShowPopup 2 2 <KERNEL_POWER_BATTERY_ERROR>";
  const std::string load = "ShowPopup 2 2 <KERNEL_POWER_LOAD_ERROR>";
  // clang-format off
  struct Case {
    const char* what;
    std::vector<std::array<uint8_t, 3>> messages;  // command, A, B
    int64_t chargeSeconds;                         // between the first and the others
    Trace calls;
    int icons;
  } cases[] = {
    {"charge full",                    {{CH, 1, 2}}, 0, {"ShowPopup 1 1 <KERNEL_POWER_LOAD_FULL>"}, 0x4000},
    {"charge stopped, not full",       {{CH, 0, 2}}, 0, {}, 0x100},
    {"charge ended otherwise",         {{CH, 0, 4}}, 0, {}, 0x1000},
    {"battery error",                  {{ER, 0, 1}}, 0, {bad}, -1},
    {"unplug error",                   {{ER, 0, 8}}, 0, {"ShowPopup 2 2 <KERNEL_POWER_UNPLUG_ERROR>"}, -1},
    {"errors over",                    {{ER, 0, 0}}, 0, {"ClosePopup"}, -1},
    {"charge error without a charge",  {{ER, 0, 2}}, 0, {load}, -1},
    {"charge error after 2 hours",     {{CH, 0, 1}, {ER, 0, 2}}, 7200, {load}, 0x2000},
    {"charge error after 20 hours: the charger's end", {{CH, 0, 1}, {ER, 0, 2}}, 72000, {}, 0x2000},
    {"a new charge closes the error",  {{ER, 0, 1}, {CH, 0, 1}}, 0, {bad, "ClosePopup"}, 0x2000},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new monitor for each case, so one case's charge start or popup cannot carry into the next.
    delete power;
    power = new TBrisvalKernelPower(&display.client, &link.client, &tool, clock);
    display.Drain();
    for (size_t i = 0; i < c.messages.size(); i++) {
      // The clock moves only between the first and second messages, so chargeSeconds is how long
      // the charge had lasted when the error came: 7200 s still shows the load error, 72000 s
      // shows none.
      if (i == 1) clock.Advance(c.chargeSeconds * 1000000);
      power->OnPowerMessage(c.messages[i][0], c.messages[i][1], c.messages[i][2]);
    }
    EXPECT_EQ(Calls(), c.calls) << c.what;
    EXPECT_EQ(LastIcons(), c.icons) << c.what;
  }
}

// A low-battery report is ignored until a sample has made the level known, and a repeated report
// opens no second popup.
TEST_F(PowerTest, LowBatteryOnlyWhenMonitoredAndOnlyOnce) {
  Message(BV_IPC_POWER_TYPE_LOW_BATTERY, 0, 1);
  EXPECT_FALSE(power->IsLowBattery()) << "no level yet";
  Sample(90);
  Message(BV_IPC_POWER_TYPE_LOW_BATTERY, 0, 1);
  Message(BV_IPC_POWER_TYPE_LOW_BATTERY, 0, 1);
  EXPECT_TRUE(power->IsLowBattery());
  Message(BV_IPC_POWER_TYPE_LOW_BATTERY, 0, 0);
  EXPECT_FALSE(power->IsLowBattery());
  Message(BV_IPC_POWER_TYPE_LOW_BATTERY, 0, 1);
  Message(BV_IPC_POWER_TYPE_BATTERY, 0, 1);  // a restart report closes it too
  EXPECT_FALSE(power->IsLowBattery());
  // Two popups and two closes: the repeated report added nothing.
  EXPECT_EQ(Calls(), (Trace{"ShowPopup 2 2 <KERNEL_POWER_LOW_BATTERY>", "ClosePopup",
                            "ShowPopup 2 2 <KERNEL_POWER_LOW_BATTERY>", "ClosePopup"}));
}

// Three samples of 50 bring the level to 50 and show the bad-battery popup. From then on samples
// are ignored, and the restart report writes reboot to the commands log.
TEST_F(PowerTest, ABadBatteryEntersThePowerOffStateUntilTheRestartReboots) {
  for (int i = 0; i < 3; i++) Sample(50);
  EXPECT_EQ(power->batteryLevel, 50);
  EXPECT_TRUE(power->badBatteryShown);
  EXPECT_EQ(Calls(), (Trace{"ShowPopup 3 4 <KERNEL_POWER_BAD_BATTERY>"}));
  Sample(10);
  EXPECT_EQ(power->batteryLevel, 50) << "samples are ignored from now on";
  EXPECT_EQ(box.Commands(), "");
  Message(BV_IPC_POWER_TYPE_BATTERY, 0, 1);
  EXPECT_EQ(box.Commands(), "reboot\n");
}

// The power answer that leads to loading the driver must wait two whole seconds of the monotonic
// clock, wherever in its second it arrives.
TEST_F(PowerTest, TheWifiDriverLoadsTwoFullSecondsAfterThePowerAnswer) {
  const std::string insmod = "insmod /root/bin/zd1211b.ko\n";
  // Where in its second the answer arrives must not shorten the wait.
  for (int64_t phaseUs : {0, 1, 100000, 900000, 999999}) {
    SCOPED_TRACE(phaseUs);
    // Moves to the next whole second plus phaseUs. For example, from 2.5 s with a phase of 900000,
    // the answer comes at 3.9 s and the load may not happen before 5.9 s.
    clock.Advance(1000000 - clock.MonotonicUs() % 1000000 + phaseUs);
    const int64_t answerUs = clock.MonotonicUs();
    const size_t before = box.Commands().size();
    // Resets the wake time the tool records, so the check reads what this answer asks for.
    tool.wakeAt = 0;
    power->OnPowerMessage(BV_IPC_POWER_TYPE_MODE, 1, 2);
    fd_set none;
    FD_ZERO(&none);
    power->HandleFds(none);
    EXPECT_EQ(tool.wakeAt, answerUs + 2000000) << "the loop wakes when the wait ends";
    // One microsecond short of the two seconds must not load the driver; the next microsecond
    // must.
    clock.Advance(2000000 - 1);
    power->HandleFds(none);
    EXPECT_EQ(box.Commands().size(), before) << "loaded early";
    clock.Advance(1);
    power->HandleFds(none);
    EXPECT_EQ(box.Commands().substr(before), insmod);
  }
}

// The duration is read from the settings file at construction. Missing or one-byte files give 600
// and are rewritten. Negative values and values past 65535 give 600 but stay in the file, and
// valid values are kept.
TEST_F(PowerTest, TheChargeDurationFile) {
  struct Case {
    const char* what;
    const char* file;  // null: missing
    int duration;
    const char* after;  // the file afterwards
  } cases[] = {
      {"missing", nullptr, 600, "[Charge]\nDuration=600\n"},
      {"one byte", "x", 600, "[Charge]\nDuration=600\n"},
      {"valid", "[Charge]\nDuration=300\n", 300, "[Charge]\nDuration=300\n"},
      // What the link's two bytes cannot carry is the default, not its low
      // bits (65836 would be sent as 300).
      {"past 16 bits", "[Charge]\nDuration=65836\n", 600, "[Charge]\nDuration=65836\n"},
      {"negative", "[Charge]\nDuration=-1\n", 600, "[Charge]\nDuration=-1\n"},
      {"the largest", "[Charge]\nDuration=65535\n", 65535, "[Charge]\nDuration=65535\n"},
  };
  for (const Case& c : cases) {
    unlink(box.SettingsPath().c_str());
    if (c.file != nullptr) std::ofstream(box.SettingsPath()) << c.file;
    // Each case builds its own monitor on a separate link pair, so the fixture's link sees nothing
    // of it.
    KernelLinkPair own;
    TBrisvalKernelPower monitor(&display.client, &own.client, &tool, clock);
    EXPECT_EQ(monitor.chargeDuration, c.duration) << c.what;
    EXPECT_EQ(box.Settings(), c.after) << c.what;
  }
  // The argument bytes form the duration little-endian: 0x2C + 0x01*256 = 300, which is saved to
  // the file.
  Message(BV_IPC_POWER_TYPE_DURATION_SAVE, 0x2C, 0x01);
  EXPECT_EQ(box.Settings(), "[Charge]\nDuration=300\n");
  KernelLinkPair own;
  // A new monitor reads 300 back from the file and sends it as a2c b1.
  TBrisvalKernelPower next(&display.client, &own.client, &tool, clock);
  next.SendDuration();
  EXPECT_EQ(own.Trace(), (Trace{"07 a2c b1 len0"}));
}

// The whole controller: the service's samples bring the standby timer to
// life, and a bad battery stops everything but the power link.
TEST(PowerInController, AMonitoredBatteryAllowsStandbyAndABadOneStopsTheLoop) {
  // alarm(60) ends the process with SIGALRM if the loop hangs; alarm(0) cancels it at the end.
  alarm(60);
  PowerSandbox box;
  box.MakeFolders({"/dev"});
  FakeClock clock;
  PlatformStopSignal stop;
  TBrisvalKernelMain kernel(clock, stop);
  LinkCapture display(kernel.displayClient);
  LinkCapture power(kernel.powerClient);
  stop.Request();
  kernel.StartUp();
  stop.Clear();
  // Three loop passes let the start-up frames reach the capture; the duration 600 goes out as a58
  // b2, that is 0x258.
  for (int i = 0; i < 3; i++) kernel.LoopPass();
  EXPECT_EQ(power.RawTrace(), (Trace{"07 a58 b2 m5 len0"})) << "the duration at start-up";
  // Writes a six-byte record to the power link's peer end, then runs three loop passes so it is
  // handled.
  auto send = [&](uint8_t command, uint8_t a, uint8_t b) {
    const auto r = Record(command, a, b);
    ASSERT_EQ(write(power.peer, r.data(), r.size()), 6);
    for (int i = 0; i < 3; i++) kernel.LoopPass();
  };
  // Advances the clock one second per loop pass, so timers run from the loop see every second.
  auto wait = [&](int seconds) {
    for (int i = 0; i < seconds; i++) {
      clock.Advance(1000000);
      kernel.LoopPass();
    }
  };

  // Until a battery sample is monitored, 400 s of idle time start no standby.
  wait(400);
  EXPECT_FALSE(kernel.inStandby) << "mains power: no standby";
  send(BV_IPC_POWER_TYPE_BATTERY, 95, 2);
  EXPECT_FALSE(kernel.power->IsBatteryUnmonitored());
  // A key press restarts the idle time; standby must come after exactly 300 s of it, so 299 s is
  // one too few.
  kernel.DispatchKey(TBrisvalKernelMain::kKeyUp, 1);
  wait(299);
  EXPECT_FALSE(kernel.inStandby);
  wait(1);
  EXPECT_TRUE(kernel.inStandby);
  EXPECT_EQ(power.RawTrace(), (Trace{"03 a1 b1 m5 len0", "03 a3 b1 m5 len0"}))
      << "the Wi-Fi module off, then standby";
  kernel.DispatchKey(TBrisvalKernelMain::kKeyUp, 1);
  EXPECT_FALSE(kernel.inStandby);
  EXPECT_EQ(power.RawTrace(), (Trace{"03 a2 b2 m5 len0", "03 a1 b2 m5 len0"}));

  // A restart report, then three samples of 40, make the battery bad and put the controller in its
  // power-off state.
  send(BV_IPC_POWER_TYPE_BATTERY, 0, 1);
  for (int i = 0; i < 3; i++) send(BV_IPC_POWER_TYPE_BATTERY, 40, 2);
  EXPECT_TRUE(kernel.powerOffState);
  EXPECT_EQ(power.RawTrace(), (Trace{"03 a1 b1 m5 len0"})) << "the Wi-Fi module goes off";
  kernel.ShutDown();
  alarm(0);
}

}  // namespace
