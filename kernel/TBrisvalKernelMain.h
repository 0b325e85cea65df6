#pragma once

#include <signal.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/select.h>
#include <vector>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntRetry.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/service/TBVBuffer.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "platform/ConfinedRoot.h"
#include "platform/PlatformKeypad.h"

class PlatformClock;
class PlatformStopSignal;
class TBVLanguage;
class TBrisvalKernelAlarm;
class TBrisvalKernelBrowser;
class TBrisvalKernelButton;
class TBrisvalKernelCache;
class TBrisvalKernelConfig;
class TBrisvalKernelConfigHour;
class TBrisvalKernelConfigTime;
class TBrisvalKernelEconomy;
class TBrisvalKernelHour;
class TBrisvalKernelIHMBuilder;
class TBrisvalKernelIndus;
class TBrisvalKernelLanguage;
class TBrisvalKernelLocalization;
class TBrisvalKernelPlay;
class TBrisvalKernelPower;
class TBrisvalKernelPreset;
class TBrisvalKernelUPnP;
class TBrisvalKernelUpdate;
class TBrisvalKernelUsbKeyListener;
class TBrisvalKernelWifi;
class TBrisvalKernelWizard;

// The main object of the controller BrisvalKernel. It owns the seven link
// clients (display, audio, cache, USB event, update, power, UPnP), every
// screen and client object, the keypad and the controller-wide timers and
// flags, and runs the program's only select loop. Towards the screens it is
// their tool (TBrisvalKernelMainTool), the button listener of the top-level
// screens, and the listener of the USB event link, whose bytes it collects
// in one of its numbered buffers.
//
// Start-up connects the links in a fixed order: the loop tries the links
// not yet connected once a second (the platform clock's monotonic time),
// each only after the ones before it, and starts the screens when all are
// connected. The loop then serves every link, the keypad and the timers
// until SIGTERM or SIGINT sets the stop signal, which also ends the waiting
// for the links at once.
//
// Threading: one thread. The stop signal is the only state a signal handler
// touches.
class TBrisvalKernelMain : public TBrisvalKernelButtonListener,
                           public TBrisvalKernelMainTool,
                           public TBVBuffer,
                           public TMAListenerEntClient {
 public:
  // The longest wait of a LoopPass() that a test pumps; Run's loop waits
  // for as long as WaitUs() says.
  static constexpr long kLoopTimeoutUs = 1000;

  // clock: the clock every timer reads; stop: the program's stop signal.
  TBrisvalKernelMain(PlatformClock& clock, PlatformStopSignal& stop);
  ~TBrisvalKernelMain() override;
  TBrisvalKernelMain(const TBrisvalKernelMain&) = delete;
  TBrisvalKernelMain& operator=(const TBrisvalKernelMain&) = delete;

  // Start-up, the loop until a stop is requested, and shutdown.
  void Run();
  // The pieces of Run, for tests that drive the loop pass by pass. StartUp
  // makes the first try at the links; the screens start once every link is
  // connected, or at once when a stop is already requested (tests start so
  // without peers for every link).
  void StartUp();
  // Removes what saves cut short by a kill or a power loss left beside
  // every file the controller saves (some hold the Wi-Fi keys); StartUp
  // does it first.
  static void RemoveSaveLeftovers();
  void LoopPass() { LoopPass(kLoopTimeoutUs, nullptr); }
  void ShutDown();
  // How long the loop may sleep after the pass just made, unless input
  // arrives: until the next whole second of the monotonic clock (every
  // timer counted in seconds turns then) and of the wall clock (alarms, the
  // time of day), or sooner to a duty's deadline that a screen reported
  // (WakeAt); no wait at all right after a pass that served input or
  // reached such a deadline, so that what it armed is reported before the
  // loop sleeps. While the links are still awaited: until the next try.
  long WaitUs();

  bool StopRequested() const;
  // True once every link was connected (or a stop cut the waiting short)
  // and the screens run.
  bool Started() const { return linksConnected; }

  // One key event (code, kind), as the loop reads it from the keypad.
  void DispatchKey(uint16_t code, uint16_t kind);

  // The time every timer of the controller is armed and tested with: whole
  // seconds of the monotonic clock, so that setting the wall clock (from
  // 2006 to the present at start, or back by the user) neither fires nor
  // stretches a timer.
  time_t Now();

  // ---- TBrisvalKernelButtonListener
  void OnButtonFinished(TBrisvalKernelButton* sender) override;
  void OnButtonNext(TBrisvalKernelButton* sender) override;

  // ---- TBrisvalKernelMainTool
  void ShowPopup(TBrisvalKernelIHMBuilder* listener, ShowLink::PopupIcon icon, int mode,
                 const TMAString& text) override;
  void ClosePopup(const void* caller) override;
  void EndBusy(const void* caller) override;
  void BeginBusy(const void* caller) override;
  bool WaitCancelKey(const void* caller, int milliseconds) override;
  void ShowConfig(const void* caller) override;
  void ShowBrowser(const void* caller) override;
  void ShowPlay(const void* caller) override;
  void LeaveHourForBrowser(const void* caller) override;
  void HoldBacklight(const void* caller) override;
  void ReleaseBacklight(const void* caller) override;
  void OnPresetKey(const void* caller, uint8_t preset, uint8_t longPress) override;
  bool IsLowBattery(const void* caller) override;
  void SetUsbKeyListener(TBrisvalKernelUsbKeyListener* listener) override;
  void ShowWifiSetup(const void* caller) override;
  TMAString Translate(const TMAString& key) override;
  void SetLanguage(const TMAString& code) override;
  void SetNetworkState(bool up) override;
  bool IsBacklightOn(const void* caller) override;
  void EnableKeyFilter(const void* caller, bool on) override;
  void SetVolumeTarget(TBrisvalKernelButton* caller, bool on) override;
  void EnterStandby(const void* caller) override;
  void OnTimeChanged(const void* caller) override;
  void UpdateStandbyAlarms(const void* caller) override;
  void RestartWifi(const void* caller) override;
  void EndWifiResume(const void* caller) override;
  TMAString TimeFormat(const TMAString& format) override;
  void ShowFavourites(const void* caller) override;
  void SetServiceToken(const TMAString& token) override;
  void RestartIdleTimers(const void* caller) override;
  void NextPreset(const void* caller) override;
  void PreviousPreset(const void* caller) override;
  void RedrawHour(const void* caller) override;
  void WakeAt(int64_t monotonicUs) override;

  // ---- TMAListenerEntClient (the USB event link)
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;

  // ---- links
  TMAEntClient displayClient;
  TMAEntClient audioClient;
  TMAEntClient cacheClient;
  TMAEntClient usbClient;
  TMAEntClient updateClient;
  TMAEntClient powerClient;
  TMAEntClient upnpClient;

  // ---- owned screens and clients
  // Destroyed in the reverse of this order, after the links are closed: the
  // screens before the clients (cache, UPnP) and the language they use.
  std::unique_ptr<TBrisvalKernelUPnP> upnp;
  std::unique_ptr<TBrisvalKernelConfigTime> configTime;
  std::unique_ptr<TBrisvalKernelIndus> indus;
  std::unique_ptr<TBVLanguage> language;
  std::unique_ptr<TBrisvalKernelCache> cache;
  std::unique_ptr<TBrisvalKernelPlay> play;
  std::unique_ptr<TBrisvalKernelAlarm> alarm2;
  std::unique_ptr<TBrisvalKernelAlarm> alarm1;
  std::unique_ptr<TBrisvalKernelPower> power;
  std::unique_ptr<TBrisvalKernelUpdate> update;
  std::unique_ptr<TBrisvalKernelIHMBuilder> messages;
  std::unique_ptr<TBrisvalKernelWifi> wifi;
  std::unique_ptr<TBrisvalKernelConfigHour> configHour;
  std::unique_ptr<TBrisvalKernelLanguage> languageScreen;
  std::unique_ptr<TBrisvalKernelWizard> wizard;
  std::unique_ptr<TBrisvalKernelHour> hour;
  std::unique_ptr<TBrisvalKernelBrowser> browser;
  std::unique_ptr<TBrisvalKernelLocalization> localization;
  std::unique_ptr<TBrisvalKernelConfig> config;
  std::unique_ptr<TBrisvalKernelPreset> preset;
  std::unique_ptr<TBrisvalKernelEconomy> economy;

  // ---- state
  TBrisvalKernelUsbKeyListener* usbKeyListener = nullptr;
  TBrisvalKernelButton* currentScreen = nullptr;
  fd_set masterSet;
  PlatformKeypad keypad;
  bool keysAccepted = true;
  bool modalPopup = false;
  bool timedPopup = false;
  TBrisvalKernelIHMBuilder* popupListener = nullptr;
  int64_t popupDeadlineUs = 0;  // monotonic microseconds; 0 none
  uint8_t usbBufferId = 0;
  bool usbKeyMounted = false;
  TMAString usbMountPath;
  // The key's folder, opened once at the plug and held until the key goes:
  // every listing and look-up of the key starts from it, never from the
  // mount path again.
  ConfinedRoot usbKeyFolder;
  time_t backlightDeadline = 0;
  time_t menuDeadline = 0;
  time_t standbyDeadline = 0;
  time_t activityDeadline = 0;
  time_t volumeWakeGuard = 0;
  time_t settingsDeadline = 0;
  bool inStandby = false;
  bool powerStandbySent = false;
  bool popupLock = false;
  bool backlightHold = false;
  bool usbEventsEnabled = false;
  bool powerOffState = false;
  bool popupShownInCallback = false;
  bool linksConnected = false;
  bool languagePending = false;
  TMAString pendingLanguage;
  bool backlightOn = true;
  bool keyFilterEnabled = false;
  TBrisvalKernelButton* volumeTarget = nullptr;
  bool usbSetupApplied = false;
  uint16_t pendingWakeKeyCode = 0;
  uint16_t pendingWakeKeyKind = 0;
  bool wifiResumePending = false;
  bool wifiRestartPending = false;
  bool replayAfterRestart = false;
  time_t dailyDeadline = 0;
  // The time settings' manual offset, as read at start.
  int manualTimeOffset = 0;

 private:
  void SetStartClock();
  // One try at the links not connected yet, in order, up to the first that
  // fails; the screens start when none is left.
  void ConnectLinks();
  // Every link, for what is done to each alike.
  std::array<TMAEntClient*, 7> Links();
  void StartScreens();
  void SwitchTo(TBrisvalKernelButton* screen, intptr_t arg = 0);
  void RestartBacklight();
  void EndTimedPopup();
  void CheckTimers();
  // Due alarms: the clock screen comes forward, or the device wakes up.
  void CheckAlarms(time_t now);
  // Standby entry; by the standby timer playback is left alone and the
  // standby screen keeps the indicators it has.
  void EnterStandbyMode(bool byTimer);
  void SendStandbyPower();
  void ServeKeypad(const fd_set& ready);
  void SendKeyNotice(uint16_t code, uint16_t kind);
  void RouteKey(uint16_t code, uint16_t kind);
  void OnServiceEvent(const uint8_t* frame, uint32_t length);
  // Applies "/mnt/BrisvalSetup.ini" of a plugged key; true when it did.
  bool ApplyUsbSetup();
  void SendToLink(TMAEntClient& link, const class ControlFrameWriter& frame);

  void LoopPass(long waitUs, const sigset_t* waitMask);
  // The USB event link is read only after the first-use steps began and
  // outside standby; meanwhile its bytes wait in the socket.
  bool ServesUsbEvents() const;
  bool ServesWifi() const { return !inStandby; }
  // After the power monitor: the power-off state ends the pass there.
  bool PassGoesOn() { return !powerOffState; }
  // After the update screen: an update that an offer started takes the
  // display.
  bool FollowUpdateOffer();

  // One object whose descriptors the loop waits on: it adds them to the
  // master set at start, serves them on every pass and takes them out at
  // the end.
  struct ServedObject {
    std::function<void(fd_set&)> add;
    std::function<void(fd_set&)> serve;
    std::function<void(fd_set&)> remove;
    // Whether this pass serves it; null: every pass.
    bool (TBrisvalKernelMain::*served)() const = nullptr;
    // What the pass does right after serving it; null: nothing. False ends
    // the pass there.
    bool (TBrisvalKernelMain::*then)() = nullptr;
  };
  template <class T>
  static ServedObject Served(T* object, bool (TBrisvalKernelMain::*served)() const = nullptr);
  // The served objects, in the order a pass serves them.
  std::vector<ServedObject> servedObjects;

  PlatformClock* clock;
  PlatformStopSignal& stop;
  TMAEntRetry connectRetry;
  static constexpr int64_t kNothingDue = INT64_MAX;
  int64_t dueUs = kNothingDue;  // the earliest WakeAt of the current pass
  bool passAgain = false;
};
