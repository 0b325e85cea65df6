#pragma once

#include <cstdint>
#include <ctime>
#include <sys/select.h>

#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelAlarmsFile.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "platform/PlatformClock.h"

class TBrisvalKernelAlarm;
class TBrisvalKernelBrowser;
class TBrisvalKernelCache;
class TBrisvalKernelConfigHour;
class TBrisvalKernelConfigTime;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;

// The clock screen, the screen the controller comes back to when idle, and
// the scheduler of the device's two alarms.
//
// As a screen it shows the message layout (the display program draws the
// time itself) with the alarm and sleep-timer indicators and the radio
// service's information line, and opens a small menu leading to the radio,
// the alarm, time and time-zone settings and standby.
//
// As a scheduler it reads "../data/sav/BrisvalAlarms.ini", compares each
// active alarm with the local time of the wall clock, and rings it through
// the play screen with a beep, a file or a radio-service station, with
// snooze and a 300-s ring limit. Alarms ring only while this screen is
// active; CheckAlarm is how the main object learns that one is due and
// brings this screen forward.
//
// Alarm times are matched against the wall clock (they are times of day);
// every interval (ring, snooze, menu, bar, information line) is measured on
// the monotonic clock, so setting the clock never ends or stretches one.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelHour : public TBrisvalKernelButton,
                           public TBrisvalKernelButtonListener,
                           public TBrisvalKernelCacheListener,
                           public TBrisvalKernelUPnPListener {
 public:
  // Alarm states.
  static constexpr int kArmed = 0;
  static constexpr int kDone = 1;  // stopped or ended in its minute
  static constexpr int kRinging = 2;
  static constexpr int kSnoozed = 3;

  static constexpr int64_t kRingSeconds = 300;
  static constexpr int64_t kSnoozeSeconds = 300;
  static constexpr uint8_t kSnoozeBudget = 5;
  static constexpr uint8_t kDefaultVolume = TBrisvalKernelAlarmsFile::kDefaultVolume;
  static constexpr int64_t kMenuSeconds = 20;
  static constexpr int64_t kBarSeconds = 2;
  // The next information request when the cache had no text.
  static constexpr int64_t kNoInfosRetrySeconds = 10;
  // The shortest wait between two information requests: a document that
  // asks for less (or for none) would otherwise be fetched on every pass.
  static constexpr int64_t kMinInfosDelaySeconds = 10;

  // Menu entry values that are not screens.
  static constexpr intptr_t kMenuEconomy = 1;
  static constexpr intptr_t kMenuRadio = 2;

  static constexpr const char* kAlarmsFile = TBrisvalKernelAlarmsFile::kPath;

  struct Alarm {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t active = 0;
    TMAString type;
    TMAString file;
    TMAString beep;
    TMAString radio;
    uint8_t volume = kDefaultVolume;
    int state = kArmed;
    int64_t ringDeadline = 0;    // monotonic seconds
    int64_t snoozeDeadline = 0;  // monotonic seconds
    uint8_t snoozed = 0;
    uint8_t snoozeBudget = kSnoozeBudget;
    uint8_t forceStart = 0;
  };

  // clock: wall time for the alarm minutes, monotonic time for intervals
  TBrisvalKernelHour(TMAEntClient* display, TBrisvalKernelPlay* play, TBrisvalKernelCache* cache,
                     TBrisvalKernelMainTool* tool, TBrisvalKernelConfigHour* configHour,
                     TBrisvalKernelAlarm* alarm1, TBrisvalKernelAlarm* alarm2,
                     TBrisvalKernelConfigTime* configTime, TBrisvalKernelBrowser* browser,
                     TBrisvalKernelUPnP* upnp, PlatformClock* clock);
  ~TBrisvalKernelHour() override;

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void HandleFds(fd_set& ready) override;
  bool FilterKey(uint16_t code, uint16_t kind) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyFav(uint8_t longPress, uint8_t kind4) override;
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;

  // ---- listener slots
  void OnButtonFinished(TBrisvalKernelButton* sender) override;
  void OnButtonNext(TBrisvalKernelButton* sender) override;
  void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                     uint8_t requestId) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t*, uint32_t) override {}

  // ---- scheduler
  // Creates the file with its defaults when it cannot be read, then reads
  // both alarms. False when a write that was needed did not reach the file
  // (the alarms are then used as read).
  bool LoadAlarms();
  bool ReloadAlarms() { return LoadAlarms(); }
  // True when an alarm is due; marks it to be started by the periodic work.
  bool CheckAlarm();
  uint8_t IsAlarmActive(int n) const { return AlarmOf(n).active; }
  uint8_t IsAlarmSnoozed(int n) const { return AlarmOf(n).snoozed; }
  void StartAlarm(int n);
  void StopAlarm(int n);
  void SnoozeAlarm(int n);
  void ResetInfosTimer();
  void SetClockFormat(const TMAString&) {}

  bool IsRinging() const { return alarms[0].state == kRinging || alarms[1].state == kRinging; }
  const Alarm& AlarmOf(int n) const { return alarms[n == 1 ? 0 : 1]; }

  TBrisvalKernelButtonListener* owner = nullptr;

  // ---- state, readable by the main object and tests
  Alarm alarms[2];
  uint8_t active = 0;
  uint8_t menuShown = 0;
  int64_t menuDeadline = 0;  // monotonic seconds, 0 = none
  int64_t barDeadline = 0;   // monotonic seconds, 0 = none
  uint8_t infosEnabled = 0;
  int64_t nextInfosTime = 0;  // monotonic seconds
  uint8_t infosPending = 0;
  uint8_t pendingRadioRequest = 0;
  uint8_t savedVolume = 0;

 private:
  Alarm& AlarmRef(int n) { return alarms[n == 1 ? 0 : 1]; }
  int64_t MonoNow() { return clock->MonotonicUs() / 1000000; }
  // The local time of the wall clock.
  struct tm LocalNow(bool refreshZone);
  void LoadAlarm(int n, const class TMAIniFile& file, bool& writeFailed);
  void StartFromSchedule(int n);
  void RingTimeout(int n);
  void CancelRadioRequest();
  void StopRingingFirst();
  void OpenMenu();
  void ActivateMenuEntry();
  void PlayRadioFallback();

  TBrisvalKernelPlay* play;
  TBrisvalKernelCache* cache;
  TBrisvalKernelConfigHour* configHour;
  TBrisvalKernelAlarm* alarm1;
  TBrisvalKernelAlarm* alarm2;
  TBrisvalKernelConfigTime* configTime;
  TBrisvalKernelBrowser* browser;
  PlatformClock* clock;
};
