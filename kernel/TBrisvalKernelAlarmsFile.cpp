/*
 * Reads alarm n's numbers through the SavedNumbers rows, row 0 for alarm 1 and row 1 for any other
 * n, and writes a fresh alarms file with fixed defaults for both alarms.
 */
#include "kernel/TBrisvalKernelAlarmsFile.h"

#include <cstdio>

#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"

// Ties the header's default volume to the volume row's default, so the build fails if they differ.
static_assert(TBrisvalKernelAlarmsFile::kDefaultVolume == SavedNumbers::kAlarmVolume[0].byDefault);

uint8_t TBrisvalKernelAlarmsFile::Hour(const TMAIniFile& file, int n) {
  return static_cast<uint8_t>(SavedNumbers::kAlarmHour[n == 1 ? 0 : 1].Read(file));
}

uint8_t TBrisvalKernelAlarmsFile::Minute(const TMAIniFile& file, int n) {
  return static_cast<uint8_t>(SavedNumbers::kAlarmMinute[n == 1 ? 0 : 1].Read(file));
}

uint8_t TBrisvalKernelAlarmsFile::Volume(const TMAIniFile& file, int n, bool& missing) {
  const TMASavedNumber& row = SavedNumbers::kAlarmVolume[n == 1 ? 0 : 1];
  long long read = 0;
  // Volume parses the text itself rather than calling Read, because a readable 0 must also count
  // as missing: "0" or "abc" gives byDefault with missing set, "7" gives Bounded(7).
  missing =
      !TMASavedNumber::Parse(file.ReadString(row.section, row.key).GetString(), read) || read == 0;
  return static_cast<uint8_t>(missing ? row.byDefault : row.Bounded(read));
}

uint32_t TBrisvalKernelAlarmsFile::RadioEntry(const TMAString& radio) {
  return static_cast<uint32_t>(SavedNumbers::kAlarmRadio.Used(radio.GetString()));
}

TMAString TBrisvalKernelAlarmsFile::TwoDigits(unsigned value) {
  char text[16];
  // Pads to at least two digits: 5 becomes "05", 12 stays "12", and a larger value such as 123 is
  // kept whole.
  std::snprintf(text, sizeof text, "%02u", value);
  return TMAString(text);
}

void TBrisvalKernelAlarmsFile::CreateDefaults() {
  TMAIniFile file(kPath, false);
  for (int n = 1; n <= 2; n++) {
    const char* section = SectionOf(n);
    // No Volume key is written, so Volume reports it missing on first read.
    file.WriteString(section, "Hour", n == 1 ? "12" : "14");
    file.WriteString(section, "Minute", "00");
    file.WriteString(section, "Activate", "false");
    file.WriteString(section, "Type", "beep");
    file.WriteString(section, "File", "");
    file.WriteString(section, "Beep", "/file");
    file.WriteString(section, "Radio", "");
    file.WriteString(section, "Title", "");
  }
}
