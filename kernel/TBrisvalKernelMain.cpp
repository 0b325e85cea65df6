#include "kernel/TBrisvalKernelMain.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>

#include <utility>

#include "framework/links/AudioLink.h"
#include "framework/links/CacheLink.h"
#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameWriter.h"
#include "framework/links/PowerLink.h"
#include "framework/links/ShowLink.h"
#include "framework/links/UPnPLink.h"
#include "framework/links/UpdateLink.h"
#include "framework/links/UsbLink.h"
#include "framework/net/TMAEntSelect.h"
#include "framework/service/TBVLanguage.h"
#include "framework/text/CharsetConversion.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelEconomy.h"
#include "kernel/TBrisvalKernelHour.h"
#include "kernel/TBrisvalKernelIHMBuilder.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/TBrisvalKernelPlayOptions.h"
#include "kernel/TBrisvalKernelPower.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "kernel/TBrisvalKernelUpdate.h"
#include "kernel/TBrisvalKernelUsbKeyListener.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelPreset.h"
#include "kernel/settings/TBrisvalKernelAlarm.h"
#include "kernel/settings/TBrisvalKernelConfig.h"
#include "kernel/settings/TBrisvalKernelConfigHour.h"
#include "kernel/settings/TBrisvalKernelConfigTime.h"
#include "kernel/settings/TBrisvalKernelIndus.h"
#include "kernel/settings/TBrisvalKernelLanguage.h"
#include "kernel/settings/TBrisvalKernelLocalization.h"
#include "kernel/settings/TBrisvalKernelReset.h"
#include "kernel/settings/TBrisvalKernelScreen.h"
#include "kernel/settings/TBrisvalKernelWifi.h"
#include "kernel/settings/TBrisvalKernelWizard.h"
#include "kernel/wireless/TMAWifi.h"
#include "platform/AtomicFile.h"
#include "platform/ConfinedFile.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformShell.h"
#include "platform/PlatformStopSignals.h"

namespace {

constexpr const char* kLocalHost = "127.0.0.1";
constexpr const char* kLanguageFile = "/root/data/conf/BrisvalLanguage.ini";

// Timer lengths, in seconds.
constexpr time_t kBacklightTime = 120;
constexpr time_t kBacklightPlayingTime = 600;
constexpr time_t kMenuTime = 60;
constexpr time_t kStandbyTime = 300;
constexpr time_t kActivityTime = 600;
constexpr time_t kDailyTime = 86400;
constexpr time_t kSettingsTime = 900;
// A timed pop-up stays this long from the moment it shows, measured finer
// than the whole-second timers: counted in whole seconds it would last
// anywhere from one to two, and a result that comes just before a second
// ends would be gone before it could be read.
constexpr int64_t kPopupTimeUs = 2000000;
constexpr time_t kVolumeWakeTime = 1;
constexpr time_t kVolumeLightTime = 5;
// A deadline this far in the past means the clock jumped forward.
constexpr time_t kClockJump = 5000000;

// The set-up file on a USB key, the largest one applied, and the device's
// settings file it becomes.
constexpr const char* kUsbSetupFile = "/mnt/BrisvalSetup.ini";
constexpr size_t kMaxUsbSetupSize = 16384;
constexpr const char* kDeviceSetupFile = "/root/data/sav/BrisvalSetup.ini";

// EndBusy drains at most this many queued events, so that a keypad that
// never reports "empty" cannot hold the loop.
constexpr int kMaxDrainedEvents = 256;

// Key notice to the audio engine: B by key code, A by event kind.
uint8_t KeyNoticeB(uint16_t code, uint16_t kind) {
  using Tool = TBrisvalKernelMainTool;
  if (Tool::IsPresetKey(code)) return static_cast<uint8_t>(code);
  switch (code) {
    case Tool::kKeyFav: return 0x09;
    case Tool::kKeyUp: return 0x10;
    case Tool::kKeyDown: return 0x11;
    case Tool::kKeyRight: return 0x13;
    case Tool::kKeyLeft: return 0x12;
    case Tool::kKeySelect: return 0x14;
    case Tool::kKeyVolume: return kind == Tool::kKindVolumeUp ? 0x16 : 0x15;
    default: return 0x00;
  }
}

uint8_t KeyNoticeA(uint16_t kind) {
  switch (kind) {
    case 1: return 1;
    case 2: return 3;
    case 4: return 4;
    case 8: return 2;
    case 16: return 5;
    case 32: return 1;
    case 64: return 1;
    default: return 0;
  }
}

}  // namespace

TBrisvalKernelMain::TBrisvalKernelMain(PlatformClock& clock, PlatformStopSignal& stop)
    : clock(&clock), stop(stop), connectRetry(clock) {
  TMAEntClient* display = &displayClient;
  language = std::make_unique<TBVLanguage>(kLanguageFile);
  // The stored language is in force before any screen translates a text.
  languageScreen = std::make_unique<TBrisvalKernelLanguage>(display, this, language.get());
  // The clients and the play screen read the same clock as the main object.
  cache = std::make_unique<TBrisvalKernelCache>(&cacheClient, this, &clock);
  upnp = std::make_unique<TBrisvalKernelUPnP>(&upnpClient, this, &clock);
  play = std::make_unique<TBrisvalKernelPlay>(display, &audioClient, cache.get(), upnp.get(), this,
                                              &clock);
  preset = std::make_unique<TBrisvalKernelPreset>(display, cache.get(), play.get(), upnp.get(),
                                                  this, &clock);
  alarm1 = std::make_unique<TBrisvalKernelAlarm>(display, this, cache.get(), preset.get(),
                                                 play.get(), clock);
  alarm1->SetAlarmNumber(1);
  alarm2 = std::make_unique<TBrisvalKernelAlarm>(display, this, cache.get(), preset.get(),
                                                 play.get(), clock);
  alarm2->SetAlarmNumber(2);
  localization = std::make_unique<TBrisvalKernelLocalization>(display, this, cache.get());
  power = std::make_unique<TBrisvalKernelPower>(display, &powerClient, this, clock);
  update = std::make_unique<TBrisvalKernelUpdate>(display, &updateClient, this);
  messages = std::make_unique<TBrisvalKernelIHMBuilder>(display, this);
  wifi = std::make_unique<TBrisvalKernelWifi>(display, this, cache.get(), language.get(), clock);
  configHour = std::make_unique<TBrisvalKernelConfigHour>(display, this);
  configTime = std::make_unique<TBrisvalKernelConfigTime>(display, this, clock);
  wizard = std::make_unique<TBrisvalKernelWizard>(display, this, wifi.get(), configHour.get(),
                                                  languageScreen.get(), localization.get());
  browser = std::make_unique<TBrisvalKernelBrowser>(display, cache.get(), play.get(), upnp.get(),
                                                    this, &clock);
  hour = std::make_unique<TBrisvalKernelHour>(display, play.get(), cache.get(), this,
                                              configHour.get(), alarm1.get(), alarm2.get(),
                                              configTime.get(), browser.get(), upnp.get(), &clock);
  config = std::make_unique<TBrisvalKernelConfig>(
      display, update.get(), this, cache.get(), wifi.get(), configHour.get(), languageScreen.get(),
      play.get(), alarm1.get(), alarm2.get(), configTime.get(), localization.get(), clock);
  economy = std::make_unique<TBrisvalKernelEconomy>(display, this);
  indus = std::make_unique<TBrisvalKernelIndus>(display, this, wifi.get(), languageScreen.get(),
                                                play.get());
  FD_ZERO(&masterSet);

  ServedObject powerMonitor = Served(power.get());
  powerMonitor.then = &TBrisvalKernelMain::PassGoesOn;
  ServedObject updateScreen = Served(update.get());
  updateScreen.then = &TBrisvalKernelMain::FollowUpdateOffer;
  ServedObject usbEvents{[this](fd_set& set) { usbClient.AddToMasterSet(set); },
                         [this](fd_set& ready) { usbClient.OnReadable(ready); },
                         [this](fd_set& set) { usbClient.RemoveFromSet(set); },
                         &TBrisvalKernelMain::ServesUsbEvents};
  servedObjects = {powerMonitor,
                   updateScreen,
                   usbEvents,
                   Served(play.get()),
                   Served(wifi.get(), &TBrisvalKernelMain::ServesWifi),
                   Served(configHour.get()),
                   Served(wizard.get()),
                   Served(cache.get()),
                   Served(hour.get()),
                   Served(upnp.get()),
                   Served(browser.get()),
                   Served(config.get()),
                   Served(preset.get()),
                   Served(indus.get()),
                   Served(configTime.get()),
                   Served(alarm1.get()),
                   Served(alarm2.get())};
}

template <class T>
TBrisvalKernelMain::ServedObject TBrisvalKernelMain::Served(
    T* object, bool (TBrisvalKernelMain::*served)() const) {
  return {[object](fd_set& set) { object->AddFds(set); },
          [object](fd_set& ready) { object->HandleFds(ready); },
          [object](fd_set& set) { object->RemoveFds(set); }, served};
}

TBrisvalKernelMain::~TBrisvalKernelMain() {
  // Links first: a link still open when its listener is gone would call the
  // listener when it closes. After ShutDown these do nothing.
  for (TMAEntClient* link : Links()) link->Close();
  // The screens and clients go after this, in the reverse order of their
  // declaration (see the header).
}

time_t TBrisvalKernelMain::Now() { return static_cast<time_t>(clock->MonotonicUs() / 1000000); }

// ------------------------------------------------------------------ Run

bool TBrisvalKernelMain::StopRequested() const { return stop.Requested(); }

void TBrisvalKernelMain::Run() {
  const PlatformStopSignalWindow window;
  StartUp();
  while (!StopRequested()) LoopPass(WaitUs(), window.WaitMask());
  ShutDown();
}

long TBrisvalKernelMain::WaitUs() {
  constexpr int64_t kSecondUs = 1000000;
  if (!linksConnected) return connectRetry.WaitUs();
  if (passAgain) return 0;
  const int64_t now = clock->MonotonicUs();
  int64_t wait = kSecondUs - now % kSecondUs;
  const timeval wall = clock->Now();
  wait = std::min<int64_t>(wait, kSecondUs - wall.tv_usec);
  if (dueUs != kNothingDue) wait = std::min<int64_t>(wait, std::max<int64_t>(dueUs - now, 0));
  return static_cast<long>(wait);
}

void TBrisvalKernelMain::WakeAt(int64_t monotonicUs) {
  if (monotonicUs < dueUs) dueUs = monotonicUs;
}

void TBrisvalKernelMain::SetStartClock() {
  // The device has no clock that survives power-off: it starts at a fixed,
  // recognisable date until the radio service or the user sets the time.
  const time_t now = clock->Time();
  struct tm local {};
  localtime_r(&now, &local);
  local.tm_year = 2006 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 1;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const time_t start = mktime(&local);
  if (start != static_cast<time_t>(-1)) (void)clock->SetTime(start);
}

std::array<TMAEntClient*, 7> TBrisvalKernelMain::Links() {
  return {&displayClient, &audioClient, &cacheClient, &usbClient,
          &updateClient,  &powerClient, &upnpClient};
}

void TBrisvalKernelMain::ConnectLinks() {
  struct Link {
    TMAEntClient* client;
    uint16_t port;
  };
  const Link links[] = {
      {&displayClient, ShowLink::kPort},     {&audioClient, AudioLink::kPort},
      {&updateClient, UpdateLink::kPort},    {&powerClient, PowerLink::kPort},
      {&usbClient, UsbLink::kPort},          {&cacheClient, CacheLink::kDefaultPort},
      {&upnpClient, UPnPLink::kDefaultPort},
  };
  // Each link waits for the ones before it, so the peers see the
  // controller in a fixed order.
  for (const Link& link : links) {
    if (link.client->connected) continue;
    if (!link.client->Connect(kLocalHost, link.port)) break;
  }
  bool all = true;
  for (const Link& link : links) all = all && link.client->connected;
  // A stop ends the waiting: the screens start with the links there are
  // (a link left unconnected drops what is written to it).
  if (all || StopRequested()) StartScreens();
}

void TBrisvalKernelMain::RemoveSaveLeftovers() {
  // Every file the controller saves, whichever screen saves it.
  static constexpr const char* kSavedFiles[] = {
      TBrisvalKernelHour::kAlarmsFile,
      TBrisvalKernelPlayOptions::kEqualiserFile,
      TBrisvalKernelScreen::kSettingsFile,
      TBrisvalKernelWifi::kSettingsFile,
      TBrisvalKernelConfigTime::kSettingsFile,
      TBrisvalKernelWizard::kStateFile,
      TBrisvalKernelPower::kSettingsFile,
      TBrisvalKernelLanguage::kChoiceFile,
      TBrisvalKernelConfigHour::kSelectionFile,
      TBrisvalKernelReset::kMarkerFile,
      TMAWifi::kWpaConfigFile,
      kDeviceSetupFile,
  };
  for (const char* file : kSavedFiles) AtomicFile::RemoveLeftovers(PlatformPath(file));
}

void TBrisvalKernelMain::StartUp() {
  RemoveSaveLeftovers();
  SetStartClock();
  connectRetry.Reset();
  if (connectRetry.Due()) ConnectLinks();
}

void TBrisvalKernelMain::StartScreens() {
  linksConnected = true;
  if (languagePending) SetLanguage(pendingLanguage);

  // A keypad that cannot be opened is simply not served.
  (void)keypad.Open();

  const time_t now = Now();
  backlightDeadline = now + kBacklightTime;
  messages->SetBacklight(true);
  backlightOn = true;
  menuDeadline = now + kMenuTime;
  standbyDeadline = now + kStandbyTime;
  activityDeadline = now + kActivityTime;
  dailyDeadline = now + kDailyTime;

  if (keypad.Fd() >= 0 && keypad.Fd() < FD_SETSIZE) FD_SET(keypad.Fd(), &masterSet);
  usbClient.listener = this;
  wizard->listener = this;
  browser->showServiceMenu = 1;
  browser->showMediaServers = 1;
  browser->showFavourites = 1;
  browser->showUsbKey = 1;
  browser->showConfiguration = 1;

  play->SetButtonListener(this);
  hour->owner = this;
  browser->owner = this;
  preset->owner = this;
  indus->owner = this;
  for (const ServedObject& object : servedObjects) object.add(masterSet);

  UpdateStandbyAlarms(this);
  economy->SetMessageIndicator(false);

  currentScreen = wizard.get();
  wizard->Enter(0);
  wizard->Draw();

  usbBufferId = NewBuffer();
  messages->SendStatusIcons(ShowLink::StatusIcon::kNoLevel);
  manualTimeOffset = configTime->GetManualOffset();
  (void)TimeFormat(configTime->GetFormat());
  power->SendDuration();
}

void TBrisvalKernelMain::LoopPass(long waitUs, const sigset_t* waitMask) {
  if (!linksConnected) {
    // Waiting for the links: nothing else is served yet. The wait ends at
    // the next try, or at once on a stop signal.
    fd_set none, ready;
    FD_ZERO(&none);
    (void)TMAEntSelect::Wait(none, ready, connectRetry.WaitUs(), waitMask);
    if (!StopRequested() && connectRetry.Due()) ConnectLinks();
    return;
  }
  // A link that is not served this pass is not waited on either: its bytes
  // wait in the socket, and waiting on them would end every wait at once
  // (the loop would spin through standby, or the power-off state).
  fd_set waitSet = masterSet;
  if (powerOffState) {
    FD_ZERO(&waitSet);
    powerClient.AddToSet(waitSet);
  } else if (!ServesUsbEvents() && usbClient.connected) {
    FD_CLR(usbClient.fd, &waitSet);
  }
  fd_set ready;
  const int64_t due = dueUs;
  const int n = TMAEntSelect::Wait(waitSet, ready, waitUs, waitMask);
  if (StopRequested()) return;
  fd_set lost;
  if (n < 0 && TMAEntSelect::DropClosed(masterSet, lost, "BrisvalKernel") > 0) {
    for (TMAEntClient* link : Links()) link->CloseIfLost(lost);
  }
  // The screens report their deadlines anew during the pass.
  dueUs = kNothingDue;
  passAgain = n > 0 || (due != kNothingDue && clock->MonotonicUs() >= due);

  for (const ServedObject& object : servedObjects) {
    if (object.served != nullptr && !(this->*object.served)()) continue;
    object.serve(ready);
    if (object.then != nullptr && !(this->*object.then)()) return;
  }

  // A USB key plugged during the first-use steps: the factory test first.
  if (usbKeyMounted && wizard->shown && !indus->active && !indus->probed) {
    indus->Enter(0);
    if (indus->active) {
      currentScreen = indus.get();
      indus->Draw();
    } else {
      (void)ApplyUsbSetup();
    }
  }

  ServeKeypad(ready);
  CheckAlarms(Now());
  CheckTimers();
}

bool TBrisvalKernelMain::FollowUpdateOffer() {
  // An update that an offer started has taken the display: it becomes the
  // current screen, so that no other screen draws over it.
  if (update->InProgress() && !update->entered && currentScreen != update.get() &&
      currentScreen != wizard.get() && currentScreen != indus.get()) {
    // The Wi-Fi set-up's closing pop-up (the offer follows the network's
    // coming up) must not hide the update.
    if (currentScreen == wifi.get() && timedPopup) ClosePopup(this);
    if (currentScreen != nullptr) {
      currentScreen->Leave();
      currentScreen->AfterLeave();
    }
    currentScreen = update.get();
  }
  return true;
}

bool TBrisvalKernelMain::ServesUsbEvents() const {
  return (usbEventsEnabled && !inStandby) || wizard->shown;
}

void TBrisvalKernelMain::ShutDown() {
  DeleteBuffer(usbBufferId);
  usbBufferId = 0;
  displayClient.Close();
  audioClient.Close();
  cacheClient.Close();
  usbClient.Close();
  updateClient.Close();
  powerClient.Close();
  upnpClient.Close();

  for (const ServedObject& object : servedObjects) object.remove(masterSet);

  if (keypad.Fd() >= 0 && keypad.Fd() < FD_SETSIZE) FD_CLR(keypad.Fd(), &masterSet);
  keypad.Close();
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelMain::ServeKeypad(const fd_set& ready) {
  const int fd = keypad.Fd();
  if (fd < 0 || fd >= FD_SETSIZE || !FD_ISSET(fd, &ready)) return;
  if (volumeWakeGuard == 0) RestartBacklight();
  uint32_t word = 0;
  if (!keypad.ReadEvent(word) || word == 0) return;
  DispatchKey(PlatformKeypad::Code(word), PlatformKeypad::Kind(word));
  if (update->HasPendingCheck()) update->StartPendingCheck();
}

void TBrisvalKernelMain::RestartBacklight() {
  const bool long_ = !power->IsBatteryUnmonitored() && play->IsPlaying();
  backlightDeadline = Now() + (long_ ? kBacklightPlayingTime : kBacklightTime);
  messages->SetBacklight(true);
}

void TBrisvalKernelMain::SendToLink(TMAEntClient& link, const ControlFrameWriter& frame) {
  if (frame.Ok()) (void)frame.SendTo(link);
}

void TBrisvalKernelMain::SendKeyNotice(uint16_t code, uint16_t kind) {
  SendToLink(audioClient, AudioLink::EncodeFrame(AudioLink::BV_IPC_AUDIO_TYPE_KEY, KeyNoticeA(kind),
                                                 KeyNoticeB(code, kind)));
}

void TBrisvalKernelMain::DispatchKey(uint16_t code, uint16_t kind) {
  time_t now = Now();
  if (settingsDeadline != 0) settingsDeadline = now + kSettingsTime;
  menuDeadline = now + kMenuTime;
  standbyDeadline = now + kStandbyTime;
  SendKeyNotice(code, kind);

  if (!backlightOn) {
    if (code == kKeyVolume) {
      backlightDeadline = now + kVolumeLightTime;
      if (volumeWakeGuard == 0) {
        volumeWakeGuard = now + kVolumeWakeTime;
        return;
      }
      if (volumeWakeGuard + kClockJump < now) volumeWakeGuard = now + kVolumeWakeTime;
      if (now < volumeWakeGuard) return;
      volumeWakeGuard = 0;
      backlightOn = true;
    } else {
      backlightOn = true;
      volumeWakeGuard = 0;
    }
    RestartBacklight();
    // The key that lit the screen is handled as if the screen had been lit.
    DispatchKey(code, kind);
    return;
  }

  if (inStandby) {
    if (code == kKeyVolume) {
      backlightDeadline = now + kVolumeLightTime;
      return;
    }
    economy->Leave();
    economy->AfterLeave();
    inStandby = false;
    if (powerStandbySent) {
      power->SendStandbyOff();
      power->SendWifiOn();
      powerStandbySent = false;
      ShowPopup(nullptr, ShowLink::PopupIcon::kWait, kPopupPlain, Translate("KERNEL_MAIN_WAIT"));
      pendingWakeKeyCode = code;
      pendingWakeKeyKind = kind;
      return;
    }
    usbEventsEnabled = true;
    currentScreen = hour.get();
    hour->Enter(0);
    hour->Draw();
    pendingWakeKeyCode = pendingWakeKeyKind = 0;
    if (IsPresetKey(code))
      TBrisvalKernelButton::RouteKeyPreset(hour.get(), static_cast<uint8_t>(code), 0, 0);
    else if (code == kKeySelect)
      TBrisvalKernelButton::RouteKeySelect(hour.get(), 0, 0);
    return;
  }

  bool consumed = false;
  if (modalPopup) {
    popupLock = false;
    ClosePopup(this);
    consumed = true;
  } else if (timedPopup) {
    EndTimedPopup();
    consumed = true;
  }
  if (!keysAccepted) {
    HoldBacklight(this);
    consumed = true;
  }
  if (consumed) return;

  if (keyFilterEnabled && TBrisvalKernelButton::RouteFilterKey(currentScreen, code, kind)) return;
  RouteKey(code, kind);
}

void TBrisvalKernelMain::RouteKey(uint16_t code, uint16_t kind) {
  const uint8_t longPress = kind == kKindLong ? 1 : 0;
  const uint8_t kind4 = kind == kKind4 ? 1 : 0;
  TBrisvalKernelButton* screen = currentScreen;
  if (IsPresetKey(code)) {
    TBrisvalKernelButton::RouteKeyPreset(screen, static_cast<uint8_t>(code), longPress, kind4);
    return;
  }
  switch (code) {
    case kKeyHome:
      if (longPress)
        EnterStandby(this);
      else
        TBrisvalKernelButton::RouteKeyHome(screen, 0, kind4);
      break;
    case kKeyFav:
      if (currentScreen != indus.get() && currentScreen != play.get() && play->IsPlaying()) SwitchTo(play.get());
      TBrisvalKernelButton::RouteKeyFav(currentScreen, longPress, kind4);
      break;
    case kKeyUp: TBrisvalKernelButton::RouteKeyUp(screen, longPress, kind4); break;
    case kKeyDown: TBrisvalKernelButton::RouteKeyDown(screen, longPress, kind4); break;
    case kKeyRight: TBrisvalKernelButton::RouteKeyRight(screen, longPress, kind4); break;
    case kKeyLeft: TBrisvalKernelButton::RouteKeyLeft(screen, longPress, kind4); break;
    case kKeySelect: TBrisvalKernelButton::RouteKeySelect(screen, longPress, kind4); break;
    case kKeyVolume:
      if (volumeTarget != nullptr) {
        if (kind == kKindVolumeUp)
          TBrisvalKernelButton::RouteVolumeUp(volumeTarget, longPress, kind4);
        else
          TBrisvalKernelButton::RouteVolumeDown(volumeTarget, longPress, kind4);
      } else if (kind == kKindVolumeUp) {
        play->VolumeUp();
      } else {
        play->VolumeDown();
      }
      break;
    default: break;
  }
}

// ------------------------------------------------------------------ screens

void TBrisvalKernelMain::SwitchTo(TBrisvalKernelButton* screen, intptr_t arg) {
  if (currentScreen != nullptr) {
    currentScreen->Leave();
    currentScreen->AfterLeave();
  }
  currentScreen = screen;
  screen->Enter(arg);
  screen->Draw();
}

void TBrisvalKernelMain::OnButtonFinished(TBrisvalKernelButton* sender) {
  // The Wi-Fi set-up ends while an update holds the display: the update
  // screen stays; it hands over itself when it ends.
  if (sender == wifi.get() && update->InProgress()) return;
  if ((sender == wizard.get() && !wizard->shown) || (sender == indus.get() && !indus->active)) {
    wifi->Start(0, 0);
    currentScreen = wifi.get();
    wifi->owner = this;
    return;
  }
  if (sender == preset.get()) {
    if (currentScreen != preset.get()) return;
    preset->Leave();
    TBrisvalKernelButton* next = preset->GetReturnScreen();
    if (next == nullptr) next = play.get();
    if (next == play.get()) {
      bool mediaItem = false, serviceItem = false;
      int itemId = 0, backMenuId = 0;
      TMAString source;
      play->GetPlayingSource(mediaItem, serviceItem, itemId, backMenuId, source);
      (void)mediaItem;
      (void)itemId;
      if ((!serviceItem && source.GetLength() == 0) || (serviceItem && backMenuId == 0))
        next = browser.get();
    }
    currentScreen = next;
    next->Enter(0);
    next->Draw();
    return;
  }
  if (sender == play.get()) {
    if (currentScreen != nullptr) {
      currentScreen->Leave();
      currentScreen->AfterLeave();
    }
    currentScreen = browser.get();
    browser->Enter(0);
    browser->ShowCurrentSource();
    return;
  }

  if (currentScreen != nullptr) {
    currentScreen->Leave();
    if (currentScreen != wifi.get()) currentScreen->AfterLeave();
  }
  usbEventsEnabled = true;
  const bool wakeKeyPending = pendingWakeKeyCode != 0;
  if (!usbSetupApplied) {
    currentScreen = wakeKeyPending ? static_cast<TBrisvalKernelButton*>(play.get()) : browser.get();
    currentScreen->Enter(0);
    currentScreen->Draw();
  }
  if (wizard->shown) {
    wizard->shown = 0;
    if (usbKeyMounted) {
      if (usbKeyListener != nullptr) usbKeyListener->OnUsbKey(this, true, usbMountPath);
      popupLock = false;
      ShowPopup(nullptr, ShowLink::PopupIcon::kDone, kPopupTimed,
                Translate("KERNEL_MAIN_USB_KEY_PLUGGED"));
      popupLock = true;
      menuDeadline = Now() + kMenuTime;
    }
    return;
  }
  if (!wakeKeyPending) {
    if (wifiRestartPending) {
      wifiRestartPending = false;
      SwitchTo(hour.get());
      if (replayAfterRestart) {
        replayAfterRestart = false;
        play->Replay();
        ShowPlay(this);
      }
    }
    return;
  }
  const uint16_t code = pendingWakeKeyCode;
  pendingWakeKeyCode = pendingWakeKeyKind = 0;
  if (IsPresetKey(code)) {
    TBrisvalKernelButton::RouteKeyPreset(currentScreen, static_cast<uint8_t>(code), 0, 0);
  } else if (code == kKeySelect) {
    SwitchTo(hour.get());
    TBrisvalKernelButton::RouteKeySelect(hour.get(), 0, 0);
  }
}

void TBrisvalKernelMain::OnButtonNext(TBrisvalKernelButton*) {
  if (currentScreen == hour.get())
    SwitchTo(play->IsPlaying() ? static_cast<TBrisvalKernelButton*>(play.get()) : browser.get());
  else if (currentScreen == play.get())
    SwitchTo(browser.get());
  else if (currentScreen == browser.get())
    SwitchTo(hour.get());
}

// ------------------------------------------------------------------ popups

void TBrisvalKernelMain::ShowPopup(TBrisvalKernelIHMBuilder* listener, ShowLink::PopupIcon icon,
                                   int mode, const TMAString& text) {
  if (!popupLock) {
    messages->SendPopup(icon, text);
    if (mode == kPopupModal) modalPopup = true;
  }
  if (mode == kPopupTimed) {
    timedPopup = true;
    if (listener != nullptr) popupListener = listener;
    popupDeadlineUs = clock->MonotonicUs() + kPopupTimeUs;
  } else if (mode == kPopupPowerOff) {
    powerOffState = true;
    play->SetCodecWatchdog(true);
    power->SendWifiOff();
  }
  popupShownInCallback = true;
}

void TBrisvalKernelMain::ClosePopup(const void*) {
  if (popupLock) return;
  messages->SendPopupClose();
  popupDeadlineUs = 0;
  modalPopup = false;
  timedPopup = false;
  popupListener = nullptr;
}

void TBrisvalKernelMain::EndTimedPopup() {
  timedPopup = false;
  popupShownInCallback = false;
  if (popupListener != nullptr) {
    // A screen learns through AfterLeave that its popup has gone; the power
    // monitor has nothing to do then.
    if (auto* screen = dynamic_cast<TBrisvalKernelButton*>(popupListener)) screen->AfterLeave();
  }
  popupLock = false;
  if (!popupShownInCallback) ClosePopup(this);
  popupShownInCallback = false;
}

void TBrisvalKernelMain::CheckAlarms(time_t now) {
  if (!inStandby) {
    if (power->IsBatteryUnmonitored() || play->IsPlaying() || play->IsPaused() ||
        update->InProgress())
      standbyDeadline = now + kStandbyTime;
    // Asked on every pass: a due alarm keeps its start mark while the
    // screen cannot change, and rings once the clock screen is active.
    const bool due = hour->CheckAlarm();
    if (due && !update->HasPendingCheck() && !update->InProgress() && currentScreen != wizard.get() &&
        currentScreen != indus.get())
      SwitchTo(hour.get());
    return;
  }
  if (!hour->CheckAlarm()) return;
  economy->Leave();
  economy->AfterLeave();
  inStandby = false;
  wifiResumePending = true;
  if (!powerStandbySent) {
    usbEventsEnabled = true;
    currentScreen = hour.get();
    hour->Enter(0);
    hour->Draw();
  } else {
    // The Wi-Fi module was off: the Wi-Fi screen takes over once it is
    // powered again.
    power->SendStandbyOff();
    power->SendWifiOn();
    powerStandbySent = false;
    ShowPopup(nullptr, ShowLink::PopupIcon::kWait, kPopupPlain, Translate("KERNEL_MAIN_WAIT"));
  }
  standbyDeadline = now + kStandbyTime;
}

void TBrisvalKernelMain::CheckTimers() {
  const time_t now = Now();

  // 1. Standby deadline, clock-jump guard.
  if (standbyDeadline + kClockJump < now) standbyDeadline = now + kStandbyTime;

  // 2. Back from the settings to the clock screen.
  if (settingsDeadline == 0) {
    if (currentScreen == config.get()) settingsDeadline = now + kSettingsTime;
  } else if (currentScreen == browser.get() || currentScreen == hour.get()) {
    settingsDeadline = 0;
  } else if (now >= settingsDeadline) {
    SwitchTo(hour.get());
  }

  // 3. Back from the menus to the play or clock screen.
  const bool playing = play->IsPlaying();
  if (modalPopup || timedPopup || update->InProgress() || (currentScreen == play.get() && playing)) {
    menuDeadline = now + kMenuTime;
    activityDeadline = now + kActivityTime;
  } else if (now >= menuDeadline &&
             (currentScreen == browser.get() || (currentScreen == play.get() && !playing))) {
    SwitchTo(playing ? static_cast<TBrisvalKernelButton*>(play.get()) : hour.get());
  }

  // 4. Standby.
  if (!inStandby && now >= standbyDeadline && !play->IsPlaying() && !play->IsPaused())
    EnterStandbyMode(true);
  if (inStandby && !powerStandbySent && !power->IsBatteryUnmonitored()) SendStandbyPower();

  // 5. Backlight.
  if (backlightDeadline + kClockJump < now || backlightHold) {
    RestartBacklight();
    backlightOn = true;
  }
  // A paused item, or one playing on mains power, keeps the light on.
  const bool keepLight = play->IsPaused() || (play->IsPlaying() && power->IsBatteryUnmonitored());
  if (now >= backlightDeadline && !keepLight) {
    messages->SetBacklight(false);
    backlightOn = false;
  } else {
    messages->SetBacklight(true);
    backlightOn = true;
    if (activityDeadline + kClockJump < now) activityDeadline = now + kActivityTime;
  }

  // 6. Timed popup.
  if (timedPopup && popupDeadlineUs != 0) {
    if (clock->MonotonicUs() >= popupDeadlineUs)
      EndTimedPopup();
    else
      WakeAt(popupDeadlineUs);
  }

  // 7. Volume wake guard.
  if (volumeWakeGuard != 0) {
    if (volumeWakeGuard + kClockJump < now) volumeWakeGuard = now + kVolumeWakeTime;
    if (now >= volumeWakeGuard) volumeWakeGuard = 0;
  }

  // 8. Daily re-sync of the menu cache.
  if (now >= dailyDeadline) {
    dailyDeadline = now + kDailyTime;
    cache->RequestResync();
  }
}

// ------------------------------------------------------------------ tool

void TBrisvalKernelMain::EndBusy(const void*) {
  // Keys pressed while busy are dropped. A read that fails ends the drain:
  // a keypad in error would otherwise keep the loop here for ever.
  for (int i = 0; i < kMaxDrainedEvents; i++) {
    uint32_t word = 0;
    if (!keypad.ReadEvent(word) || word == 0) break;
  }
  keysAccepted = true;
}

void TBrisvalKernelMain::BeginBusy(const void*) { keysAccepted = false; }

bool TBrisvalKernelMain::WaitCancelKey(const void*, int milliseconds) {
  // A real wait on the device, whatever clock the timers read: Linux's
  // select leaves in the time-out what is left of it (also when a signal
  // interrupts it), so the one time-out bounds the whole wait.
  timeval left{static_cast<time_t>(milliseconds / 1000),
               static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    const int fd = keypad.Fd();
    const bool haveKeypad = fd >= 0 && fd < FD_SETSIZE;
    if (haveKeypad) FD_SET(fd, &set);
    const int n = select(haveKeypad ? fd + 1 : 0, &set, nullptr, nullptr, &left);
    if (n == 0) return false;
    if (n < 0) {
      if (errno != EINTR || (left.tv_sec == 0 && left.tv_usec == 0)) return false;
      continue;
    }
    uint32_t word = 0;
    if (!keypad.ReadEvent(word)) return false;
    if (word != 0 && PlatformKeypad::Code(word) == kKeyLeft) return true;
  }
}

void TBrisvalKernelMain::ShowConfig(const void*) { SwitchTo(config.get()); }

void TBrisvalKernelMain::ShowBrowser(const void* caller) {
  if (currentScreen != nullptr) {
    currentScreen->Leave();
    currentScreen->AfterLeave();
  }
  currentScreen = browser.get();
  browser->Enter(0);
  // The way back from the settings selects their entry again. An update
  // that an offer started came from no menu: the browser opens as at start,
  // at its first entry.
  if (caller != update.get()) browser->openedFromOutside = 1;
  browser->Draw();
}

void TBrisvalKernelMain::ShowPlay(const void*) { SwitchTo(play.get()); }

void TBrisvalKernelMain::LeaveHourForBrowser(const void*) {
  if (currentScreen == hour.get()) SwitchTo(browser.get());
}

void TBrisvalKernelMain::HoldBacklight(const void*) { backlightHold = true; }
void TBrisvalKernelMain::ReleaseBacklight(const void*) { backlightHold = false; }

void TBrisvalKernelMain::OnPresetKey(const void*, uint8_t number, uint8_t longPress) {
  if (!(longPress && play->IsPlaying())) {
    preset->SetReturnScreen(currentScreen);
    SwitchTo(preset.get());
  }
  TBrisvalKernelButton::RouteKeyPreset(preset.get(), number, longPress, 0);
}

bool TBrisvalKernelMain::IsLowBattery(const void*) { return power->IsLowBattery(); }

void TBrisvalKernelMain::SetUsbKeyListener(TBrisvalKernelUsbKeyListener* listener) {
  usbKeyListener = listener;
  if (listener != nullptr) listener->OnUsbKey(this, usbKeyMounted, usbMountPath);
}

void TBrisvalKernelMain::ShowWifiSetup(const void*) {
  play->SetCodecWatchdog(false);
  wifi->Start(wifiResumePending ? 1 : 0, 0);
  currentScreen = wifi.get();
  wifi->owner = this;
}

TMAString TBrisvalKernelMain::Translate(const TMAString& key) { return language->Translate(key); }

void TBrisvalKernelMain::SetLanguage(const TMAString& code) {
  if (!linksConnected) {
    languagePending = true;
    pendingLanguage = code;
    return;
  }
  languagePending = false;
  const std::string text = code.GetString();
  SendToLink(audioClient, AudioLink::EncodeLanguage(text));
  const std::vector<uint8_t> location = CacheLink::EncodeLocation(text);
  (void)cacheClient.Write(location.data(), location.size());
  SendToLink(displayClient, ShowLink::EncodeLanguage(text));
  cache->RequestResync();
  hour->ResetInfosTimer();
}

void TBrisvalKernelMain::SetNetworkState(bool up) {
  update->SetNetworkState(up);
  upnp->SetNetworkState(up);
  browser->networkKnown = 1;
  browser->networkUp = up ? 1 : 0;
}

bool TBrisvalKernelMain::IsBacklightOn(const void* caller) {
  if (caller != update.get()) return backlightOn;
  const time_t now = Now();
  if (activityDeadline + kClockJump < now) {
    activityDeadline = now + kActivityTime;
    return true;
  }
  return now < activityDeadline;
}

void TBrisvalKernelMain::EnableKeyFilter(const void*, bool on) { keyFilterEnabled = on; }

void TBrisvalKernelMain::SetVolumeTarget(TBrisvalKernelButton* caller, bool on) {
  volumeTarget = on ? caller : nullptr;
}

void TBrisvalKernelMain::EnterStandby(const void*) { EnterStandbyMode(false); }

void TBrisvalKernelMain::SendStandbyPower() {
  powerStandbySent = true;
  play->SetCodecWatchdog(true);
  power->SendWifiOff();
  power->SendStandbyOn();
}

void TBrisvalKernelMain::EnterStandbyMode(bool byTimer) {
  if (!byTimer && (play->IsPlaying() || play->IsPaused())) play->Stop();
  if (!power->IsBatteryUnmonitored()) SendStandbyPower();
  inStandby = true;
  usbEventsEnabled = false;
  if (currentScreen != nullptr) {
    currentScreen->Leave();
    currentScreen->AfterLeave();
  }
  if (byTimer)
    hour->ReloadAlarms();
  else
    UpdateStandbyAlarms(this);
  currentScreen = economy.get();
  economy->Enter(0);
  economy->Draw();
  // The next pass switches the backlight off.
  backlightDeadline = Now() - 1;
}

void TBrisvalKernelMain::OnTimeChanged(const void*) {
  const time_t now = Now();
  const bool long_ = !power->IsBatteryUnmonitored() && play->IsPlaying();
  backlightDeadline = now + (long_ ? kBacklightPlayingTime : kBacklightTime);
  messages->SetBacklight(true);
  backlightOn = true;
  standbyDeadline = now + kStandbyTime;
  activityDeadline = now + kActivityTime;
  dailyDeadline = now + kDailyTime;
  SendToLink(displayClient, ShowLink::EncodeSimple(BV_IPC_SHOW_TYPE_TIME_CHANGED));
  SendToLink(audioClient, AudioLink::EncodeTimeChanged());
  cache->RequestResync();
}

void TBrisvalKernelMain::UpdateStandbyAlarms(const void*) {
  hour->ReloadAlarms();
  economy->SetMessageArrow(ShowLink::kSideLeft, hour->IsAlarmActive(1) ? 1 : 0,
                           hour->IsAlarmSnoozed(1) ? 1 : 0);
  economy->SetMessageArrow(ShowLink::kSideRight, hour->IsAlarmActive(2) ? 1 : 0,
                           hour->IsAlarmSnoozed(2) ? 1 : 0);
}

void TBrisvalKernelMain::RestartWifi(const void*) {
  wifiRestartPending = true;
  if (play->IsPlaying() && !play->IsPaused()) {
    play->Stop();
    replayAfterRestart = true;
  } else {
    replayAfterRestart = false;
  }
  play->SetCodecWatchdog(true);
  power->SendWifiOff();
  sleep(1);
  power->SendWifiOn();
  BeginBusy(this);
  ShowPopup(nullptr, ShowLink::PopupIcon::kWait, kPopupPlain, Translate("KERNEL_MAIN_WAIT"));
}

void TBrisvalKernelMain::EndWifiResume(const void*) { wifiResumePending = false; }

TMAString TBrisvalKernelMain::TimeFormat(const TMAString& format) {
  if (format.GetLength() == 0) return configTime->GetFormat();
  const bool twelve = std::strcmp(format.GetString(), "12") == 0;
  SendToLink(displayClient,
             ShowLink::EncodeSimple(BV_IPC_SHOW_TYPE_CLOCK_FORMAT, 0,
                                    twelve ? ShowLink::kClock12Hour : ShowLink::kClock24Hour));
  return TMAString();
}

void TBrisvalKernelMain::ShowFavourites(const void*) {
  if (currentScreen != hour.get()) return;
  SwitchTo(browser.get());
  if (browser->favourites != nullptr) {
    browser->StopWait();
    browser->child = browser->favourites;
    browser->favourites->Enter(
        reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(browser.get())));
    browser->favourites->Draw();
  }
}

void TBrisvalKernelMain::SetServiceToken(const TMAString& token) {
  SendToLink(audioClient, AudioLink::EncodeToken(token.GetString()));
}

void TBrisvalKernelMain::RestartIdleTimers(const void*) {
  const time_t now = Now();
  menuDeadline = now + kMenuTime;
  standbyDeadline = now + kStandbyTime;
}

void TBrisvalKernelMain::NextPreset(const void*) { preset->NextPreset(); }
void TBrisvalKernelMain::PreviousPreset(const void*) { preset->PreviousPreset(); }

void TBrisvalKernelMain::RedrawHour(const void*) {
  if (currentScreen != hour.get()) return;
  hour->Leave();
  hour->AfterLeave();
  hour->Enter(0);
  hour->Draw();
}

// ------------------------------------------------------------------ USB event link

void TBrisvalKernelMain::OnReceive(TMAEntClient* client, const char* data, uint16_t len) {
  if (client != &usbClient) return;
  if (!AppendData(usbBufferId, data, len)) return;
  DrainFrames(usbBufferId, [this](const std::vector<uint8_t>& frame) {
    OnServiceEvent(frame.data(), static_cast<uint32_t>(frame.size()));
  });
}

void TBrisvalKernelMain::OnServiceEvent(const uint8_t* frame, uint32_t length) {
  const uint8_t command = frame[2];
  if (command == UsbLink::BV_IPC_USB_TYPE_PLUGGED) {
    // The path ends at its NUL, and never beyond the payload.
    const char* text = reinterpret_cast<const char*>(frame + ControlFrame::kHeaderSize);
    const size_t max = length - ControlFrame::kHeaderSize;
    const void* nul = std::memchr(text, 0, max);
    const std::string path(text, nul != nullptr ? static_cast<const char*>(nul) - text : max);
    // Keys are mounted below the mount folder: a path that names another
    // folder (the device's own, or one reached through ".."), or does not
    // say plainly which, is no key the list may show or the engine play
    // from. The event is ignored as an unknown one is.
    if (!ConfinedFile::PlainMountPath(path)) {
      std::fprintf(stderr, "BrisvalKernel: a key's mount path outside %s is ignored\n",
                   ConfinedFile::kUsbMountFolder);
      return;
    }
    // The key is read only from the folder that was mounted: it is opened
    // here, once, without following a link at any name below the mount
    // folder, and held for the key's life. A mount folder that is a link
    // (to the device's own folders, say) is no key; nor is one that cannot
    // be opened. The key held before stays until this one is taken.
    ConfinedRoot opened;
    if (!opened.OpenMount(path)) {
      std::fprintf(stderr,
                   "BrisvalKernel: a key's mount folder that is a link or cannot be opened is "
                   "ignored (%s)\n",
                   std::strerror(errno));
      return;
    }
    RestartBacklight();
    usbKeyMounted = true;
    usbMountPath = path.c_str();
    usbKeyFolder = std::move(opened);
    play->SetUsbKeyMount(&usbKeyFolder);
    if (currentScreen != wizard.get() && currentScreen != indus.get() && !wizard->shown && !indus->active) {
      if (ApplyUsbSetup()) return;
      if (!wifiRestartPending && !wifiResumePending) {
        if (usbKeyListener != nullptr) usbKeyListener->OnUsbKey(this, true, usbMountPath);
        popupLock = false;
        ShowPopup(nullptr, ShowLink::PopupIcon::kDone, kPopupTimed,
                  Translate("KERNEL_MAIN_USB_KEY_PLUGGED"));
        popupLock = true;
      }
      menuDeadline = Now() + kMenuTime;
    }
    // During the first-use steps the key is only recorded (see LoopPass).
    if (!wizard->shown) {
      if (currentScreen != nullptr) {
        currentScreen->Leave();
        currentScreen->AfterLeave();
      }
      currentScreen = browser.get();
      browser->Enter(0);
      if (usbKeyListener != nullptr) usbKeyListener->OnUsbKey(this, true, usbMountPath);
      browser->OpenUsbKey();
    }
  } else if (command == UsbLink::BV_IPC_USB_TYPE_UNPLUGGED) {
    RestartBacklight();
    usbKeyMounted = false;
    usbMountPath = "";
    usbKeyFolder.Close();
    play->SetUsbKeyMount(nullptr);
    play->OnUsbKeyRemoved();
    if (wifiRestartPending || wifiResumePending) return;
    if (usbKeyListener != nullptr) usbKeyListener->OnUsbKey(this, false, usbMountPath);
    popupLock = false;
    if (!usbSetupApplied) {
      ShowPopup(nullptr, ShowLink::PopupIcon::kWarning, kPopupTimed,
                Translate("KERNEL_MAIN_USB_KEY_UNPLUGGED"));
      popupLock = true;
    } else {
      ShowPopup(nullptr, ShowLink::PopupIcon::kWait, kPopupPlain,
                Translate("KERNEL_CONFIGURATION_RESET_RESTART"));
      popupLock = true;
      (void)PlatformShell::RunFixed("reboot");
    }
  }
}

bool TBrisvalKernelMain::ApplyUsbSetup() {
  // The key's file is outside input, and the key may change it at any
  // moment: it is read once, through the key's confined open (a regular
  // file on the key, never waited for, at most kMaxUsbSetupSize bytes), and
  // what is applied and kept is exactly what that read gave.
  std::string content;
  if (!ConfinedFile::ReadWhole(kUsbSetupFile, kMaxUsbSetupSize, content)) return false;
  // Its texts are taken in as the screens take what the user types: in the
  // display's Latin-1, with no control byte, so that no value of it (a
  // service's host name on the diagnostic screen, say) reaches a screen or
  // a log line raw. Line ends stay, so the file keeps its lines.
  content = ShownLines(content);

  usbSetupApplied = true;
  BeginBusy(this);
  ShowPopup(nullptr, ShowLink::PopupIcon::kWait, kPopupPlain,
            Translate("KERNEL_CONFIGURATION_SETUP_WAIT"));
  const TMAIniFile setup(TMAString(kUsbSetupFile), content);
  const TMAString languageCode = setup.ReadString("Kernel", "Language");
  const TMAString timeZone = setup.ReadString("Kernel", "TimeZone");
  const TMAString factoryDefault = setup.ReadString("Factory", "Default");
  if (std::strcmp(factoryDefault.GetString(), "yes") == 0) {
    ShowPopup(nullptr, ShowLink::PopupIcon::kWait, kPopupPlain,
              Translate("KERNEL_CONFIGURATION_RESET_WAIT"));
    (void)PlatformShell::RunFixed("rm /root/data/sav/*");
  } else {
    // The key's file becomes the device's settings (the bytes read above,
    // never the path again); the saved language and time zone go, so that
    // the file's values take effect at the next start. A file that cannot
    // be saved changes nothing: the language and time zone chosen before
    // stay, rather than leaving the device with neither the old values nor
    // the key's.
    if (!AtomicFile::Save(PlatformPath(kDeviceSetupFile), content, false)) {
      std::fprintf(stderr, "BrisvalKernel: cannot save %s: %s\n", kDeviceSetupFile,
                   std::strerror(errno));
    } else {
      if (languageCode.GetLength() > 0)
        (void)PlatformShell::RunFixed("rm /root/data/sav/BrisvalLanguage.ini");
      if (timeZone.GetLength() > 0)
        (void)PlatformShell::RunFixed("rm /root/data/sav/BrisvalTimeZone.ini");
    }
  }
  sleep(3);
  popupLock = false;
  ShowPopup(nullptr, ShowLink::PopupIcon::kWarning, kPopupPlain,
            Translate("KERNEL_CONFIGURATION_SETUP_UNPLUG_USB"));
  popupLock = true;
  return true;
}

void TBrisvalKernelMain::OnClose(TMAEntClient* client) { client->RemoveFromSet(masterSet); }
