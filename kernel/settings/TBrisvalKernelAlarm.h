#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelAlarmsFile.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "platform/PlatformClock.h"

class TBrisvalKernelBrowser;
class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelPreset;

// The settings of one of the two alarms: its hour, its source (chosen in a
// source browser of its own), its volume (previewed while it is chosen) and
// its activation, in section "Alarm1" or "Alarm2" of
// "../data/sav/BrisvalAlarms.ini". Every save makes the clock screen reload
// both alarms, so a change rings at once.
//
// Steps: 1 menu, 2 hour entry, 3 source browser, 4 volume, 5 activation.
// The menu closes by itself 20 s after it was drawn or after the last Up
// or Down. After a saved hour (Right) the source browser opens 1 s later,
// after a chosen source the volume step 2 s later; the controller keeps
// serving its loop meanwhile (HandleFds), only this screen's keys wait.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelAlarm : public TBrisvalKernelButton,
                            public TBrisvalKernelButtonListener,
                            public TBrisvalKernelBrowserListener {
 public:
  static constexpr const char* kAlarmsFile = TBrisvalKernelAlarmsFile::kPath;
  static constexpr int kStepMenu = 1;
  static constexpr int kStepHour = 2;
  static constexpr int kStepSource = 3;
  static constexpr int kStepVolume = 4;
  static constexpr int kStepActivation = 5;
  static constexpr int64_t kMenuSeconds = 20;
  static constexpr int64_t kHourPauseUs = 1000000;
  static constexpr int64_t kSourcePauseUs = 2000000;

  // clock: the menu time-out's and the pauses' clock (null: the system's).
  TBrisvalKernelAlarm(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                      TBrisvalKernelCache* cache, TBrisvalKernelPreset* preset,
                      TBrisvalKernelPlay* play, PlatformClock& clock);
  ~TBrisvalKernelAlarm() override;
  TBrisvalKernelAlarm(const TBrisvalKernelAlarm&) = delete;
  TBrisvalKernelAlarm& operator=(const TBrisvalKernelAlarm&) = delete;

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override {}
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override { OnKeyUp(longPress, kind4); }
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override { OnKeyDown(longPress, kind4); }

  // ---- the browser's reports
  void OnItemSelected(TBrisvalKernelButton* sender,
                      const TBrisvalKernelBrowserSelectedItem* item) override;
  void OnButtonFinished(TBrisvalKernelButton* sender) override;
  void OnButtonNext(TBrisvalKernelButton* sender) override;

  void LoadSettings();
  void SaveSettings();
  void SetAlarmNumber(int n) { number = static_cast<uint8_t>(n); }

  // Step of the volume keys: 2..15 without 7; shown as 0..12.
  static uint8_t VolumeUp(uint8_t volume);
  static uint8_t VolumeDown(uint8_t volume);
  static uint8_t ShownVolume(uint8_t volume) {
    return static_cast<uint8_t>(volume <= 7 ? volume - 2 : volume - 3);
  }
  // The title of a file: its last path component without its extension, in
  // the display's Latin-1.
  static TMAString TitleOfFile(const TMAString& path);

  TBrisvalKernelCache* cache;
  TBrisvalKernelPlay* play;
  TBrisvalKernelBrowser* browser = nullptr;
  int step = kStepMenu;
  uint8_t number = 0;
  TMAString hour, minute, activate, type, file, beep, radio, title;
  uint8_t volume = 5;
  uint8_t savedVolume = 0;
  uint8_t previewOwnStream = 0;
  uint8_t previewResumed = 0;
  int64_t deadline = 0;  // monotonic seconds; 0 = none
  uint8_t active = 0;
  uint8_t chainToActivation = 0;
  TBrisvalKernelButtonListener* listener = nullptr;
  // A step that opens once its confirmation pause is over; 0 = none.
  int pendingStep = 0;
  int64_t pendingAtUs = 0;

 private:
  const char* Section() const { return number == 1 ? "Alarm1" : "Alarm2"; }
  int64_t NowSeconds() { return clock->MonotonicUs() / 1000000; }
  void Popup(const char* key);
  void OpenHour();
  void OpenSource();
  void OpenVolume();
  void DrawVolume(bool withNextText);
  void OpenActivation();
  void StopPreview();
  void ValidateHour(bool fromRight);
  void ValidateVolume();
  void CancelVolume(bool next);

  PlatformClock* clock;
};
