// The update screen and its side of the update link: offers, checks,
// confirmation, progress, results and the reboot, as one table of the
// agent's records and what the screen answers.

#include "kernel/TBrisvalKernelUpdate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ControllerSandbox.h"
#include "KernelLinkPair.h"
#include "KernelTestSupport.h"
#include "framework/links/UpdateLink.h"
#include "kernel/TBrisvalKernelMain.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"

namespace {

using Trace = std::vector<std::string>;
using namespace UpdateLink;

// A tool whose battery and activity the test sets, recording the backlight.
class UpdateTool : public FakeTool {
 public:
  // The battery and backlight answers come from the two fields, which each table row sets, and the
  // hold and release calls are logged in the same trace as the FakeTool's calls.
  bool IsLowBattery(const void*) override { return lowBattery; }
  bool IsBacklightOn(const void*) override { return active; }
  void HoldBacklight(const void*) override { calls.push_back("HoldBacklight"); }
  void ReleaseBacklight(const void*) override { calls.push_back("ReleaseBacklight"); }
  bool lowBattery = false;
  bool active = true;
};

// Records how the update screen hands control back to the menu: "finished" and "next" in the order
// they came.
class MenuListener : public TBrisvalKernelButtonListener {
 public:
  void OnButtonFinished(TBrisvalKernelButton*) override { calls.push_back("finished"); }
  void OnButtonNext(TBrisvalKernelButton*) override { calls.push_back("next"); }
  Trace calls;
};

class UpdateTest : public ::testing::Test {
 protected:
  // The two texts hold a %d for the progress titles. Any text left unset shows as its key in angle
  // brackets, as the expectations below show. /var is created because the reboot command is logged
  // in /var/commands.log.
  void SetUp() override {
    sandbox.MakeFolders({"/var"});
    tool.texts["KERNEL_UPDATE_CHECKING_STATE"] = "Checking %d%%";
    tool.texts["KERNEL_UPDATE_UPDATING_STATE"] = "Updating %d%%";
    screen = new TBrisvalKernelUpdate(&display.client, &link.client, &tool);
    screen->AddFds(link.master);
  }
  void TearDown() override { delete screen; }

  // Sends the agent's side of one record, kRecordSize bytes encoded by MakeRecord, through the
  // link into the screen.
  void Agent(uint8_t command, uint8_t b, uint8_t a = 0) {
    uint8_t bytes[kRecordSize];
    MakeRecord(command, b, a).Encode(bytes);
    link.Send(bytes, sizeof bytes);
  }
  // Returns the tool calls since the last call and clears them, so each check sees only its own
  // step.
  Trace Calls() {
    Trace out = tool.calls;
    tool.calls.clear();
    return out;
  }
  std::string Commands() { return sandbox.Read("/var/commands.log"); }
  // Opened by the configuration menu.
  void Open() {
    // Leaves the display and the tool traces empty, so that later checks see only what came after
    // the screen was opened.
    screen->listener = &menu;
    screen->Enter(0);
    screen->Draw();
    display.Drain();
    Calls();
  }
  // Opened by the menu, a server check found an update: the writing starts.
  void StartServerUpdate() {
    Open();
    // Down moves to the second entry, the server check, and Right starts it. Status 2 then finds
    // an update, which moves the screen from checking to updating, as the "ready, server" row of
    // the table shows.
    screen->OnKeyDown(0, 0);
    screen->OnKeyRight(0, 0);
    Agent(BV_IPC_UPDATE_TYPE_STATUS, 2);
    Calls();
  }
  // The titles and gauge values of the display frames sent since the last
  // call: "'title'", "gauge N".
  Trace Shown() {
    Trace out;
    for (const std::string& line : display.Trace()) {
      unsigned command = 0, a = 0, b = 0;
      // Only lines that parse as command, a and b are kept. Titles keep the quoted text, and
      // gauges keep their b value.
      if (std::sscanf(line.c_str(), "%x a%x b%x", &command, &a, &b) != 3) continue;
      if (command == BV_IPC_SHOW_TYPE_TITLE) out.push_back(line.substr(line.find('\'')));
      if (command == BV_IPC_SHOW_TYPE_GAUGE_ICON) out.push_back("gauge " + std::to_string(b));
    }
    return out;
  }

  TestSandbox sandbox{"updscreen"};
  UpdateTool tool;
  MenuListener menu;
  DisplayCapture display;
  KernelLinkPair link;
  TBrisvalKernelUpdate* screen = nullptr;
};

// The lines of a trace joined with "; ".
std::string Joined(const Trace& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "; ") + line;
  return out;
}

TEST_F(UpdateTest, TheAgentsRecordsAndTheAnswers) {
  // The rows read state 0 as idle, 1 as checking and 2 as updating. Origin 1 is the USB key, 2 the
  // server and 3 an offer, as the row names say.
  constexpr uint8_t OFFER = BV_IPC_UPDATE_TYPE_OFFER, STATUS = BV_IPC_UPDATE_TYPE_STATUS,
                    FLASH = BV_IPC_UPDATE_TYPE_FLASH_RES;
  // clang-format off
  struct Case {
    const char* what;
    int state, origin;       // before
    bool lowBattery, active; // the tool's answers
    uint8_t command, b, a;   // the agent's record
    // For an offer, b2 means the check starts (state 1) and b4 means it is turned down. A ready
    // status answers b1 for the USB key, b2 for the server or an offer, and b4 on low battery.
    const char* sent;        // to the agent
    const char* calls;       // of the tool
    int stateAfter;
    bool pending;
  } cases[] = {
    {"offer at boot, idle",           0, 0, false, true,  OFFER, 1, 0, "08 a0 b2 len0", "BeginBusy", 1, false},
    {"offer at boot, low battery",    0, 0, true,  true,  OFFER, 1, 0, "08 a0 b4 len0", "", 0, false},
    {"offer at boot, busy",           1, 2, false, true,  OFFER, 1, 0, "08 a0 b4 len0", "", 1, false},
    {"later offer, user active",      0, 0, false, true,  OFFER, 2, 0, "08 a0 b4 len0", "", 0, false},
    {"later offer, user away",        0, 0, false, false, OFFER, 2, 0, "08 a0 b2 len0", "", 1, true},
    {"later offer, away, busy",       2, 3, false, false, OFFER, 2, 0, "08 a0 b4 len0", "", 2, false},
    {"ready, USB key",                1, 1, false, true,  STATUS, 2, 0, "04 a0 b1 len0", "ClosePopup", 2, false},
    {"ready, server",                 1, 2, false, true,  STATUS, 2, 0, "04 a0 b2 len0", "ClosePopup", 2, false},
    {"ready, offer",                  1, 3, false, true,  STATUS, 2, 0, "04 a0 b2 len0", "ClosePopup", 2, false},
    {"ready, low battery",            1, 2, true,  true,  STATUS, 2, 0, "04 a0 b4 len0",
     "ShowPopup 3 1 <KERNEL_UPDATE_POWER_FAILURE>", 1, false},
    {"nothing to do",                 1, 2, false, true,  STATUS, 1, 0, "",
     "ShowPopup 1 1 <KERNEL_UPDATE_CHECKING_NONE>", 1, false},
    {"check failed (digest)",         1, 3, false, true,  STATUS, 4, 1, "",
     "ShowPopup 3 1 <KERNEL_UPDATE_CHECKING_ERROR>", 1, false},
    {"status while idle",             0, 0, false, true,  STATUS, 2, 0, "", "", 0, false},
    {"status while updating",         2, 2, false, true,  STATUS, 2, 0, "", "", 2, false},
    {"flash failed",                  2, 2, false, true,  FLASH, 2, 1, "",
     "ShowPopup 3 1 <KERNEL_UPDATE_UPDATING_ERROR>", 2, false},
    {"flash result while checking",   1, 2, false, true,  FLASH, 1, 0, "", "", 1, false},
    {"flash result without a value",  2, 2, false, true,  FLASH, 0, 0, "", "", 2, false},
    {"an unknown record",             1, 2, false, true,  0x09, 1, 0, "", "", 1, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each row sets the screen's model directly. checkOnNextKey is cleared so that a pending check
    // left by one row, such as "later offer, user away", does not carry into the next.
    screen->updateState = c.state;
    screen->updateOrigin = c.origin;
    screen->checkOnNextKey = false;
    tool.lowBattery = c.lowBattery;
    tool.active = c.active;
    Agent(c.command, c.b, c.a);
    EXPECT_EQ(Joined(link.Trace()), c.sent) << c.what;
    EXPECT_EQ(Joined(Calls()), c.calls) << c.what;
    EXPECT_EQ(screen->updateState, c.stateAfter) << c.what;
    EXPECT_EQ(screen->HasPendingCheck(), c.pending) << c.what;
    // No row reaches a successful flash, so the commands log must stay empty.
    EXPECT_EQ(Commands(), "") << c.what << ": no reboot";
  }
}

TEST_F(UpdateTest, TheListStartsAUsbKeyOrServerCheck) {
  Open();
  // The first entry is the USB key check. It holds the backlight, begins the busy state and shows
  // the checking popup before any answer.
  screen->OnKeyRight(0, 0);
  EXPECT_EQ(link.Trace(), (Trace{"02 a0 b1 len0"}));
  EXPECT_EQ(Calls(),
            (Trace{"HoldBacklight", "BeginBusy", "ShowPopup 4 3 <KERNEL_UPDATE_CHECKING>"}));
  EXPECT_EQ(screen->updateOrigin, TBrisvalKernelUpdate::kOriginUsbKey);
  screen->OnKeySelect(0, 0);
  // Select during an open check sends nothing.
  EXPECT_TRUE(link.Trace().empty()) << "one check at a time";

  screen->Leave();
  Open();
  screen->OnKeyDown(0, 0);
  screen->OnKeySelect(0, 0);
  EXPECT_EQ(link.Trace(), (Trace{"02 a0 b2 len0"}));
  // The title is drawn again for the new selection before the checking screen replaces it.
  EXPECT_EQ(Shown(), (Trace{"'<KERNEL_UPDATE_TITLE>'", "'<KERNEL_UPDATE_CHECKING>'"}))
      << "the list with its new selection, then the checking screen";

  screen->Leave();
  Open();
  tool.lowBattery = true;
  screen->OnKeyRight(0, 0);
  // On low battery no check request is sent; the power-failure popup is shown instead.
  EXPECT_TRUE(link.Trace().empty());
  EXPECT_EQ(Calls(), (Trace{"ShowPopup 3 1 <KERNEL_UPDATE_POWER_FAILURE>"}));
  screen->OnKeyLeft(0, 0);
  // Left ends the screen ("finished") and Home moves on ("next").
  screen->OnKeyHome(0, 0);
  EXPECT_EQ(menu.calls, (Trace{"finished", "next"}));
}

TEST_F(UpdateTest, ProgressIsDrawnOnlyWhileTheUpdateScreenIsShown) {
  // Not shown: the model follows, nothing reaches the display.
  Agent(BV_IPC_UPDATE_TYPE_PROGRESS, 1, 42);
  EXPECT_TRUE(display.Trace().empty());

  Open();
  screen->OnKeyDown(0, 0);
  screen->OnKeyRight(0, 0);  // server check: the checking screen
  display.Drain();
  Agent(BV_IPC_UPDATE_TYPE_PROGRESS, 1, 42);
  // The percentage fills the %d of the checking text and also sets the gauge.
  EXPECT_EQ(Shown(), (Trace{"'Checking 42%'", "gauge 42"}));
  Agent(BV_IPC_UPDATE_TYPE_STATUS, 2);
  // The ready status switches to the updating title with the gauge back at 0.
  EXPECT_EQ(Shown(), (Trace{"'<KERNEL_UPDATE_UPDATING>'", "gauge 0"}));
  Agent(BV_IPC_UPDATE_TYPE_PROGRESS, 2, 100);
  EXPECT_EQ(Shown(), (Trace{"'Updating 100%'", "gauge 100"}));
  Agent(BV_IPC_UPDATE_TYPE_PROGRESS, 2, 250);
  EXPECT_EQ(Shown(), (Trace{"'Updating 100%'", "gauge 100"})) << "above 100 is 100";

  screen->Leave();  // the menu closes the screen
  display.Drain();
  Agent(BV_IPC_UPDATE_TYPE_PROGRESS, 2, 50);
  EXPECT_TRUE(display.Trace().empty());
}

TEST_F(UpdateTest, ASuccessfulFlashRebootsAndAFailedOneFinishesTheScreen) {
  StartServerUpdate();
  Agent(BV_IPC_UPDATE_TYPE_FLASH_RES, 1);
  EXPECT_EQ(Calls(), (Trace{"ShowPopup 1 1 <KERNEL_UPDATE_UPDATING_OK>"}));
  // A successful flash logs "reboot" to /var/commands.log once, after the OK popup.
  EXPECT_EQ(Commands(), "reboot\n");

  // A failure: the popup's end (AfterLeave) hands back to the menu.
  screen->Leave();
  StartServerUpdate();
  Agent(BV_IPC_UPDATE_TYPE_FLASH_RES, 2, 1);
  Calls();
  // AfterLeave is where a failed flash releases the busy state and the backlight and tells the
  // menu it is finished.
  screen->AfterLeave();
  EXPECT_EQ(Calls(), (Trace{"EndBusy", "ReleaseBacklight"}));
  EXPECT_EQ(menu.calls, (Trace{"finished"}));
  // The log still holds only the first run's line, because the sandbox lives for the whole test.
  EXPECT_EQ(Commands(), "reboot\n") << "no second reboot";
}

TEST_F(UpdateTest, AnOfferThatTookTheDisplayGivesItBackWhenItEnds) {
  Agent(BV_IPC_UPDATE_TYPE_OFFER, 1);
  // With no menu open, a boot offer draws the checking screen by itself.
  EXPECT_EQ(Shown(), (Trace{"'<KERNEL_UPDATE_CHECKING>'"}));
  Agent(BV_IPC_UPDATE_TYPE_STATUS, 4, 1);
  Calls();
  screen->AfterLeave();  // the failure popup's end
  // There is no menu listener here, so the end of the popup shows the browser instead.
  EXPECT_EQ(Calls(), (Trace{"EndBusy", "ReleaseBacklight", "ShowBrowser"}));
  EXPECT_FALSE(screen->InProgress());
  link.Drain();
  Agent(BV_IPC_UPDATE_TYPE_OFFER, 1);
  EXPECT_EQ(link.Trace(), (Trace{"08 a0 b2 len0"})) << "the next offer finds it idle";

  // A flash: the screen stays at 100 % for the restart; Left leaves it.
  Agent(BV_IPC_UPDATE_TYPE_STATUS, 2);
  Agent(BV_IPC_UPDATE_TYPE_PROGRESS, 2, 100);
  Agent(BV_IPC_UPDATE_TYPE_FLASH_RES, 1);
  Calls();
  display.Drain();
  screen->AfterLeave();
  EXPECT_EQ(Calls(), (Trace{"EndBusy", "ReleaseBacklight"}));
  EXPECT_FALSE(screen->InProgress());
  screen->OnKeyLeft(0, 0);
  screen->OnKeyPreset(1, 0, 0);
  // After the flash the screen is no longer in progress, and both Left and a preset key return to
  // the browser.
  EXPECT_EQ(Calls(), (Trace{"ShowBrowser", "ShowBrowser"}));
}

TEST_F(UpdateTest, ASilentOfferWaitsForTheNextKey) {
  tool.active = false;
  // A later offer while the user is away is accepted but kept pending; nothing is drawn and the
  // screen is not busy.
  Agent(BV_IPC_UPDATE_TYPE_OFFER, 2);
  link.Drain();
  EXPECT_TRUE(screen->HasPendingCheck());
  EXPECT_FALSE(screen->InProgress()) << "standby and alarms go on while it waits";
  EXPECT_TRUE(display.Trace().empty()) << "nothing shown until the key";
  Calls();
  screen->StartPendingCheck();
  EXPECT_EQ(link.Trace(), (Trace{"02 a0 b2 len0"}));
  // Starting the pending check sends a server check (b2) and holds the backlight and busy state,
  // with no popup.
  EXPECT_EQ(Calls(), (Trace{"HoldBacklight", "BeginBusy"}));
  EXPECT_FALSE(screen->HasPendingCheck());
  EXPECT_TRUE(screen->InProgress());
  EXPECT_EQ(Shown(), (Trace{"'<KERNEL_UPDATE_CHECKING>'"}));
  screen->SetNetworkState(true);
  screen->SetNetworkState(false);
  // Each network change is sent as its own record: b1 for up, b2 for down.
  EXPECT_EQ(link.Trace(), (Trace{"07 a0 b1 len0", "07 a0 b2 len0"}));
}

}  // namespace

// The whole controller: an offer at boot makes the update the current
// screen, which the menu timer leaves alone; a failure gives the display
// back to the source menu, at its first entry.
TEST(UpdateInController, AnOfferTakesTheScreenUntilItsResult) {
  // If the controller loop hangs, SIGALRM ends the test after 60 seconds; alarm(0) at the end
  // cancels it.
  alarm(60);
  ControllerSandbox sandbox("updctl");
  {
    FakeClock clock;
    PlatformStopSignal stop;
    TBrisvalKernelMain kernel(clock, stop);
    LinkCapture display(kernel.displayClient);
    LinkCapture update(kernel.updateClient);
    stop.Request();
    kernel.StartUp();
    stop.Clear();
    // Three passes let queued link data through without moving time. Each further pass comes after
    // one simulated second, so the menu timer and the popup timers can run.
    auto passes = [&](int seconds) {
      for (int i = 0; i < 3; i++) kernel.LoopPass();
      for (int i = 0; i < seconds; i++) {
        clock.Advance(1000000);
        kernel.LoopPass();
      }
    };
    auto agent = [&](uint8_t command, uint8_t b, uint8_t a) {
      uint8_t bytes[kRecordSize];
      MakeRecord(command, b, a).Encode(bytes);
      // The record goes straight to the update link's peer, as the agent would write it, and is
      // then processed by the loop passes.
      ASSERT_EQ(write(update.peer, bytes, sizeof bytes), 6);
      passes(0);
    };
    passes(0);
    update.Drain();
    agent(BV_IPC_UPDATE_TYPE_OFFER, 1, 0);
    EXPECT_EQ(update.RawTrace(), (Trace{"08 a0 b2 m3 len0"}));
    EXPECT_EQ(kernel.currentScreen, static_cast<TBrisvalKernelButton*>(kernel.update.get()));
    // Two simulated minutes pass while the update is still the current screen.
    passes(120);
    EXPECT_EQ(kernel.currentScreen, static_cast<TBrisvalKernelButton*>(kernel.update.get()))
        << "no menu timer while the update runs";
    agent(BV_IPC_UPDATE_TYPE_STATUS, 4, 1);
    passes(2);
    // After the failure, two seconds of passes hand the display back to the browser, with keys
    // accepted again.
    EXPECT_EQ(kernel.currentScreen, static_cast<TBrisvalKernelButton*>(kernel.browser.get()));
    EXPECT_NE(kernel.browser->rememberedValue, TBrisvalKernelBrowserEntry::kActionConfiguration)
        << "the source menu opens at its first entry, as at start, not at the settings";
    EXPECT_FALSE(kernel.update->InProgress());
    EXPECT_TRUE(kernel.keysAccepted);
    kernel.ShutDown();
  }
  alarm(0);
}
