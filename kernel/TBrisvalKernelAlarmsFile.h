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
  // The volumes the alarm settings let the user choose.
  static constexpr int kMinVolume = 2;
  static constexpr int kMaxVolume = 15;
  // A volume read from the file (not 0, which stands for none) as it is
  // used and shown: held inside what the settings let the user choose, so
  // a file written elsewhere cannot ring an alarm at the loudest level.
  static uint8_t UsedVolume(int read) {
    return static_cast<uint8_t>(read < kMinVolume ? kMinVolume
                                : read > kMaxVolume ? kMaxVolume
                                                    : read);
  }

  // The section of alarm n (1 or 2).
  static const char* SectionOf(int n) { return n == 1 ? "Alarm1" : "Alarm2"; }
  // Writes both alarms at their defaults (12:00 and 14:00, off, the beep);
  // a missing volume reads as kDefaultVolume.
  static void CreateDefaults();
};
