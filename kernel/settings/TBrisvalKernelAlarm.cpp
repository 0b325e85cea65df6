/*
 * Edits one numbered alarm as a short wizard over a menu of four entries: hour, audio source,
 * volume and activation. Enter loads the alarm's section of the alarms file into string fields,
 * and each validated step writes the whole section back and tells the main tool. step records
 * which screen is shown and routes every key. The source step hands control to an owned browser
 * set up for alarms, whose choice comes back through OnItemSelected. After some saves the next
 * step waits for a pause held in pendingStep and pendingAtUs and fired by HandleFds, with keys
 * ignored meanwhile; the menu closes itself after kMenuSeconds without a key.
 */
#include "kernel/settings/TBrisvalKernelAlarm.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/text/CharsetConversion.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelUsbKey.h"
#include "kernel/settings/TBrisvalKernelConfigTime.h"
#include "platform/PlatformPath.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;

// List values of the menu rows; OnKeyRight maps the selected value to the step it opens.
constexpr intptr_t kEntryHour = 1;
constexpr intptr_t kEntrySource = 2;
constexpr intptr_t kEntryVolume = 3;
constexpr intptr_t kEntryActivation = 4;
constexpr uint8_t kDefaultVolume = TBrisvalKernelAlarmsFile::kDefaultVolume;

bool Is(const TMAString& text, const char* value) {
  return std::strcmp(text.GetString(), value) == 0;
}

TMAString TwoDigits(unsigned value) { return TBrisvalKernelAlarmsFile::TwoDigits(value); }

}  // namespace

TBrisvalKernelAlarm::TBrisvalKernelAlarm(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                                         TBrisvalKernelCache* cache, TBrisvalKernelPreset*,
                                         TBrisvalKernelPlay* play, PlatformClock& clock)
    : TBrisvalKernelButton(display, tool), cache(cache), play(play), clock(&clock) {
  // The browser is created and owned here and deleted in the destructor. Its flags limit what it
  // offers an alarm: service menu, presets, USB key and beeps, but no favourites or media servers.
  browser = new TBrisvalKernelBrowser(display, cache, nullptr, nullptr, tool, this->clock);
  browser->owner = this;
  browser->alarmListener = this;
  browser->showServiceMenu = 1;
  browser->showPresets = 1;
  browser->showUsbKey = 1;
  browser->usbKey->keySource = play;  // the key's folder, held from the plug
  browser->showBeep = 1;
  browser->showFavourites = 0;
  browser->showMediaServers = 0;
}

TBrisvalKernelAlarm::~TBrisvalKernelAlarm() { delete browser; }

// ------------------------------------------------------------------ file

TMAString TBrisvalKernelAlarm::TitleOfFile(const TMAString& path) {
  const char* text = path.GetString();
  const char* slash = std::strrchr(text, '/');
  const char* name = slash != nullptr ? slash + 1 : text;
  // Only a real extension goes: "song.flac" gives "song", "song" stays.
  const char* dot = std::strrchr(name, '.');
  // A dot that starts the name is not an extension, so ".mp3" stays whole. A path with no slash is
  // taken as a bare name.
  const std::string title(
      name, static_cast<size_t>(dot != nullptr && dot != name ? dot - name : std::strlen(name)));
  // A name from a key, shown as the key's list shows it.
  return TMAString(Utf8OrLatin1ToLatin1(title).c_str());
}

void TBrisvalKernelAlarm::LoadSettings() {
  // A missing alarms file is first created with defaults, so the reads below have a file to read.
  if (FILE* probe = std::fopen(PlatformPath(kAlarmsFile).c_str(), "rb")) {
    std::fclose(probe);
  } else {
    TBrisvalKernelAlarmsFile::CreateDefaults();
  }
  TMAIniFile file(kAlarmsFile, true);
  const char* section = Section();
  // The time editor shows and edits what it is given: a time off the
  // clock, or no number at all, is the alarm's default time.
  hour = TwoDigits(TBrisvalKernelAlarmsFile::Hour(file, number));
  minute = TwoDigits(TBrisvalKernelAlarmsFile::Minute(file, number));
  activate = file.ReadString(section, "Activate");
  type = file.ReadString(section, "Type");
  this->file = file.ReadString(section, "File");
  beep = file.ReadString(section, "Beep");
  radio = file.ReadString(section, "Radio");
  bool noVolume = false;
  // Volume sets noVolume when the file gave none; the value it returns is then written back at
  // once so the file holds it from then on.
  volume = TBrisvalKernelAlarmsFile::Volume(file, number, noVolume);
  // The title is shown on the source screen: through the one door.
  title = ShownText(file.ReadString(section, "Title"));
  if (noVolume) {
    TMAIniFile fix(kAlarmsFile, false);
    fix.WriteInt(section, "Volume", volume);
  }
  // A file alarm saved without a title gets one from its file name, e.g. "/mnt/usb/song.flac"
  // shows "song".
  if (title.GetLength() == 0 && Is(type, "file")) title = TitleOfFile(this->file);
}

void TBrisvalKernelAlarm::SaveSettings() {
  {
    // The writer lives only in this block, so its lifetime ends before UpdateStandbyAlarms is told
    // of the change.
    TMAIniFile out(kAlarmsFile, false);
    const char* section = Section();
    out.WriteString(section, "Hour", hour.GetString());
    out.WriteString(section, "Minute", minute.GetString());
    out.WriteString(section, "Activate", activate.GetString());
    out.WriteString(section, "Type", type.GetString());
    out.WriteString(section, "File", file.GetString());
    out.WriteString(section, "Beep", beep.GetString());
    out.WriteString(section, "Radio", radio.GetString());
    out.WriteInt(section, "Volume", volume);
    out.WriteString(section, "Title", title.GetString());
  }
  tool->UpdateStandbyAlarms(this);
}

// ------------------------------------------------------------------ slots

void TBrisvalKernelAlarm::Popup(const char* key) {
  TMAString text;
  // Each popup text takes the alarm number through its format.
  text.Format(tool->Translate(key), number);
  tool->ShowPopup(nullptr, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed, text);
}

void TBrisvalKernelAlarm::Enter(intptr_t) {
  // Fresh values are loaded on each entry and the wizard is reset, so nothing from a previous
  // visit or a pending step carries over.
  active = 1;
  LoadSettings();
  chainToActivation = 0;
  step = kStepMenu;
  deadline = 0;
  pendingStep = 0;
}

void TBrisvalKernelAlarm::AfterLeave() {
  active = 0;
  pendingStep = 0;
  // If the screen is left while the browser is open, the browser is taken down first so it holds
  // nothing past this screen.
  if (child == browser && browser != nullptr) {
    browser->Leave();
    browser->AfterLeave();
    child = nullptr;
  }
  if (step == kStepVolume) {
    // Left from outside while the volume is chosen: the preview ends and
    // the play screen gets its own volume back.
    StopPreview();
    if (play != nullptr) play->SetVolume(savedVolume);
  }
  // The hour and volume steps took the volume keys on opening, so they are handed back here.
  if (step == kStepHour || step == kStepVolume) tool->SetVolumeTarget(this, false);
  step = kStepMenu;
  SetInputWizardStep(0);
}

void TBrisvalKernelAlarm::Draw() {
  layout = kLayoutList;
  ClearList();
  SetInputWizardStep(1);
  TMAString text;
  text.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_ALARM_ALARM"), number);
  SetListTitle(text);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_ALARM_HOUR"), ShowLink::kNoIcon, kEntryHour);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_ALARM_AUDIO_SOURCE"), ShowLink::kNoIcon,
              kEntrySource);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_ALARM_VOLUME"), ShowLink::kNoIcon,
              kEntryVolume);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_ALARM_ACTIVATION"), ShowLink::kNoIcon,
              kEntryActivation);
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  // Callers set step before Draw to choose what is highlighted: SelectListValue(step - 1) runs
  // only for a step in the hour-to-activation range. step is then reset because Draw always shows
  // the menu.
  if (step >= kStepHour && step <= kStepActivation) SelectListValue(step - 1);
  step = kStepMenu;
  SendScreen();
  // Every menu draw restarts the idle timeout that HandleFds checks.
  deadline = NowSeconds() + kMenuSeconds;
}

void TBrisvalKernelAlarm::HandleFds(fd_set&) {
  // While a deferred step is not yet due, the loop is asked to wake at pendingAtUs so the step
  // fires on time.
  if (pendingStep != 0 && clock->MonotonicUs() < pendingAtUs) tool->WakeAt(pendingAtUs);
  if (pendingStep != 0 && clock->MonotonicUs() >= pendingAtUs) {
    // pendingStep is cleared before the step opens, so keys work again inside it.
    const int next = pendingStep;
    pendingStep = 0;
    if (next == kStepSource) {
      OpenSource();
    } else {
      // The menu is drawn first with step set to volume, which highlights that row, and the volume
      // form then replaces it.
      step = kStepVolume;
      Draw();
      OpenVolume();
    }
  }
  // The deadline closes the screen only from the menu, because opening any step sets it to 0.
  if (active && step == kStepMenu && deadline != 0 && NowSeconds() >= deadline) {
    deadline = 0;
    if (listener != nullptr) listener->OnButtonFinished(this);
  }
}

// ------------------------------------------------------------------ steps

void TBrisvalKernelAlarm::OpenHour() {
  deadline = 0;
  tool->SetVolumeTarget(this, true);
  step = kStepHour;
  layout = kLayoutInput;
  TMAString text;
  text.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_HOUR_ALARM"), number);
  SetInputTitle(text);
  // The 12-hour format shows the stored 24-hour value as follows: 0 gives 12 AM, 1 to 11 stay AM,
  // 12 gives 12 PM, and e.g. 18 gives 06 PM.
  if (std::strcmp(tool->TimeFormat(TMAString()).GetString(), "12") != 0) {
    SetInputTime(hour, minute, TMAString(""));
  } else {
    const int h = hour.ToInt();
    const int m = minute.ToInt();
    const bool minuteOk = m >= 0 && m <= 59;
    if (h == 0 && minuteOk)
      SetInputTime(TMAString("12"), minute, TMAString("AM"));
    else if (h >= 1 && h <= 11 && minuteOk)
      SetInputTime(TwoDigits(unsigned(h)), minute, TMAString("AM"));
    else if (h == 12 && minuteOk)
      SetInputTime(TMAString("12"), minute, TMAString("PM"));
    else
      SetInputTime(TwoDigits(unsigned(h - 12)), minute, TMAString("PM"));
  }
  SendScreen();
}

void TBrisvalKernelAlarm::ValidateHour(bool fromRight) {
  TMAString h, m, amPm;
  GetInputTime(h, m, amPm);
  int enteredHour = 0, enteredMinute = 0, dayHour = 0;
  const bool twelve = std::strcmp(tool->TimeFormat(TMAString()).GetString(), "12") == 0;
  // An hour that does not exist would be stored and never ring: it is
  // not taken, and the entry stays open.
  if (!TBrisvalKernelConfigTime::ParseTime(h, m, enteredHour, enteredMinute) ||
      !TBrisvalKernelConfigTime::DayTime(enteredHour, enteredMinute, amPm, twelve, dayHour))
    return;
  // The stored hour is dayHour as two digits, whatever format it was entered in.
  hour = TwoDigits(unsigned(dayHour));
  minute = TwoDigits(unsigned(enteredMinute));
  SaveSettings();
  tool->SetVolumeTarget(this, false);
  Popup("KERNEL_CONFIGURATION_ALARM_HOUR_SAVED");
  // Right moves on to the source after kHourPauseUs so the popup stays visible; Select goes
  // straight to the activation step.
  if (fromRight) {
    pendingStep = kStepSource;
    pendingAtUs = clock->MonotonicUs() + kHourPauseUs;
  } else {
    step = kStepActivation;
    Draw();
    OpenActivation();
  }
}

void TBrisvalKernelAlarm::OpenSource() {
  deadline = 0;
  step = kStepSource;
  child = browser;
  browser->Enter(0);
  // Any type other than radio or file opens as a beep.
  const int kind = Is(type, "radio")  ? Item::kKindStation
                   : Is(type, "file") ? Item::kKindFile
                                      : Item::kKindBeep;
  // The browser is told it serves this alarm, and is given the current kind, title and radio entry
  // before it draws.
  browser->SetAlarmContext(1, number, kind, title,
                           static_cast<int>(TBrisvalKernelAlarmsFile::RadioEntry(radio)));
  browser->Draw();
}

void TBrisvalKernelAlarm::OpenVolume() {
  deadline = 0;
  tool->SetVolumeTarget(this, true);
  step = kStepVolume;
  // The play screen's volume is kept to be restored when the step ends; it is 0 without a play
  // screen.
  savedVolume = static_cast<uint8_t>(play != nullptr ? play->GetVolume() : 0);
  previewResumed = 0;
  previewOwnStream = 0;
  if (play != nullptr) {
    play->SetVolume(volume);
    // The preview reuses a stream that is already playing as it is. A paused stream is resumed and
    // marked to be paused again, and otherwise the alarm file is played and later stopped.
    if (play->IsPlaying() && !play->IsPaused()) {
      previewOwnStream = 1;
    } else if (play->IsPlaying()) {
      previewResumed = 1;
      play->TogglePause();
    } else {
      play->PlayAlarmFile();
    }
  }
  DrawVolume(true);
}

void TBrisvalKernelAlarm::DrawVolume(bool withNextText) {
  layout = kLayoutForm;
  ClearForm();
  TMAString text;
  text.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_VOLUME_ALARM"), number);
  SetFormTitle(text);
  SetFormLayout(1);
  AddFormRow(tool->Translate("KERNEL_CONFIGURATION_ALARM_VOLUME"), ShownVolume(volume), 1, 1);
  SetFormButton(kBarLeft, tool->Translate("KERNEL_IHM_CANCEL"), kIconLeftArrow);
  SetFormButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  SetFormButton(kBarRight,
                withNextText ? tool->Translate("KERNEL_IHM_WIZARD_NEXT_STEP") : TMAString(""),
                kIconRightArrow);
  SendScreen();
}

// Steps up by one, skipping 7 (6 goes to 8) and stopping at 15.
uint8_t TBrisvalKernelAlarm::VolumeUp(uint8_t v) {
  int next = v + 1;
  if (next == 7) next = 8;
  if (next > 15) next = 15;
  return static_cast<uint8_t>(next);
}

uint8_t TBrisvalKernelAlarm::VolumeDown(uint8_t v) {
  // Never goes below 2: values of 2 and under stay as they are, and 7 is skipped, so 8 goes to 6.
  if (v <= 2) return v;
  int next = v - 1;
  if (next == 7) next = 6;
  return static_cast<uint8_t>(next);
}

void TBrisvalKernelAlarm::StopPreview() {
  // Undoes only what OpenVolume started: nothing for a stream that was already playing, a re-pause
  // for one it resumed, and a stop otherwise.
  if (previewOwnStream || play == nullptr) return;
  if (previewResumed)
    play->TogglePause();
  else
    play->Stop();
}

void TBrisvalKernelAlarm::ValidateVolume() {
  StopPreview();
  tool->SetVolumeTarget(this, false);
  if (play != nullptr) play->SetVolume(savedVolume);
  SaveSettings();
  Popup("KERNEL_CONFIGURATION_ALARM_VOLUME_SAVED");
  step = kStepActivation;
  Draw();
  // Only Right sets chainToActivation, so Select returns to the menu with activation highlighted
  // while Right opens the activation step.
  if (chainToActivation) {
    chainToActivation = 0;
    OpenActivation();
  }
}

void TBrisvalKernelAlarm::CancelVolume(bool next) {
  StopPreview();
  tool->SetVolumeTarget(this, false);
  if (play != nullptr) play->SetVolume(savedVolume);
  step = kStepMenu;
  if (next) {
    if (listener != nullptr) listener->OnButtonNext(this);
    return;
  }
  // Without saving, the volume is reloaded from the file, discarding the keys' changes, and the
  // menu is drawn with the volume row highlighted.
  LoadSettings();
  step = kStepVolume;
  Draw();
}

void TBrisvalKernelAlarm::OpenActivation() {
  deadline = 0;
  step = kStepActivation;
  layout = kLayoutList;
  ClearList();
  TMAString text;
  text.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_ACTIVATE"), number);
  SetListTitle(text);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_YES"), ShowLink::kNoIcon, 1);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_NO"), ShowLink::kNoIcon, 0);
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  SetListButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  // Values other than "true" or "false" leave the list's default selection.
  if (Is(activate, "true")) SelectListValue(1);
  if (Is(activate, "false")) SelectListValue(0);
  SendScreen();
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelAlarm::OnKeyUp(uint8_t, uint8_t) {
  // Keys are ignored while a deferred step waits.
  if (pendingStep != 0) return;
  switch (step) {
    case kStepMenu:
      SelectPreviousListItem();
      SendScreen();
      // Moving in the menu restarts its timeout.
      deadline = NowSeconds() + kMenuSeconds;
      break;
    case kStepHour:
      InputCharUp(false);
      SendScreen();
      break;
    case kStepVolume:
      volume = VolumeUp(volume);
      // The new volume is applied at once so the preview is heard at it.
      if (play != nullptr) play->SetVolume(volume);
      DrawVolume(false);
      break;
    case kStepActivation:
      SelectPreviousListItem();
      SendScreen();
      break;
    default: break;
  }
}

void TBrisvalKernelAlarm::OnKeyDown(uint8_t, uint8_t) {
  if (pendingStep != 0) return;
  switch (step) {
    case kStepMenu:
      SelectNextListItem();
      SendScreen();
      deadline = NowSeconds() + kMenuSeconds;
      break;
    case kStepHour:
      InputCharDown(false);
      SendScreen();
      break;
    case kStepVolume:
      volume = VolumeDown(volume);
      if (play != nullptr) play->SetVolume(volume);
      DrawVolume(false);
      break;
    case kStepActivation:
      SelectNextListItem();
      SendScreen();
      break;
    default: break;
  }
}

void TBrisvalKernelAlarm::OnKeyRight(uint8_t, uint8_t) {
  if (pendingStep != 0) return;
  switch (step) {
    case kStepMenu:
      switch (GetSelectedListValue()) {
        case kEntryHour: OpenHour(); break;
        case kEntrySource: OpenSource(); break;
        case kEntryVolume: OpenVolume(); break;
        case kEntryActivation: OpenActivation(); break;
        default: break;
      }
      break;
    case kStepHour:
      // Right moves the input cursor and validates only from the last field.
      if (InputCursorRight())
        SendScreen();
      else
        ValidateHour(true);
      break;
    case kStepVolume:
      chainToActivation = 1;
      ValidateVolume();
      break;
    case kStepActivation: OnKeySelect(0, 0); break;
    default: break;
  }
}

void TBrisvalKernelAlarm::OnKeySelect(uint8_t l, uint8_t k) {
  if (pendingStep != 0) return;
  switch (step) {
    case kStepMenu: OnKeyRight(l, k); break;
    case kStepHour: ValidateHour(false); break;
    case kStepVolume: ValidateVolume(); break;
    case kStepActivation:
      if (GetSelectedListValue() == 1) {
        Popup("KERNEL_CONFIGURATION_ALARM_ACTIVATION_SAVE");
        activate = "true";
      } else {
        Popup("KERNEL_CONFIGURATION_ALARM_DISACTIVATION_SAVE");
        activate = "false";
      }
      SaveSettings();
      // step is still activation here, so the menu comes back with that row highlighted.
      Draw();
      break;
    default: break;
  }
}

void TBrisvalKernelAlarm::OnKeyLeft(uint8_t, uint8_t) {
  if (pendingStep != 0) return;
  switch (step) {
    case kStepMenu:
      deadline = 0;
      if (listener != nullptr) listener->OnButtonFinished(this);
      break;
    case kStepHour:
      // Left at the first field closes the editor without saving and gives back the volume keys.
      if (InputCursorLeft()) {
        SendScreen();
      } else {
        tool->SetVolumeTarget(this, false);
        Draw();
      }
      break;
    case kStepVolume: CancelVolume(false); break;
    case kStepActivation: Draw(); break;
    default: break;
  }
}

void TBrisvalKernelAlarm::OnKeyHome(uint8_t, uint8_t) {
  if (pendingStep != 0) return;
  switch (step) {
    case kStepHour:
      // Home from the hour editor gives back the volume keys before handing over, as Left does.
      tool->SetVolumeTarget(this, false);
      if (listener != nullptr) listener->OnButtonNext(this);
      break;
    case kStepVolume: CancelVolume(true); break;
    default:
      if (listener != nullptr) listener->OnButtonNext(this);
      break;
  }
}

// ------------------------------------------------------------------ browser

void TBrisvalKernelAlarm::OnItemSelected(TBrisvalKernelButton*, const Item* item) {
  // Only a choice made during the source step, with no step pending, is taken.
  if (step != kStepSource || item == nullptr || pendingStep != 0) return;
  browser->Leave();
  browser->AfterLeave();
  child = nullptr;
  char id[16];
  switch (item->Kind) {
    case Item::kKindStation:
    case Item::kKindPreset:
      // Stations and presets are both stored as radio, under their MenuID in decimal.
      type = "radio";
      std::snprintf(id, sizeof id, "%d", item->MenuID);
      radio = id;
      title = item->Title;
      break;
    case Item::kKindFile:
      type = "file";
      file = item->Path;
      title = item->Title;
      break;
    case Item::kKindBeep:
      type = "beep";
      beep = item->BeepPath;
      // A beep has no title, so the title is cleared.
      title = "";
      break;
    default: break;
  }
  Popup("KERNEL_CONFIGURATION_ALARM_SOURCE_SAVED");
  SaveSettings();
  // The volume step follows after kSourcePauseUs, once the popup has been seen.
  pendingStep = kStepVolume;
  pendingAtUs = clock->MonotonicUs() + kSourcePauseUs;
}

void TBrisvalKernelAlarm::OnButtonFinished(TBrisvalKernelButton* sender) {
  // Left out of the browser returns to the menu; step is still source there, so the source row is
  // highlighted.
  if (step != kStepSource || sender != browser) return;
  browser->Leave();
  browser->AfterLeave();
  child = nullptr;
  Draw();
}

void TBrisvalKernelAlarm::OnButtonNext(TBrisvalKernelButton* sender) {
  // The sender is taken down before the request is passed up, so the browser is left before this
  // screen is.
  if (sender != nullptr) {
    sender->Leave();
    sender->AfterLeave();
  }
  if (listener != nullptr) listener->OnButtonNext(this);
}
