#pragma once
// Every number the programs read from their saved and factory ini files,
// each with its bounds and its default (TMASavedNumber), grouped by file.
// A program reads a saved number only through its row here; a screen that
// shows one on a ladder takes the row's bounds as the ladder's ends.
//
// Threading: constant data.

#include <climits>

#include "framework/text/TMASavedNumber.h"

namespace SavedNumbers {

using Off = TMASavedNumber::OffBounds;

// A value off its bounds is the default.
constexpr TMASavedNumber Default(const char* section, const char* key, int min, int max,
                                 int byDefault) {
  return {section, key, min, max, byDefault, Off::kDefault};
}
// A value off its bounds is the nearest bound (a value shown on a ladder).
constexpr TMASavedNumber Nearest(const char* section, const char* key, int min, int max,
                                 int byDefault) {
  return {section, key, min, max, byDefault, Off::kNearest};
}
// A flag kept as 0 or 1; any other number counts as the nearest of them.
constexpr TMASavedNumber Flag(const char* section, const char* key) {
  return Nearest(section, key, 0, 1, 0);
}
// A TCP port: the default when off 1..65535, never its low 16 bits (a
// default of 0 stands for none).
constexpr TMASavedNumber Port(const char* section, const char* key, int byDefault) {
  return Default(section, key, byDefault == 0 ? 0 : 1, 65535, byDefault);
}

// The largest number of hours the update agent waits for anything: a year.
inline constexpr int kMaxUpdateHours = 24 * 366;
// The longest of the update agent's time limits, in seconds: a day (a
// limit becomes milliseconds, which must fit an int).
inline constexpr int kMaxLimitSeconds = 24 * 60 * 60;

// "/root/data/sav/BrisvalUpdate.ini". The hours between periodic checks:
// 0 would check again at once, for ever, and the count in minutes must fit
// an int.
inline constexpr TMASavedNumber kUpTimer = Default("Update", "UpTimer", 1, kMaxUpdateHours, 240);

// "/root/data/conf/BrisvalUpdate.ini", [Limits]: the agent's time limits.
inline constexpr TMASavedNumber kControllerAnswerSeconds =
    Default("Limits", "ControllerAnswerSeconds", 1, kMaxLimitSeconds, 600);
inline constexpr TMASavedNumber kFirstDataSeconds =
    Default("Limits", "FirstDataSeconds", 1, kMaxLimitSeconds, 10);
inline constexpr TMASavedNumber kStallSeconds =
    Default("Limits", "StallSeconds", 1, kMaxLimitSeconds, 30);
inline constexpr TMASavedNumber kDownloadAttempts =
    Default("Limits", "DownloadAttempts", 1, 100, 3);
inline constexpr TMASavedNumber kSettleSeconds =
    Default("Limits", "SettleSeconds", 0, kMaxLimitSeconds, 5);
inline constexpr TMASavedNumber kHeaderSeconds =
    Default("Limits", "HeaderSeconds", 1, kMaxLimitSeconds, 10);
inline constexpr TMASavedNumber kMinRateBytes = Default("Limits", "MinRateBytes", 1, 1 << 24, 1024);
inline constexpr TMASavedNumber kRateWindowSeconds =
    Default("Limits", "RateWindowSeconds", 1, kMaxLimitSeconds, 10);

// "/root/data/sav/BrisvalSetup.ini": the update server's port.
inline constexpr TMASavedNumber kUpdateServerPort = Port("Update", "TCPPort", 8080);

// "../data/sav/BrisvalAlarms.ini", sections Alarm1 and Alarm2. A time off
// the clock is the alarm's default time; the volume is held on the alarm
// volume screen's ladder, and 0 (or nothing readable) stands for none, the
// default.
inline constexpr TMASavedNumber kAlarmHour[2] = {Default("Alarm1", "Hour", 0, 23, 12),
                                                 Default("Alarm2", "Hour", 0, 23, 14)};
inline constexpr TMASavedNumber kAlarmMinute[2] = {Default("Alarm1", "Minute", 0, 59, 0),
                                                   Default("Alarm2", "Minute", 0, 59, 0)};
inline constexpr TMASavedNumber kAlarmVolume[2] = {Nearest("Alarm1", "Volume", 2, 15, 5),
                                                   Nearest("Alarm2", "Volume", 2, 15, 5)};
// The service entry an alarm's Radio names (0: none), in either section.
inline constexpr TMASavedNumber kAlarmRadio = Default("Alarm1", "Radio", 0, INT_MAX, 0);

// "/root/data/sav/BrisvalShow.ini" (and its factory twin under conf): the
// display's levels, held on the settings screens' ladders. A contrast off
// the panel's range is its default, judged on the value as written (300 is
// out of range, not 62).
inline constexpr TMASavedNumber kScrollDelayUs =
    Nearest("Scrolling", "Delay", 100000, 1300000, 100000);
// The display takes a delay longer than the scrolling screen's slowest as
// it stands: it only scrolls slower. Faster than the fastest would step the
// scrollers on every pass.
inline constexpr TMASavedNumber kScrollDelayUsUsed =
    Nearest("Scrolling", "Delay", 100000, INT_MAX, 100000);
// A missing step or brightness is 0, as it always was.
inline constexpr TMASavedNumber kScrollStep = Nearest("Scrolling", "Offset", 0, 12, 0);
inline constexpr TMASavedNumber kContrast[2] = {Default("Screen", "Contrast", 38, 62, 50),
                                                Default("ScreenLow", "Contrast", 38, 62, 50)};
inline constexpr TMASavedNumber kBrightness[2] = {Nearest("Screen", "Brightness", 0, 100, 0),
                                                  Nearest("ScreenLow", "Brightness", 0, 100, 0)};

// "../data/sav/BrisvalEqualisor.ini": the preset (0 automatic .. 6) and the
// 3D effect (on or off).
inline constexpr TMASavedNumber kEqualiserPreset = Default("Equalisor", "Preset", 0, 6, 0);
inline constexpr TMASavedNumber kEqualiser3D = Flag("Equalisor", "3D");

// "../data/sav/BrisvalWizard.ini".
inline constexpr TMASavedNumber kWizardDone = Flag("Wizard", "IsConfigurated");

// "/root/data/sav/BrisvalTime.ini": the manual clock's offset from the
// system's, in seconds, and whether it applies.
inline constexpr TMASavedNumber kTimeOffset = Default("UserTime", "Offset", -INT_MAX, INT_MAX, 0);
inline constexpr TMASavedNumber kTimeIsManual = Flag("UserTime", "IsManual");

// "/root/data/sav/BrisvalPower.ini": the charge time, in the 16 bits the
// power link carries it in.
inline constexpr TMASavedNumber kChargeDuration = Default("Charge", "Duration", 0, 0xFFFF, 600);

// "../data/sav/BrisvalWifi.ini".
inline constexpr TMASavedNumber kWifiChannel = Default("Wifi", "Channel", 0, 14, 0);
inline constexpr TMASavedNumber kWifiSecured = Flag("Wifi", "IsSecured");
inline constexpr TMASavedNumber kNetworkDhcp = Flag("Network", "Dhcp");

// The factory test's description file on a USB key: the user volume
// (0..15, level 2n), the test server's port and the operator's 16 bits.
inline constexpr TMASavedNumber kFactoryVolume = Nearest("Sound", "Volume", 0, 15, 0);
inline constexpr TMASavedNumber kFactoryServerPort = Port("Server", "Port", 0);
inline constexpr TMASavedNumber kFactoryOperator = Default("Operator", "Id", 0, 0xFFFF, 0);

// "../data/sav/BrisvalSetup.ini" [Cache] and "../data/conf/BrisvalCache.ini"
// [BrisvalSvc]: the service's port (0: none).
inline constexpr TMASavedNumber kServicePort = Port("Cache", "TCPPort", 0);
// The port a program listens on, from its factory file [Server] (0: the
// port its link names).
inline constexpr TMASavedNumber kListenPort = Port("Server", "TCPPort", 0);

// A language table's [Languages] Count.
inline constexpr TMASavedNumber kLanguageCount = Default("Languages", "Count", 0, 1000, 0);

// Every row, for whoever checks them all.
inline constexpr const TMASavedNumber* kAll[] = {&kUpTimer,           &kControllerAnswerSeconds,
                                                 &kFirstDataSeconds,  &kStallSeconds,
                                                 &kDownloadAttempts,  &kSettleSeconds,
                                                 &kHeaderSeconds,     &kMinRateBytes,
                                                 &kRateWindowSeconds, &kUpdateServerPort,
                                                 &kAlarmHour[0],      &kAlarmHour[1],
                                                 &kAlarmMinute[0],    &kAlarmMinute[1],
                                                 &kAlarmVolume[0],    &kAlarmVolume[1],
                                                 &kAlarmRadio,        &kScrollDelayUs,
                                                 &kScrollDelayUsUsed, &kScrollStep,
                                                 &kContrast[0],       &kContrast[1],
                                                 &kBrightness[0],     &kBrightness[1],
                                                 &kEqualiserPreset,   &kEqualiser3D,
                                                 &kWizardDone,        &kTimeOffset,
                                                 &kTimeIsManual,      &kChargeDuration,
                                                 &kWifiChannel,       &kWifiSecured,
                                                 &kNetworkDhcp,       &kFactoryVolume,
                                                 &kFactoryServerPort, &kFactoryOperator,
                                                 &kServicePort,       &kListenPort,
                                                 &kLanguageCount};

}  // namespace SavedNumbers
