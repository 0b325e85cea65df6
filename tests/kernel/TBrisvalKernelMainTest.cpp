#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ControllerSandbox.h"
#include "KernelTestSupport.h"
#include "framework/links/CacheLink.h"
#include "framework/links/UsbLink.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelEconomy.h"
#include "kernel/TBrisvalKernelHour.h"
#include "kernel/TBrisvalKernelMain.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelUsbKey.h"
#include "kernel/settings/TBrisvalKernelAlarm.h"
#include "kernel/settings/TBrisvalKernelConfig.h"
#include "kernel/settings/TBrisvalKernelDiagnostic.h"
#include "kernel/settings/TBrisvalKernelIndus.h"
#include "kernel/settings/TBrisvalKernelWizard.h"
#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"
#include "tests/support/OpenWatch.h"

namespace {

using Trace = std::vector<std::string>;

// A controller started inside a private sandbox folder, with its display,
// audio and cache links on socket pairs and its keypad FIFO at hand. The
// links are connected before start-up, so the start-up's connect loop
// finds them connected; the stop flag is set so that nothing waits.
class KernelMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);  // watchdog: a hang ends the test program

    clock.SetNow(int64_t(1767225600) * 1000000);  // 2026-01-01 00:00 UTC
    kernel = new TBrisvalKernelMain(clock, stop);
    display = new LinkCapture(kernel->displayClient);
    audio = new LinkCapture(kernel->audioClient);
    cache = new LinkCapture(kernel->cacheClient);
  }
  void TearDown() override {
    stop.Clear();
    delete display;
    delete audio;
    delete cache;
    delete kernel;
    alarm(0);
  }

  // Start-up as the program does it, then the first passes of the loop
  // (the wizard of a set-up device and the Wi-Fi set-up finish at once: the
  // browser).
  void Start() {
    stop.Request();
    kernel->StartUp();
    stop.Clear();
    for (int i = 0; i < 3; i++) kernel->LoopPass();
    // The Wi-Fi set-up (no radio in this sandbox) ends with its pop-up,
    // which closes 2 s later: then the browser comes.
    clock.Advance(3000000);
    for (int i = 0; i < 3; i++) kernel->LoopPass();
    AnswerRootMenu();
    display->Drain();
    audio->Drain();
    cache->Drain();
  }

  // The browser draws its top menu once the service's root menu has come:
  // every menu request written so far gets an empty root menu.
  void AnswerRootMenu() {
    const std::vector<uint8_t> bytes = cache->Drain();
    for (size_t off = 0; off + ControlFrame::kHeaderSize <= bytes.size();) {
      const ControlFrame h = ControlFrame::Decode(bytes.data() + off);
      if (h.command == CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ) {
        const std::vector<uint8_t> answer = CacheLink::EncodeAnswer(
            h.argB,
            "<Brisval><Menu MenuID=\"0\" Title=\"Root\" IconID=\"1\" BackMenuID=\"0\" "
            "IsCachable=\"1\"><Node/></Menu></Brisval>");
        ASSERT_EQ(write(cache->peer, answer.data(), answer.size()), ssize_t(answer.size()));
      }
      off += h.FrameSize();
    }
    for (int i = 0; i < 3; i++) kernel->LoopPass();
  }

  // The USB service's plug event for a mount path, handed to the controller.
  void Plug(const std::string& path) {
    std::vector<uint8_t> frame = {0, 0, UsbLink::BV_IPC_USB_TYPE_PLUGGED, 0,
                                  static_cast<uint8_t>(path.size() + 1), 0};
    frame.insert(frame.end(), path.begin(), path.end());
    frame.push_back(0);
    kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(frame.data()),
                      static_cast<uint16_t>(frame.size()));
  }

  void PressOnKeypad(uint16_t code, uint16_t kind) {
    const int fd = open(sandbox.Path("/dev/BrisvalDriverKeypad").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const uint8_t word[4] = {uint8_t(code), uint8_t(code >> 8), uint8_t(kind), uint8_t(kind >> 8)};
    ASSERT_EQ(write(fd, word, 4), 4);
    close(fd);
  }

  ControllerSandbox sandbox{"kernel-main"};
  FakeClock clock;
  PlatformStopSignal stop;
  TBrisvalKernelMain* kernel = nullptr;
  LinkCapture* display = nullptr;
  LinkCapture* audio = nullptr;
  LinkCapture* cache = nullptr;
};

TEST_F(KernelMainTest, StartUpSetsTheClockThroughThePlatformAndEndsOnStop) {
  Start();
  EXPECT_EQ(clock.setTimeCalls, 1);
  const time_t now = clock.Time();
  struct tm local {};
  localtime_r(&now, &local);
  EXPECT_EQ(local.tm_year, 2006 - 1900);
  EXPECT_EQ(local.tm_yday, 0);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_TRUE(kernel->linksConnected);
  EXPECT_EQ(kernel->currentScreen, static_cast<TBrisvalKernelButton*>(kernel->browser.get()));
  // The keypad is in the read set; no unopened descriptor is.
  const int fd = kernel->keypad.Fd();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(FD_ISSET(fd, &kernel->masterSet));
  kernel->ShutDown();
  EXPECT_EQ(kernel->keypad.Fd(), -1);
  EXPECT_FALSE(FD_ISSET(fd, &kernel->masterSet));
}

TEST_F(KernelMainTest, AKeypadEventReachesTheCurrentScreenAndTheAudioLink) {
  Start();
  const intptr_t first = kernel->browser->GetSelectedListValue();
  PressOnKeypad(TBrisvalKernelMain::kKeyDown, 1);
  for (int i = 0; i < 3; i++) kernel->LoopPass();
  EXPECT_EQ(audio->RawTrace(), (Trace{"0d a1 b11 m2 len0"}));
  EXPECT_NE(kernel->browser->GetSelectedListValue(), first);
}

TEST_F(KernelMainTest, TheLoopSleepsUntilTheNextSecondOfEitherClockOrAReportedDeadline) {
  Start();
  kernel->LoopPass();
  // Both clocks stand on a whole second: nothing is due before the next.
  ASSERT_EQ(clock.MonotonicUs() % 1000000, 0);
  EXPECT_EQ(kernel->WaitUs(), 1000000);
  clock.Advance(250000);
  EXPECT_EQ(kernel->WaitUs(), 750000);
  // The wall clock set to another fraction of its second wakes the loop at
  // that clock's second too (the alarms compare its minutes).
  ASSERT_TRUE(clock.SetTime(clock.Time()));
  EXPECT_EQ(kernel->WaitUs(), 750000);
  clock.SetNow(int64_t(clock.Time()) * 1000000 + 900000);
  EXPECT_EQ(kernel->WaitUs(), 100000);

  // A duty's deadline reported during the pass shortens the wait, one in
  // the past ends it; the pass that reaches it is followed by one at once.
  kernel->WakeAt(clock.MonotonicUs() + 40000);
  EXPECT_EQ(kernel->WaitUs(), 40000);
  kernel->WakeAt(clock.MonotonicUs() - 5);
  EXPECT_EQ(kernel->WaitUs(), 0);
  kernel->LoopPass();
  EXPECT_EQ(kernel->WaitUs(), 0);
  kernel->LoopPass();
  EXPECT_EQ(kernel->WaitUs(), 100000);

  // A pass that served input is followed by one at once.
  PressOnKeypad(TBrisvalKernelMain::kKeyDown, 1);
  kernel->LoopPass();
  EXPECT_EQ(kernel->WaitUs(), 0);
  kernel->LoopPass();
  EXPECT_EQ(kernel->WaitUs(), 100000);
}

TEST_F(KernelMainTest, KeyNoticesFollowTheCodeAndKindTables) {
  Start();
  struct Case {
    uint16_t code, kind;
    const char* notice;
  } cases[] = {
      {1, 1, "0d a1 b1 m2 len0"},   {8, 2, "0d a3 b8 m2 len0"},    {10, 4, "0d a4 b9 m2 len0"},
      {11, 8, "0d a2 b10 m2 len0"}, {13, 16, "0d a5 b13 m2 len0"}, {14, 64, "0d a1 b12 m2 len0"},
      {15, 1, "0d a1 b14 m2 len0"}, {19, 32, "0d a1 b16 m2 len0"}, {19, 1, "0d a1 b15 m2 len0"},
      {9, 1, "0d a1 b0 m2 len0"},   {42, 3, "0d a0 b0 m2 len0"},
  };
  for (const Case& c : cases) {
    kernel->keysAccepted = false;  // only the notice matters here
    kernel->DispatchKey(c.code, c.kind);
    EXPECT_EQ(audio->RawTrace(), (Trace{c.notice})) << c.code << "/" << c.kind;
  }
}

TEST_F(KernelMainTest, InTheDarkAKeyIsRoutedAtOnceAndAVolumeKeyOnlyLights) {
  Start();
  kernel->backlightOn = false;
  const intptr_t first = kernel->browser->GetSelectedListValue();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyDown, 1);
  EXPECT_EQ(audio->RawTrace().size(), 2u);  // the notice is sent twice
  EXPECT_TRUE(kernel->backlightOn);
  EXPECT_NE(kernel->browser->GetSelectedListValue(), first);

  kernel->backlightOn = false;
  kernel->DispatchKey(TBrisvalKernelMain::kKeyVolume, 32);
  EXPECT_FALSE(kernel->backlightOn);
  EXPECT_EQ(kernel->backlightDeadline, kernel->Now() + 5);
  EXPECT_EQ(kernel->volumeWakeGuard, kernel->Now() + 1);
  clock.Advance(2000000);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyVolume, 32);
  EXPECT_TRUE(kernel->backlightOn);
  EXPECT_EQ(kernel->volumeWakeGuard, 0);
}

TEST_F(KernelMainTest, PopupsAndBusyGateTheKeys) {
  Start();
  const intptr_t first = kernel->browser->GetSelectedListValue();
  // A timed popup: the key closes it and goes no further.
  kernel->ShowPopup(nullptr, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                    "Saved");
  display->Drain();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyDown, 1);
  EXPECT_FALSE(kernel->timedPopup);
  EXPECT_EQ(display->Trace(), (Trace{"1a a0 b0 ''", "03 a0 b0"}));
  EXPECT_EQ(kernel->browser->GetSelectedListValue(), first);
  // A plain popup lets the key through.
  kernel->ShowPopup(nullptr, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
                    "Wait");
  kernel->DispatchKey(TBrisvalKernelMain::kKeyDown, 1);
  EXPECT_NE(kernel->browser->GetSelectedListValue(), first);
  // Busy: not routed, the backlight held.
  const intptr_t second = kernel->browser->GetSelectedListValue();
  kernel->BeginBusy(this);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyDown, 1);
  EXPECT_EQ(kernel->browser->GetSelectedListValue(), second);
  EXPECT_TRUE(kernel->backlightHold);
  // EndBusy drops what was queued meanwhile.
  PressOnKeypad(TBrisvalKernelMain::kKeyDown, 1);
  PressOnKeypad(TBrisvalKernelMain::kKeyDown, 1);
  kernel->EndBusy(this);
  EXPECT_TRUE(kernel->keysAccepted);
  uint32_t word = 1;
  EXPECT_TRUE(kernel->keypad.ReadEvent(word));
  EXPECT_EQ(word, 0u);
  // The timed popup also ends by itself, 2 s after it showed, also when it
  // showed a tenth of a second before a second ended: the loop wakes for it.
  clock.Advance(1000000 - clock.MonotonicUs() % 1000000 - 100000);
  kernel->ShowPopup(nullptr, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                    "Saved");
  clock.Advance(1900000);
  kernel->LoopPass();
  EXPECT_TRUE(kernel->timedPopup);
  EXPECT_LE(kernel->WaitUs(), 100000);
  clock.Advance(100000);
  kernel->LoopPass();
  EXPECT_FALSE(kernel->timedPopup);
}

TEST_F(KernelMainTest, EndBusyStopsWhenTheKeypadFails) {
  Start();
  kernel->keypad.Close();
  kernel->BeginBusy(this);
  kernel->EndBusy(this);  // returns: a failing read ends the drain
  EXPECT_TRUE(kernel->keysAccepted);
}

TEST_F(KernelMainTest, WaitCancelKey) {
  Start();
  PressOnKeypad(TBrisvalKernelMain::kKeyUp, 1);
  PressOnKeypad(TBrisvalKernelMain::kKeyLeft, 1);
  const intptr_t first = kernel->browser->GetSelectedListValue();
  EXPECT_TRUE(kernel->WaitCancelKey(this, 2000));
  EXPECT_EQ(kernel->browser->GetSelectedListValue(), first);  // Up consumed, not routed
  EXPECT_FALSE(kernel->WaitCancelKey(this, 30));
}

TEST_F(KernelMainTest, LanguageSentOnceAfterTheLinksAreUp) {
  kernel->SetLanguage("FR");
  EXPECT_TRUE(audio->Drain().empty());
  EXPECT_TRUE(kernel->languagePending);
  Start();  // the pending code goes out during start-up; Start drained it
  kernel->SetLanguage("DE");
  EXPECT_EQ(audio->RawTrace(), (Trace{"0c a0 b0 m2 len64"}));
  EXPECT_EQ(cache->RawTrace(), (Trace{"0d a0 b0 m4 len64", "12 a0 b0 m4 len0"}));
  EXPECT_EQ(display->Trace(), (Trace{"23 a0 b0 'DE'"}));
}

TEST_F(KernelMainTest, PendingLanguageGoesOutAtStartUp) {
  kernel->SetLanguage("FR");
  stop.Request();
  kernel->StartUp();
  const Trace heard = audio->RawTrace();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "0c a0 b0 m2 len64"), 1);
  const Trace shown = display->Trace();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "23 a0 b0 'FR'"), 1);
  EXPECT_FALSE(kernel->languagePending);
}

TEST_F(KernelMainTest, TimeFormatAndTimeChanged) {
  Start();
  EXPECT_EQ(std::string(kernel->TimeFormat("").GetString()), "24");
  EXPECT_TRUE(display->Drain().empty());
  EXPECT_EQ(std::string(kernel->TimeFormat("24").GetString()), "");
  EXPECT_EQ(std::string(kernel->TimeFormat("12").GetString()), "");
  EXPECT_EQ(display->Trace(), (Trace{"24 a0 b2", "24 a0 b1"}));
  kernel->OnTimeChanged(this);
  EXPECT_EQ(display->Trace(), (Trace{"22 a0 b0"}));
  EXPECT_EQ(audio->RawTrace(), (Trace{"13 a0 b0 m2 len0"}));
  EXPECT_EQ(cache->RawTrace(), (Trace{"12 a0 b0 m4 len0"}));
  kernel->SetServiceToken("abc");
  EXPECT_EQ(audio->RawTrace(), (Trace{"12 a0 b0 m2 len64"}));
}

TEST_F(KernelMainTest, LongHomeEntersStandbyAndOnlyANonVolumeKeyWakes) {
  Start();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, TBrisvalKernelMain::kKindLong);
  EXPECT_TRUE(kernel->inStandby);
  EXPECT_EQ(kernel->currentScreen, static_cast<TBrisvalKernelButton*>(kernel->economy.get()));
  const Trace off = display->Trace();
  EXPECT_EQ(std::count(off.begin(), off.end(), "1e a0 b1"), 1);  // display off
  kernel->DispatchKey(TBrisvalKernelMain::kKeyVolume, 1);
  EXPECT_TRUE(kernel->inStandby);
  EXPECT_EQ(kernel->backlightDeadline, kernel->Now() + 5);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyUp, 1);
  EXPECT_FALSE(kernel->inStandby);
  EXPECT_EQ(kernel->currentScreen, static_cast<TBrisvalKernelButton*>(kernel->hour.get()));
  const Trace on = display->Trace();
  EXPECT_EQ(on.front(), "1e a0 b2");  // display on first
}

TEST_F(KernelMainTest, HomeCyclesTheMainScreensAndVolumeGoesToItsTarget) {
  Start();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);  // browser -> clock
  EXPECT_EQ(kernel->currentScreen, static_cast<TBrisvalKernelButton*>(kernel->hour.get()));
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);  // the clock only reloads its alarms
  EXPECT_EQ(kernel->currentScreen, static_cast<TBrisvalKernelButton*>(kernel->hour.get()));

  struct VolumeProbe : TBrisvalKernelButton {
    VolumeProbe() : TBrisvalKernelButton(nullptr, nullptr) {}
    void Enter(intptr_t) override {}
    void AfterLeave() override {}
    void Draw() override {}
    void Leave() override {}
    void OnVolumeUp(uint8_t, uint8_t) override { ups++; }
    void OnVolumeDown(uint8_t, uint8_t) override { downs++; }
    int ups = 0, downs = 0;
  } probe;
  kernel->SetVolumeTarget(&probe, true);
  for (uint16_t kind : {32, 1, 2, 4, 8, 16, 64})
    kernel->DispatchKey(TBrisvalKernelMain::kKeyVolume, kind);
  EXPECT_EQ(probe.ups, 1);
  EXPECT_EQ(probe.downs, 6);
  kernel->SetVolumeTarget(&probe, false);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyVolume, 32);
  EXPECT_EQ(probe.ups, 1);
}

TEST_F(KernelMainTest, InStandbyAUsbEventWaitsInItsSocketWhileTheLoopSleeps) {
  sandbox.MakeFolders({"/mnt"});
  LinkCapture usb(kernel->usbClient);
  Start();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, TBrisvalKernelMain::kKindLong);
  ASSERT_TRUE(kernel->inStandby);
  const uint8_t plug[] = {0, 0, 1, 0, 5, 0, '/', 'm', 'n', 't', 0};
  ASSERT_EQ(write(usb.peer, plug, sizeof plug), ssize_t(sizeof plug));
  for (int i = 0; i < 3; i++) kernel->LoopPass();
  // Unread, the event must not end every wait: the loop would spin.
  EXPECT_GT(kernel->WaitUs(), 0);
  EXPECT_FALSE(kernel->usbKeyMounted);
  kernel->DispatchKey(TBrisvalKernelMain::kKeyUp, 1);
  ASSERT_FALSE(kernel->inStandby);
  kernel->LoopPass();
  EXPECT_TRUE(kernel->usbKeyMounted);
}

// A descriptor closed while its bit stayed in the loop's set fails every
// select: the loop drops it and goes on serving its links.
TEST_F(KernelMainTest, ADescriptorClosedBehindTheLoopsBackIsDroppedAndTheNextFrameServed) {
  sandbox.MakeFolders({"/mnt"});
  LinkCapture usb(kernel->usbClient);
  Start();
  const int stray = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(stray, 0);
  FD_SET(stray, &kernel->masterSet);
  close(stray);
  const uint8_t plug[] = {0, 0, 1, 0, 5, 0, '/', 'm', 'n', 't', 0};
  ASSERT_EQ(write(usb.peer, plug, sizeof plug), ssize_t(sizeof plug));
  for (int i = 0; i < 3 && !kernel->usbKeyMounted; i++) kernel->LoopPass();
  EXPECT_TRUE(kernel->usbKeyMounted);
  EXPECT_FALSE(FD_ISSET(stray, &kernel->masterSet));
}

TEST_F(KernelMainTest, InThePowerOffStateAKeyLeftUnreadDoesNotEndEveryWait) {
  Start();
  kernel->powerOffState = true;  // the loop serves only the power link
  PressOnKeypad(TBrisvalKernelMain::kKeyDown, 1);
  for (int i = 0; i < 3; i++) kernel->LoopPass();
  EXPECT_GT(kernel->WaitUs(), 0);
}

TEST_F(KernelMainTest, UsbEventFramesSplitAndMergedAreHandled) {
  sandbox.MakeFolders({"/mnt/k"});
  Start();
  auto receive = [this](const uint8_t* bytes, size_t n) {
    kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(bytes),
                      static_cast<uint16_t>(n));
  };
  const uint8_t plug[] = {0, 0, 1, 0, 5, 0, '/', 'm', 'n', 't', 0};
  const uint8_t unplug[] = {0, 0, 2, 0, 0, 0};
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);  // to the clock screen
  receive(plug, 4);
  EXPECT_FALSE(kernel->usbKeyMounted);
  receive(plug + 4, sizeof plug - 4);
  EXPECT_TRUE(kernel->usbKeyMounted);
  EXPECT_STREQ(kernel->usbMountPath.GetString(), "/mnt");
  EXPECT_STREQ(kernel->play->UsbKeyMount().GetString(), "/mnt");  // where its next files are
  EXPECT_EQ(kernel->currentScreen, static_cast<TBrisvalKernelButton*>(kernel->browser.get()));
  EXPECT_EQ(kernel->browser->usbKeyMounted, 1);  // the registered listener was told
  EXPECT_TRUE(kernel->timedPopup);

  std::vector<uint8_t> both(unplug, unplug + sizeof unplug);
  both.insert(both.end(), plug, plug + sizeof plug);
  both.insert(both.end(), unplug, unplug + sizeof unplug);
  receive(both.data(), both.size());
  EXPECT_FALSE(kernel->usbKeyMounted);
  EXPECT_STREQ(kernel->usbMountPath.GetString(), "");
  EXPECT_STREQ(kernel->play->UsbKeyMount().GetString(), "");
  EXPECT_EQ(kernel->browser->usbKeyMounted, 0);

  // A path without its NUL is read only up to the end of its frame.
  const uint8_t bare[] = {0, 0, 1, 0, 6, 0, '/', 'm', 'n', 't', '/', 'k', 0, 0, 2, 0};
  receive(bare, 12);
  EXPECT_STREQ(kernel->usbMountPath.GetString(), "/mnt/k");
}

// A plug event is taken only with a plain path below the mount folder: any
// other is ignored whole, so that neither the key's list nor the engine is
// ever pointed at the device's own folders.
TEST_F(KernelMainTest, APlugEventWithAMountPathOffTheMountFolderIsIgnored) {
  sandbox.MakeFolders({"/mnt/usb"});
  Start();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);  // to the clock screen
  TBrisvalKernelButton* const clock = kernel->currentScreen;
  for (const char* path : {"", "/", "/mnt/../root/data", "/mnt/usb/../../../..", "/media/usb",
                           "/mnt//usb", "/mnt/usb/."}) {
    Plug(path);
    EXPECT_FALSE(kernel->usbKeyMounted) << '"' << path << '"';
    EXPECT_STREQ(kernel->usbMountPath.GetString(), "") << path;
    EXPECT_STREQ(kernel->play->UsbKeyMount().GetString(), "") << path;
    EXPECT_EQ(kernel->browser->usbKeyMounted, 0) << path;
    EXPECT_EQ(kernel->currentScreen, clock) << path;
  }
  Plug("/mnt/usb/");  // as a service may send it
  EXPECT_TRUE(kernel->usbKeyMounted);
  EXPECT_STREQ(kernel->usbMountPath.GetString(), "/mnt/usb/");
  EXPECT_EQ(kernel->browser->usbKeyMounted, 1);
}

// A mount folder that is a link, at its own name or at a name on the way
// from the mount folder, is no key: the plug is ignored whole, and nothing
// where the link leads is listed, looked at or opened. Every look at a
// folder's entries starts from the folder opened, so a folder never opened
// had none of its entries looked at either.
TEST_F(KernelMainTest, AMountFolderThatIsALinkIsIgnoredAndNothingItLeadsToIsOpened) {
  sandbox.Write("/etc/secret.mp3", "etc");
  sandbox.Write("/root/data/sav/saved.mp3", "saved");
  sandbox.MakeFolders({"/mnt", "/root/data/conf"});
  Start();
  kernel->DispatchKey(TBrisvalKernelMain::kKeyHome, 1);  // to the clock screen
  TBrisvalKernelButton* const clock = kernel->currentScreen;
  const struct {
    const char* what;
    const char* link;
    std::string target;
    const char* plugged;
    const char* watched;  // where the link leads
  } cases[] = {
      {"to the device's /etc", "/mnt/usb", sandbox.Path("/etc"), "/mnt/usb", "/etc"},
      {"to /etc, relative", "/mnt/usb", "../etc", "/mnt/usb", "/etc"},
      {"to the device's saved data", "/mnt/usb", "../root/data", "/mnt/usb/", "/root/data"},
      {"to the device's top", "/mnt/usb", sandbox.Root(), "/mnt/usb", "/"},
      {"to the device's top, relative", "/mnt/usb", "..", "/mnt/usb", "/"},
      {"at a name on the way", "/mnt/disk", "../root", "/mnt/disk/data", "/root/data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(symlink(c.target.c_str(), sandbox.Path(c.link).c_str()), 0);
    OpenWatch watch(sandbox.Path(c.watched));
    ASSERT_TRUE(watch.Ok());
    Plug(c.plugged);
    EXPECT_FALSE(kernel->usbKeyMounted);
    EXPECT_STREQ(kernel->usbMountPath.GetString(), "");
    EXPECT_STREQ(kernel->play->UsbKeyMount().GetString(), "");
    EXPECT_EQ(kernel->browser->usbKeyMounted, 0);
    EXPECT_EQ(kernel->currentScreen, clock);
    EXPECT_EQ(watch.TimesOpened(), 0);
    EXPECT_EQ(watch.FilesOpened(), std::vector<std::string>{});
    // The mount folder itself is opened: the way to a key starts there.
    std::vector<std::string> folders = watch.FoldersOpened();
    folders.erase(std::remove(folders.begin(), folders.end(), "mnt"), folders.end());
    EXPECT_EQ(folders, std::vector<std::string>{});
    ASSERT_EQ(unlink(sandbox.Path(c.link).c_str()), 0);
  }

  // A key plugged as a plain folder and then swapped for a link to /etc:
  // its list and its folders are read from the folder that was plugged.
  sandbox.Write("/mnt/usb/Album/a.mp3", "key");
  Plug("/mnt/usb");
  ASSERT_TRUE(kernel->usbKeyMounted);
  ASSERT_EQ(rename(sandbox.Path("/mnt/usb").c_str(), sandbox.Path("/mnt/plugged").c_str()), 0);
  ASSERT_EQ(symlink(sandbox.Path("/etc").c_str(), sandbox.Path("/mnt/usb").c_str()), 0);
  OpenWatch watchEtc(sandbox.Path("/etc"));
  ASSERT_TRUE(watchEtc.Ok());
  auto rows = [](const TBrisvalKernelUsbKey* list) {
    std::vector<std::string> paths;
    for (int i = 0; i < list->rows.count; i++)
      paths.push_back(
          static_cast<const TBrisvalKernelBrowserSelectedItem*>(list->rows.Get(i))->Path.GetString());
    return paths;
  };
  kernel->browser->OpenUsbKey();
  EXPECT_EQ(rows(kernel->browser->usbKey), std::vector<std::string>{"/mnt/usb/Album"});
  kernel->browser->usbKey->ListDirectory(TMAString("/mnt/usb/Album"), TMAString());
  EXPECT_EQ(rows(kernel->browser->usbKey), std::vector<std::string>{"/mnt/usb/Album/a.mp3"});
  // An alarm's source browser, which plays nothing itself, lists the same.
  TBrisvalKernelBrowser* const alarmSources = kernel->alarm1->browser;
  alarmSources->Enter(0);  // told of the key as it registers
  alarmSources->usbKey->ListDirectory(TMAString("/mnt/usb/Album"), TMAString());
  EXPECT_EQ(rows(alarmSources->usbKey), std::vector<std::string>{"/mnt/usb/Album/a.mp3"});
  alarmSources->AfterLeave();
  EXPECT_EQ(watchEtc.TimesOpened(), 0);
  EXPECT_EQ(watchEtc.FilesOpened(), std::vector<std::string>{});

  // The key's folder is held until the key goes.
  const uint8_t unplug[] = {0, 0, UsbLink::BV_IPC_USB_TYPE_UNPLUGGED, 0, 0, 0};
  kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(unplug), sizeof unplug);
  EXPECT_FALSE(kernel->usbKeyFolder.IsOpen());
}

TEST_F(KernelMainTest, ASetUpFileOnAKeyIsAppliedAndUnpluggingReboots) {
  Start();
  unlink(sandbox.Path("/var/commands.log").c_str());  // the Wi-Fi set-up's commands
  mkdir(sandbox.Path("/mnt").c_str(), 0755);
  FILE* f = std::fopen(sandbox.Path("/mnt/BrisvalSetup.ini").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("[Kernel]\nLanguage=FR\n", f);
  std::fclose(f);
  const uint8_t plug[] = {0, 0, 1, 0, 5, 0, '/', 'm', 'n', 't', 0};
  const uint8_t unplug[] = {0, 0, 2, 0, 0, 0};
  kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(plug), sizeof plug);
  EXPECT_TRUE(kernel->usbSetupApplied);
  EXPECT_FALSE(kernel->keysAccepted);
  kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(unplug), sizeof unplug);
  std::string log;
  if (FILE* c = std::fopen(sandbox.Path("/var/commands.log").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, c) != nullptr) log += line;
    std::fclose(c);
  }
  EXPECT_EQ(log,
            "rm /root/data/sav/BrisvalLanguage.ini\n"
            "reboot\n");
  EXPECT_EQ(sandbox.Read("/root/data/sav/BrisvalSetup.ini"), "[Kernel]\nLanguage=FR\n");
}

// The key's set-up file is read once, through the key's confined open: one
// that is no regular file of the key, or is past the limit, is not applied,
// and the device keeps what that read gave, whatever the key's path holds
// afterwards. A stand-in of the device's cp changes the key's file before
// it copies what the path names then, as a key changed between the read
// and a copy by path would.
TEST_F(KernelMainTest, ASetUpFileIsTakenOnlyAsTheKeyHeldItWhenItWasRead) {
  Start();
  mkdir(sandbox.Path("/mnt").c_str(), 0755);
  sandbox.Write("/elsewhere/BrisvalSetup.ini", "[Factory]\nDefault=yes\n");
  const std::string setup = sandbox.Path("/mnt/BrisvalSetup.ini");
  const std::string saved = "/root/data/sav/BrisvalSetup.ini";
  // Exactly as large as a set-up file may be.
  std::string checked = "[Kernel]\nLanguage=FR\n;";
  checked += std::string(16384 - checked.size() - 1, '-') + "\n";
  ASSERT_EQ(checked.size(), 16384u);
  const std::string key = "K=\"$BRISVAL_ROOT/mnt/BrisvalSetup.ini\"\n";
  sandbox.Write("/fakebin/cp",
                "#!/bin/sh\n"
                "[ -x \"$BRISVAL_ROOT/var/swap\" ] && \"$BRISVAL_ROOT/var/swap\"\n"
                "exec /bin/cp \"$BRISVAL_ROOT$1\" \"$BRISVAL_ROOT$2\"\n");
  ASSERT_EQ(chmod(sandbox.Path("/fakebin/cp").c_str(), 0755), 0);
  const uint8_t plug[] = {0, 0, 1, 0, 5, 0, '/', 'm', 'n', 't', 0};
  const uint8_t unplug[] = {0, 0, 2, 0, 0, 0};
  struct Case {
    const char* what;
    std::function<void()> lay;
    const char* swap;  // shell commands the cp stand-in runs first; may be null
    bool applied;
  } cases[] = {
      // A FIFO would hold an open that waits for a writer; a link off the
      // key and a folder are not the key's own file.
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(setup.c_str(), 0644), 0); }, nullptr, false},
      {"a link off the key",
       [&] {
         ASSERT_EQ(symlink(sandbox.Path("/elsewhere/BrisvalSetup.ini").c_str(), setup.c_str()), 0);
       },
       nullptr, false},
      {"a folder", [&] { ASSERT_EQ(mkdir(setup.c_str(), 0755), 0); }, nullptr, false},
      {"one byte past the limit", [&] { sandbox.Write("/mnt/BrisvalSetup.ini", checked + "\n"); },
       nullptr, false},
      {"a file at the limit, swapped for a link off the key once read",
       [&] { sandbox.Write("/mnt/BrisvalSetup.ini", checked); },
       "ln -sf \"$BRISVAL_ROOT/elsewhere/BrisvalSetup.ini\" \"$K\"", true},
      {"a link to a file of the key, swapped for a FIFO once read",
       [&] {
         sandbox.Write("/mnt/conf/setup.ini", checked);
         ASSERT_EQ(symlink("conf/setup.ini", setup.c_str()), 0);
       },
       "rm -f \"$K\"; mkfifo \"$K\"; cat \"$BRISVAL_ROOT/elsewhere/BrisvalSetup.ini\" > \"$K\" &",
       true},
      {"a file at the limit, grown by 8 MB once read",
       [&] { sandbox.Write("/mnt/BrisvalSetup.ini", checked); },
       "head -c 8388608 /dev/zero >> \"$K\"", true},
  };
  OpenWatch watchElsewhere(sandbox.Path("/elsewhere"));
  ASSERT_TRUE(watchElsewhere.Ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(sandbox.Path(saved).c_str());
    unlink(sandbox.Path("/var/swap").c_str());
    if (c.swap != nullptr) {
      sandbox.Write("/var/swap", "#!/bin/sh\n" + key + c.swap + "\n");
      ASSERT_EQ(chmod(sandbox.Path("/var/swap").c_str(), 0755), 0);
    }
    c.lay();
    kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(plug), sizeof plug);
    EXPECT_TRUE(kernel->usbKeyMounted);
    EXPECT_EQ(kernel->usbSetupApplied, c.applied);
    if (c.applied) {
      EXPECT_TRUE(sandbox.Read(saved) == checked) << sandbox.Read(saved).size() << " bytes kept";
    } else {
      EXPECT_EQ(access(sandbox.Path(saved).c_str(), F_OK), -1);
    }
    kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(unplug), sizeof unplug);
    kernel->usbSetupApplied = false;
    if (unlink(setup.c_str()) != 0) rmdir(setup.c_str());
  }
  EXPECT_EQ(watchElsewhere.FilesOpened(), std::vector<std::string>{});
}

// A set-up file that cannot be saved changes nothing: the language and time
// zone chosen before stay, rather than leaving the device with neither the
// old values nor the key's. The save fails because a folder stands where the
// device's set-up file goes (a rename cannot replace it).
TEST_F(KernelMainTest, ASetUpFileThatCannotBeSavedChangesNothing) {
  Start();
  sandbox.Write("/root/data/sav/BrisvalLanguage.ini", "[Language]\nLanguage=EN\n");
  sandbox.Write("/root/data/sav/BrisvalTimeZone.ini", "Europe/London");
  ASSERT_EQ(mkdir(sandbox.Path("/root/data/sav/BrisvalSetup.ini").c_str(), 0755), 0);
  sandbox.Write("/mnt/BrisvalSetup.ini", "[Kernel]\nLanguage=FR\nTimeZone=Europe/Paris\n");
  unlink(sandbox.Path("/var/commands.log").c_str());
  const uint8_t plug[] = {0, 0, 1, 0, 5, 0, '/', 'm', 'n', 't', 0};
  testing::internal::CaptureStderr();
  kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(plug), sizeof plug);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot save"), std::string::npos);
  EXPECT_TRUE(kernel->usbSetupApplied);
  EXPECT_EQ(access(sandbox.Path("/var/commands.log").c_str(), F_OK), -1)
      << sandbox.Read("/var/commands.log");
  EXPECT_EQ(sandbox.Read("/root/data/sav/BrisvalLanguage.ini"), "[Language]\nLanguage=EN\n");
  EXPECT_EQ(sandbox.Read("/root/data/sav/BrisvalTimeZone.ini"), "Europe/London");
}

// Every text from outside reaches the display (and the console) through the
// one door the station titles take: no control byte in any frame the
// display is sent, whatever a key, a file or a peer holds. Each source gets
// the hostile bytes in Latin-1 (an escape sequence, a C1 control, DEL, a
// UTF-8 letter among them, so it is no UTF-8) and in UTF-8 (whose letter
// must then show as the display's Latin-1).
TEST_F(KernelMainTest, OutsideTextsReachTheDisplayWithoutAControlByte) {
  const struct {
    const char* what;
    std::string bytes;
    const char* shownLetter;  // what must show for the UTF-8 letter
  } hostile[] = {
      {"Latin-1", std::string("Zq\x1B[2J\x85 caf\xC3\xA9 \x7F end"), "caf\xC3\xA9"},
      {"UTF-8", std::string("Zq\x1B[2J\xC2\x85 caf\xC3\xA9 \x7F end"), "caf\xE9"},
  };
  const uint8_t plug[] = {0, 0, 1, 0, 5, 0, '/', 'm', 'n', 't', 0};
  const uint8_t unplug[] = {0, 0, 2, 0, 0, 0};
  auto plugKey = [&] {
    kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(plug), sizeof plug);
  };
  struct Source {
    const char* what;
    std::function<void(const std::string&)> feed;
  } sources[] = {
      {"factory key texts (BrisvalIndusLanguage.ini), on the display and the console",
       [&](const std::string& h) {
         sandbox.Write("/mnt/BrisvalIndus.ini", "[Tests]\nKeypad=yes\n");
         std::string texts = "[Languages]\nCount=1\n0=EN\n[EN]\n";
         for (const char* key : {"INIT_TITLE", "PLS_WAIT", "BUTTONS_TITLE", "BUTTONS_TESTS"})
           texts += std::string("BV_KERNEL_INDUS_") + key + "=" + h + "\n";
         sandbox.Write("/mnt/BrisvalIndusLanguage.ini", texts);
         testing::internal::CaptureStderr();
         kernel->indus->Enter(0);
         kernel->indus->Draw();
         const std::string console = testing::internal::GetCapturedStderr();
         EXPECT_NE(console.find("Zq"), std::string::npos) << console;
         for (const unsigned char c : console)
           EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)))
               << "console byte " << int(c);
       }},
      {"a set-up key's DNSName, saved and shown on the diagnostic screen",
       [&](const std::string& h) {
         sandbox.Write("/mnt/BrisvalSetup.ini", "[Cache]\nDNSName=" + h + "\n");
         plugKey();
         ASSERT_TRUE(kernel->usbSetupApplied);
         // Taken in as the screens take what the user types.
         const std::string saved = sandbox.Read("/root/data/sav/BrisvalSetup.ini");
         EXPECT_NE(saved.find("DNSName=Zq?[2J?"), std::string::npos) << saved;
         kernel->config->diagnostic->ShowResultPage(0, 0, 1);
         kernel->OnReceive(&kernel->usbClient, reinterpret_cast<const char*>(unplug),
                           sizeof unplug);
       }},
      {"a USB key's file name, in the key's list",
       [&](const std::string& h) {
         sandbox.Write("/mnt/" + h + ".mp3", "ID3");
         plugKey();
       }},
  };
  for (const auto& text : hostile) {
    for (const Source& source : sources) {
      SCOPED_TRACE(std::string(source.what) + ", " + text.what);
      TearDown();
      std::filesystem::remove_all(sandbox.Path("/mnt"));
      std::filesystem::remove_all(sandbox.Path("/root/data/sav/BrisvalSetup.ini"));
      ASSERT_EQ(mkdir(sandbox.Path("/mnt").c_str(), 0755), 0);
      SetUp();
      Start();
      source.feed(text.bytes);
      const std::vector<std::string> frames = LinkCapture::Lines(display->Drain());
      bool shown = false, letter = false;
      for (const std::string& frame : frames) {
        shown = shown || frame.find("Zq") != std::string::npos;
        letter = letter || frame.find(text.shownLetter) != std::string::npos;
        for (const unsigned char c : frame)
          EXPECT_TRUE(c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0))
              << "byte " << int(c) << " in " << frame;
      }
      EXPECT_TRUE(shown) << "the text never reached the display";
      EXPECT_TRUE(letter) << "the letter is not shown as " << text.shownLetter;
    }
  }
}

}  // namespace
