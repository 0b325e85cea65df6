/*
 * Manages the time settings: automatic or manual time, and the 12- or 24-hour format. The settings
 * are kept in [UserTime] as Offset, IsManual and Format. The screen has three modes, the menu, the
 * time entry and the format list; the flags inMenu, inTimeEntry and inFormatList decide what each
 * key does. With no flag set, Select takes the automatic-time branch. A manual time is parsed and
 * checked, turned into today's date at that hour, set on the clock, and added to the saved offset.
 * Choosing automatic time takes the offset back off the clock and clears it.
 */
#include "kernel/settings/TBrisvalKernelConfigTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformTimeZone.h"

namespace {

// List values, compared only with each other: the three menu entries, then the two format choices.
constexpr intptr_t kEntryAuto = 1;
constexpr intptr_t kEntryManual = 2;
constexpr intptr_t kEntryFormat = 3;
constexpr intptr_t kFormat12 = 1;
constexpr intptr_t kFormat24 = 2;

// Exact comparison, so "24 " does not match "24".
bool Is(const TMAString& text, const char* value) {
  return std::strcmp(text.GetString(), value) == 0;
}

}  // namespace

TBrisvalKernelConfigTime::TBrisvalKernelConfigTime(TMAEntClient* display,
                                                   TBrisvalKernelMainTool* tool,
                                                   PlatformClock& clock)
    : TBrisvalKernelButton(display, tool), clock(&clock) {
  LoadSettings();
}

// A missing settings file is first created with offset 0, automatic time and the language's usual
// format, then read like any other.
void TBrisvalKernelConfigTime::LoadSettings() {
  // The language's usual format; a table without one gives the 24-hour clock.
  const char* usual =
      Is(tool->Translate("KERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT"), "12") ? "12" : "24";
  // The probe uses the platform path, the same file TMAIniFile is given by name.
  if (FILE* probe = std::fopen(PlatformPath(kSettingsFile).c_str(), "rb")) {
    std::fclose(probe);
  } else {
    TMAIniFile file(kSettingsFile, false);
    file.WriteInt("UserTime", "Offset", 0);
    file.WriteInt("UserTime", "IsManual", 0);
    file.WriteString("UserTime", "Format", usual);
  }
  TMAIniFile file(kSettingsFile, true);
  offset = SavedNumbers::kTimeOffset.Read(file);
  isManual = SavedNumbers::kTimeIsManual.Read(file);
  format = file.ReadString("UserTime", "Format");
  // No format stored (nor a file to store it in): the usual one.
  if (format.GetLength() == 0) format = usual;
}

// All three keys are written each time, whatever changed.
void TBrisvalKernelConfigTime::SaveSettings() {
  TMAIniFile file(kSettingsFile, false);
  file.WriteInt("UserTime", "Offset", offset);
  file.WriteInt("UserTime", "IsManual", isManual);
  file.WriteString("UserTime", "Format", format.GetString());
}

void TBrisvalKernelConfigTime::SetFormat(const TMAString& text) {
  format = text;
  SaveSettings();
}

// Any format other than "24" gives the 12-hour result. Examples: 00:05 gives 12 and AM, 12:30
// gives 12 and PM, 13:00 gives 1 and PM.
void TBrisvalKernelConfigTime::GetCurrentTime(unsigned& hour, unsigned& minute, TMAString& amPm) {
  const time_t now = clock->Time();
  PlatformTimeZone::Apply();
  struct tm local {};
  localtime_r(&now, &local);
  minute = unsigned(local.tm_min);
  if (Is(format, "24")) {
    hour = unsigned(local.tm_hour);
    amPm = "";
    return;
  }
  hour = unsigned(local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12);
  amPm = local.tm_hour < 12 ? "AM" : "PM";
}

// Each field must have one or two decimal digits, with no sign or spaces. For example, "7" and
// "07" both give 7, while "" and "123" fail. Ranges are left to DayTime.
bool TBrisvalKernelConfigTime::ParseTime(const TMAString& hourText, const TMAString& minuteText,
                                         int& hour, int& minute) {
  const auto number = [](const TMAString& text, int& value) {
    const int n = text.GetLength();
    if (n < 1 || n > 2) return false;
    value = 0;
    for (int i = 0; i < n; i++) {
      const char c = text.GetString()[i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  return number(hourText, hour) && number(minuteText, minute);
}

// The 12-hour conversion applies only with a 12-hour format and a non-empty suffix, and only its
// first letter counts. Examples: 12 A gives 0, 12 P gives 12, 3 P gives 15. Without a suffix, the
// hour is taken as 0..23.
bool TBrisvalKernelConfigTime::DayTime(int hour, int minute, const TMAString& amPm, bool twelveHour,
                                       int& dayHour) {
  if (minute < 0 || minute > 59) return false;
  if (twelveHour && amPm.GetLength() > 0) {
    // 12-hour times run 1..12.
    if (hour < 1 || hour > 12) return false;
    const char half = amPm.GetString()[0];
    if (half == 'A' && hour == 12) hour = 0;
    if (half == 'P' && hour < 12) hour += 12;
  }
  if (hour < 0 || hour > 23) return false;
  dayHour = hour;
  return true;
}

// Keeps today's local date and the current seconds, replacing only the hour and minute; tm_isdst
// -1 lets mktime decide daylight time. Example: at 10:00:30, asking for 11:15 adds 4470 s to the
// offset, so repeated changes add up.
bool TBrisvalKernelConfigTime::SetManualTime(int hourIn, int minute, const TMAString& amPm) {
  int hour = 0;
  if (!DayTime(hourIn, minute, amPm, Is(format, "12"), hour)) return false;

  const time_t now = clock->Time();
  PlatformTimeZone::Apply();
  struct tm t {};
  localtime_r(&now, &t);
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  if (when == time_t(-1)) return false;
  // Setting the clock may be refused (no right to); the offset is that of
  // the time asked for, as the menu cache will apply it.
  (void)clock->SetTime(when);
  offset += int(when - now);
  isManual = 1;
  SaveSettings();
  tool->OnTimeChanged(this);
  (void)tool->TimeFormat(format);
  return true;
}

// ------------------------------------------------------------------ slots

void TBrisvalKernelConfigTime::Enter(intptr_t) { inMenu = inTimeEntry = inFormatList = 0; }

// Each draw returns to menu mode and rebuilds the three entries, highlighting Manual when the
// saved mode is manual.
void TBrisvalKernelConfigTime::Draw() {
  inMenu = 1;
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_CONFIGURATION_TIME_TITLE"));
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_TIME_AUTO"), ShowLink::kNoIcon, kEntryAuto);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_TIME_MANUAL"), ShowLink::kNoIcon, kEntryManual);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_TIME_FORMAT"), ShowLink::kNoIcon, kEntryFormat);
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  if (isManual != 0) SelectListValue(kEntryManual);
  SendScreen();
}

// Releases the volume keys the time entry may have taken.
void TBrisvalKernelConfigTime::Leave() {
  tool->SetVolumeTarget(this, false);
  StopWait();
}

void TBrisvalKernelConfigTime::AfterLeave() {
  if (listener != nullptr) listener->OnButtonFinished(this);
}

// In the time entry, Up and Down change the character under the cursor; elsewhere they move in the
// list.
void TBrisvalKernelConfigTime::OnKeyUp(uint8_t, uint8_t) {
  if (inTimeEntry)
    InputCharUp(false);
  else
    SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelConfigTime::OnKeyDown(uint8_t, uint8_t) {
  if (inTimeEntry)
    InputCharDown(false);
  else
    SelectNextListItem();
  SendScreen();
}

// Both volume keys edit the input character in every mode.
void TBrisvalKernelConfigTime::OnVolumeUp(uint8_t, uint8_t) {
  InputCharUp(false);
  SendScreen();
}

void TBrisvalKernelConfigTime::OnVolumeDown(uint8_t, uint8_t) {
  InputCharDown(false);
  SendScreen();
}

// Menu mode is left before branching. Choosing Auto reaches OnKeySelect with no mode flag set,
// which selects automatic time. The manual entry starts from the current time as two-digit fields
// in the current format.
void TBrisvalKernelConfigTime::OnKeyRight(uint8_t l, uint8_t k) {
  if (inMenu) {
    inMenu = 0;
    const intptr_t entry = GetSelectedListValue();
    if (entry == kEntryAuto) {
      OnKeySelect(l, k);
    } else if (entry == kEntryManual) {
      inTimeEntry = 1;
      tool->SetVolumeTarget(this, true);
      layout = kLayoutInput;
      SetInputTitle(tool->Translate("KERNEL_CONFIGURATION_TIME_TITLE"));
      unsigned hour = 0, minute = 0;
      TMAString amPm;
      GetCurrentTime(hour, minute, amPm);
      char h[8], m[8];
      std::snprintf(h, sizeof h, "%02u", hour);
      std::snprintf(m, sizeof m, "%02u", minute);
      SetInputTime(TMAString(h), TMAString(m), amPm);
      SendScreen();
    } else if (entry == kEntryFormat) {
      inFormatList = 1;
      layout = kLayoutList;
      ClearList();
      SetListTitle(tool->Translate("KERNEL_CONFIGURATION_TIME_TITLE"));
      AddListItem(tool->Translate("KERNEL_CONFIGURATION_TIME_FORMAT_12H"), ShowLink::kNoIcon, kFormat12);
      AddListItem(tool->Translate("KERNEL_CONFIGURATION_TIME_FORMAT_24H"), ShowLink::kNoIcon, kFormat24);
      SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
      SetListButton(kBarRight, TMAString(""), kIconRightArrow);
      SetListButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
      if (Is(format, "24")) SelectListValue(kFormat24);
      SendScreen();
    }
    return;
  }
  if (inFormatList) {
    OnKeySelect(l, k);
    return;
  }
  // Redraws only when the cursor actually moved.
  if (inTimeEntry && InputCursorRight()) SendScreen();
}

// At the entry's first position, Left closes the time entry, releases the volume keys and returns
// to the menu; in the format list it returns to the menu.
void TBrisvalKernelConfigTime::OnKeyLeft(uint8_t, uint8_t) {
  if (inMenu) {
    inMenu = 0;
    if (listener != nullptr) listener->OnButtonFinished(this);
  } else if (inFormatList) {
    inFormatList = 0;
    Draw();
  } else if (inTimeEntry) {
    if (InputCursorLeft()) {
      SendScreen();
      return;
    }
    inTimeEntry = 0;
    tool->SetVolumeTarget(this, false);
    Draw();
  }
}

void TBrisvalKernelConfigTime::Confirm() {
  tool->ShowPopup(this, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate("KERNEL_CONFIGURATION_TIME_SUCCESS"));
}

// Confirm runs after every branch except a rejected manual time, which returns early.
void TBrisvalKernelConfigTime::OnKeySelect(uint8_t l, uint8_t k) {
  if (inMenu) {
    OnKeyRight(l, k);
    return;
  }
  if (inTimeEntry) {
    TMAString h, m, amPm;
    int hour = 0, minute = 0;
    GetInputTime(h, m, amPm);
    // A time that does not exist is not taken: the entry stays open.
    if (!ParseTime(h, m, hour, minute) || !SetManualTime(hour, minute, amPm)) return;
  } else if (inFormatList) {
    // Any value other than kFormat12 stores "24".
    format = GetSelectedListValue() == kFormat12 ? "12" : "24";
    SaveSettings();
    (void)tool->TimeFormat(format);
  } else {
    // Automatic time: back to the service's time at once.
    if (offset != 0) (void)clock->SetTime(clock->Time() - offset);
    isManual = 0;
    offset = 0;
    tool->OnTimeChanged(this);
    SaveSettings();
  }
  Confirm();
}

// Home always reports next to the listener, whatever mode is open.
void TBrisvalKernelConfigTime::OnKeyHome(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonNext(this);
}
