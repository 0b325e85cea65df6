#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "platform/PlatformClock.h"

// The time settings: automatic time (the menu cache sets the clock from the
// radio service) or a time set by hand, and the 12- or 24-hour clock.
//
// A time set by hand is kept as an offset in seconds from the service's
// time, with a manual flag, in [UserTime] of /root/data/sav/BrisvalTime.ini;
// the menu cache adds the offset each time it sets the clock. Offsets of
// successive manual settings add up; choosing automatic time clears it.
//
// Pages: a three-entry menu, the time entry, and the 12/24 list. Every
// change is confirmed with a pop-up, after which the screen closes.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelConfigTime : public TBrisvalKernelButton {
 public:
  static constexpr const char* kSettingsFile = "/root/data/sav/BrisvalTime.ini";

  // clock: the wall clock that manual time sets (null: the system's).
  TBrisvalKernelConfigTime(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                           PlatformClock& clock);

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override;

  void LoadSettings();
  void SaveSettings();
  // The offset when the time is manual, else 0.
  int GetManualOffset() const { return isManual != 0 ? offset : 0; }
  // The stored format, "12" or "24".
  TMAString GetFormat() const { return format; }
  void SetFormat(const TMAString& text);
  // The local time as the time entry shows it: 0..23 and an empty AM/PM
  // text in the 24-hour format, else 1..12 with "AM" or "PM".
  void GetCurrentTime(unsigned& hour, unsigned& minute, TMAString& amPm);
  // Sets the clock to hour:minute of today; false (nothing changed) for a
  // time that does not exist.
  bool SetManualTime(int hour, int minute, const TMAString& amPm);

  // Reads the entered time texts as numbers; false unless both are whole
  // decimal numbers of at most two digits.
  static bool ParseTime(const TMAString& hourText, const TMAString& minuteText, int& hour,
                        int& minute);
  // The hour of the day (0..23) of an entered time: with the 12-hour clock
  // and an AM/PM text, 12 AM is 0 and 1..11 PM are 13..23. False for a time
  // that does not exist.
  static bool DayTime(int hour, int minute, const TMAString& amPm, bool twelveHour, int& dayHour);

  int offset = 0;
  int isManual = 0;
  uint8_t inMenu = 0;
  uint8_t inTimeEntry = 0;
  uint8_t inFormatList = 0;
  TMAString format;
  TBrisvalKernelButtonListener* listener = nullptr;

 private:
  void Confirm();
  PlatformClock* clock;
};
