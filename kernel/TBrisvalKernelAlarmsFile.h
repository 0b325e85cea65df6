#pragma once

#include <cstdint>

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

  // The section of alarm n (1 or 2).
  static const char* SectionOf(int n) { return n == 1 ? "Alarm1" : "Alarm2"; }
  // Writes both alarms at their defaults (12:00 and 14:00, off, the beep);
  // a missing volume reads as kDefaultVolume.
  static void CreateDefaults();
};
