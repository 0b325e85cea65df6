#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

class TMAIniFile;

// The alarms file "../data/sav/BrisvalAlarms.ini", which the clock screen
// (it rings the alarms) and the two alarm settings screens (they change
// them) share: its name, its defaults and its creation. It stands apart
// from both screens so that neither has to know the other to use it.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelAlarmsFile {
 public:
  static constexpr const char* kPath = "../data/sav/BrisvalAlarms.ini";
  // The volume of an alarm whose file names none.
  static constexpr uint8_t kDefaultVolume = 5;

  // Alarm n's (1 or 2) numbers as they ring and are shown, each held inside
  // its bounds (SavedNumbers): a time off the clock is the alarm's default
  // time, a volume is held inside what the settings let the user choose,
  // so that a file written elsewhere can neither show a time that does not
  // exist nor ring an alarm at the loudest level.
  static uint8_t Hour(const TMAIniFile& file, int n);
  static uint8_t Minute(const TMAIniFile& file, int n);
  // A volume of 0, or none readable, stands for none: kDefaultVolume, and
  // missing is set for the caller to write it back.
  static uint8_t Volume(const TMAIniFile& file, int n, bool& missing);
  // The service entry a Radio text names (0: none).
  static uint32_t RadioEntry(const TMAString& radio);
  // The two digits an alarm's hour or minute is stored and edited as.
  static TMAString TwoDigits(unsigned value);

  // The section of alarm n (1 or 2).
  static const char* SectionOf(int n) { return n == 1 ? "Alarm1" : "Alarm2"; }
  // Writes both alarms at their defaults (12:00 and 14:00, off, the beep);
  // a missing volume reads as kDefaultVolume.
  static void CreateDefaults();
};
