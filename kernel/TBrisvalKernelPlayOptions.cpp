/*
 * Runs the overlays of the play screen (options list, equaliser presets, sleep menu, sleep-minutes
 * input and confirmation) together with seek mode, favourites, bookmark actions and the
 * transaction. It draws into the play screen's models through `screen` and acts on `playback`.
 * `overlay` tells which list receives the keys, and BackToMain returns to the main display. Timed
 * states keep deadlines in microseconds on the monotonic clock (list close, seek idle, sleep end);
 * the play screen checks them on every loop pass, and each check asks the tool to WakeAt the next
 * due time. Equaliser and alarm-source choices are written to ini files and read back to decide
 * success.
 */
#include "kernel/TBrisvalKernelPlayOptions.h"

#include <cstdio>
#include <cstring>

#include "framework/service/TBVXMLBookmarkActionsParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelPlayOptionsListener.h"
#include "kernel/TBrisvalKernelPlayback.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformPath.h"

// The preset list has one row for each value from 0 to the saved number's maximum, so kPresetKeys
// has an entry for every value Read can return.
static_assert(TBrisvalKernelPlayOptions::kPresetCount == SavedNumbers::kEqualiserPreset.max + 1);

namespace {

constexpr int64_t kSecondUs = 1000000;

// List item kinds (the display's icons) and bar icons.
constexpr uint8_t kKindPlain = 0;
constexpr uint8_t kKindNextMedia = 95;
constexpr uint8_t kKindPreviousMedia = 94;
constexpr uint8_t kKindSleep = 96;
constexpr uint8_t kKindEconomy = 81;
constexpr uint8_t kKindPreset = 17;
constexpr uint8_t kIconPaused = 11;
constexpr uint8_t kIconPlaying = 12;

// Indexed by preset value; the index is also the row's list value, which Move sends and Select
// saves.
constexpr const char* kPresetKeys[TBrisvalKernelPlayOptions::kPresetCount] = {
    "KERNEL_PLAY_EQUALISATOR_PRESET_AUTO",  "KERNEL_PLAY_EQUALISATOR_PRESET_FLAT",
    "KERNEL_PLAY_EQUALISATOR_PRESET_VOCAL", "KERNEL_PLAY_EQUALISATOR_PRESET_CLASSICAL",
    "KERNEL_PLAY_EQUALISATOR_PRESET_JAZZ",  "KERNEL_PLAY_EQUALISATOR_PRESET_ROCK",
    "KERNEL_PLAY_EQUALISATOR_PRESET_CLUB"};

// Used only to decide whether the equaliser file must be created before it is read.
bool FileReadable(const TMAString& path) {
  FILE* f = std::fopen(PlatformPath(path.GetString()).c_str(), "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Worked example: {1, 2, 3} gives 3600 + 120 + 3 = 3723 s, and SetSeconds turns 3723 back into {1,
// 2, 3}.
uint32_t Seconds(const uint8_t hms[3]) { return hms[0] * 3600u + hms[1] * 60u + hms[2]; }

void SetSeconds(uint8_t hms[3], uint32_t t) {
  hms[0] = static_cast<uint8_t>(t / 3600);
  hms[1] = static_cast<uint8_t>((t / 60) % 60);
  hms[2] = static_cast<uint8_t>(t % 60);
}

}  // namespace

// Returns a name for each overlay, or "?" for a value outside the enum.
const char* TBrisvalKernelPlayOptions::ToString(Overlay o) {
  switch (o) {
    case Overlay::kNone: return "none";
    case Overlay::kOptions: return "options";
    case Overlay::kPresetList: return "preset-list";
    case Overlay::kSleepMenu: return "sleep-menu";
    case Overlay::kSleepInput: return "sleep-input";
    case Overlay::kSleepConfirm: return "sleep-confirm";
  }
  return "?";
}

// The transaction uses all four rows of the play screen's display.
TBrisvalKernelPlayOptions::TBrisvalKernelPlayOptions(
    TBrisvalKernelButton* playScreen, TBrisvalKernelPlayback* playing,
    TBrisvalKernelCacheListener* answerListener, TBrisvalKernelPlayOptionsListener* owner,
    TBrisvalKernelCache* cacheClient, TBrisvalKernelMainTool* mainTool, PlatformClock* clk)
    : transaction(playScreen, answerListener, cacheClient, playing, mainTool, clk,
                  TBrisvalKernelTransaction::Rows::kAllFour),
      screen(playScreen),
      playback(playing),
      answers(answerListener),
      listener(owner),
      cache(cacheClient),
      tool(mainTool),
      clock(clk) {}

int64_t TBrisvalKernelPlayOptions::NowUs() { return clock->MonotonicUs(); }

// A list, or a timed notice, closes kListSeconds after it was last sent unless a key sends it
// again.
void TBrisvalKernelPlayOptions::ArmListDeadline() {
  menuDeadlineUs = NowUs() + kListSeconds * kSecondUs;
}

// Ends any list and its deadline, then refills and sends the main display.
void TBrisvalKernelPlayOptions::BackToMain() {
  overlay = Overlay::kNone;
  menuDeadlineUs = 0;
  listener->DrawMain();
  screen->SendScreen();
}

// Silent reset with no drawing; sleepEndUs is untouched, so a running sleep timer survives Enter
// and Home.
void TBrisvalKernelPlayOptions::CloseAll() {
  overlay = Overlay::kNone;
  seekMode = SeekModeTransition(seekMode, SeekModeEvent::kLeft);
  seekIdleDeadlineUs = 0;
  menuDeadlineUs = 0;
}

// ------------------------------------------------------------------ equaliser

void TBrisvalKernelPlayOptions::LoadEqualiser() {
  if (!FileReadable(equaliserPath)) {
    TMAIniFile created(equaliserPath, false);
    created.WriteString("Equalisor", "Preset", "0");
    created.WriteString("Equalisor", "3D", "0");
  }
  TMAIniFile file(equaliserPath, true);
  // A value no preset has reads as automatic.
  playback->LoadPreset(static_cast<uint8_t>(SavedNumbers::kEqualiserPreset.Read(file)));
  value3D = static_cast<uint8_t>(SavedNumbers::kEqualiser3D.Read(file));
}

// The inner block ends the writer before the read-back opens the file. Only the preset is
// compared; the 3D value is not checked.
bool TBrisvalKernelPlayOptions::SaveEqualiser() {
  {
    TMAIniFile file(equaliserPath, false);
    file.WriteInt("Equalisor", "Preset", playback->Preset());
    file.WriteInt("Equalisor", "3D", value3D);
  }
  // The file object says nothing when its save fails: read it back.
  TMAIniFile check(equaliserPath, true);
  return SavedNumbers::kEqualiserPreset.Read(check) == playback->Preset();
}

// Preset 0 is the list's default selection, so only a nonzero preset is selected explicitly. Left
// cancels and Select validates.
void TBrisvalKernelPlayOptions::ShowPresetList() {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  s.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  s.ClearList();
  s.SetListTitle(tool->Translate("KERNEL_PLAY_EQUALISATOR_PRESET_TITLE"));
  for (int i = 0; i < kPresetCount; i++)
    s.AddListItem(tool->Translate(kPresetKeys[i]), kKindPreset, i);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarLeft, tool->Translate("KERNEL_IHM_CANCEL"),
                  TBrisvalKernelIHMBuilder::kIconLeftArrow);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  if (p.Preset() != 0) s.SelectListValue(p.Preset());
  overlay = Overlay::kPresetList;
  s.SendScreen();
}

// ------------------------------------------------------------------ options list

void TBrisvalKernelPlayOptions::OpenOptions() {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  s.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  s.ClearList();
  s.SetListTitle(tool->Translate("KERNEL_PLAY_OPTION"));
  if (p.IsPlaying() && p.SkipsByReload())
    s.AddListItem(tool->Translate("KERNEL_PLAY_SKIP_TITLE"), kKindPlain, kOptionSkip);
  if (p.IsPlaying() && p.IsSeekable())
    s.AddListItem(tool->Translate("KERNEL_PLAY_SEEK_TITLE"), kKindPlain, kOptionSeek);
  RefreshBookmarkAction();
  if (bookmarkActive && bookmarkAddInMenu)
    s.AddListItem(bookmarkMenuTitle, kKindPlain, kOptionBookmark);
  if (p.IsUrl()) {
    s.AddListItem(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_NEXT_MEDIA"), kKindNextMedia,
                  kOptionNextMedia);
    s.AddListItem(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_PREV_MEDIA"), kKindPreviousMedia,
                  kOptionPreviousMedia);
  }
  s.AddListItem(tool->Translate("KERNEL_PLAY_EQUALISATOR_TITLE"), kKindPlain, kOptionEqualiser);
  if (!p.IsUrl()) {
    for (int n = 1; n <= 2; n++) {
      TMAString text;
      text.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_SOURCE_ADD"), n);
      s.AddListItem(text, kKindPlain, n == 1 ? kOptionAlarm1 : kOptionAlarm2);
    }
  }
  s.AddListItem(tool->Translate("KERNEL_PLAY_SLEEP_TITLE"), kKindSleep, kOptionSleep);
  s.AddListItem(tool->Translate("KERNEL_PLAY_ECONOMY_TITLE"), kKindEconomy, kOptionEconomy);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarLeft, TMAString(""),
                  TBrisvalKernelIHMBuilder::kIconLeftArrow);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarRight, TMAString(""),
                  TBrisvalKernelIHMBuilder::kIconRightArrow);
  s.SendScreen();
  overlay = Overlay::kOptions;
  ArmListDeadline();
}

// Each redraw of a list restarts its deadline, so a list stays open while keys keep coming.
void TBrisvalKernelPlayOptions::SendList() {
  screen->SendScreen();
  ArmListDeadline();
}

void TBrisvalKernelPlayOptions::OnKeyUp() { Move(true); }

void TBrisvalKernelPlayOptions::OnKeyDown() { Move(false); }

// Up and Down: a character of the sleep input, or a row of the open list
// (an equaliser preset is heard at once).
void TBrisvalKernelPlayOptions::Move(bool up) {
  switch (overlay) {
    case Overlay::kSleepInput:
      if (up)
        screen->InputCharUp(false);
      else
        screen->InputCharDown(false);
      screen->SendScreen();
      return;
    case Overlay::kNone: return;
    default:
      if (up)
        screen->SelectPreviousListItem();
      else
        screen->SelectNextListItem();
      SendList();
      if (overlay == Overlay::kPresetList)
        playback->SendPreset(static_cast<uint8_t>(screen->GetSelectedListValue()));
      return;
  }
}

// Volume keys act as Up and Down only in the sleep-minutes input.
void TBrisvalKernelPlayOptions::OnVolumeUp() {
  if (overlay != Overlay::kSleepInput) return;
  menuDeadlineUs = 0;
  OnKeyUp();
}

void TBrisvalKernelPlayOptions::OnVolumeDown() {
  if (overlay != Overlay::kSleepInput) return;
  menuDeadlineUs = 0;
  OnKeyDown();
}

// In the sleep menu, row 1 opens the input and row 2 opens the confirmation. The confirmation
// preselects No when no timer runs (sleepEndUs 0) and Yes when one does.
void TBrisvalKernelPlayOptions::OnKeyRight() {
  switch (overlay) {
    case Overlay::kOptions: OnOptionChosen(screen->GetSelectedListValue()); return;
    case Overlay::kSleepMenu:
      if (screen->GetSelectedListValue() == 1)
        OpenSleepInput();
      else
        OpenConfirm(sleepEndUs == 0);
      return;
    case Overlay::kSleepConfirm: Confirm(); return;
    default: return;  // the preset list and the input take no Right
  }
}

// In the preset list, the preset is saved, a timed popup reports the result, and the main display
// returns. In the input, the volume keys are given back first and then the confirmation opens with
// Yes selected. Other overlays treat Select as Right.
void TBrisvalKernelPlayOptions::OnKeySelect() {
  switch (overlay) {
    case Overlay::kPresetList: {
      const bool saved = SaveEqualiser();
      if (saved)
        tool->ShowPopup(nullptr, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                        tool->Translate("KERNEL_PLAY_EQUALISATOR_SUCCESS"));
      else
        tool->ShowPopup(nullptr, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                        tool->Translate("KERNEL_PLAY_EQUALISATOR_NOT_SAVED"));
      BackToMain();
      return;
    }
    case Overlay::kSleepInput:
      listener->TakeVolumeKeys(false);
      sleepMinutes = screen->GetInputNumber(sleepMinutes);
      OpenConfirm(false);
      return;
    default: OnKeyRight(); return;
  }
}

// Cancelling the preset list reloads the file so that the playback's preset is the saved one
// again, then sends it. Cancelling the input or the confirmation leaves sleepEndUs as it was.
void TBrisvalKernelPlayOptions::OnKeyLeft() {
  switch (overlay) {
    case Overlay::kOptions: BackToMain(); return;
    case Overlay::kPresetList:
      // Cancelled: the saved preset is heard again.
      LoadEqualiser();
      playback->SendPreset(playback->Preset());
      BackToMain();
      return;
    case Overlay::kSleepMenu:
      // The key leaves the screen as on the main display.
      overlay = Overlay::kNone;
      menuDeadlineUs = 0;
      listener->OnOptionsLeaveScreen();
      return;
    case Overlay::kSleepInput:
    case Overlay::kSleepConfirm: CancelSleep(); return;
    case Overlay::kNone: return;
  }
}

// Choosing Seek clears pending steps and pauses a playing item, opens seek mode, shows the total
// when paused, and arms the idle deadline. An item that is no longer playing or seekable just
// returns to the main display.
void TBrisvalKernelPlayOptions::OnOptionChosen(intptr_t value) {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  switch (value) {
    case kOptionAlarm1:
    case kOptionAlarm2: SaveAlarmSource(static_cast<int>(value)); return;
    case kOptionEqualiser:
      overlay = Overlay::kNone;
      menuDeadlineUs = 0;
      ShowPresetList();
      return;
    case kOptionSeek:
      if (!p.IsPlaying() || !p.IsSeekable()) {
        BackToMain();
        return;
      }
      if (!p.IsPaused()) {
        ClearSeekSteps();
        p.TogglePause();
      }
      overlay = Overlay::kNone;
      seekMode = SeekModeTransition(seekMode, SeekModeEvent::kOpened);
      menuDeadlineUs = 0;
      listener->DrawMain();
      if (p.IsPaused()) ShowDurationTotal();
      s.SendScreen();
      seekIdleDeadlineUs = NowUs() + kSeekIdleSeconds * kSecondUs;
      return;
    case kOptionSkip:
      // Skip applies only in reload mode; otherwise the list stays without a redraw.
      if (p.PlayMode() != TBrisvalKernelPlayback::kPlayModeReload) return;
      p.Skip();
      BackToMain();
      return;
    // The main display comes back first, and the favourite flow may then cover it with its own
    // notice.
    case kOptionBookmark:
      BackToMain();
      OnKeyFav();
      return;
    case kOptionEconomy:
      overlay = Overlay::kNone;
      menuDeadlineUs = 0;
      // The list state is cleared without a redraw before standby.
      tool->EnterStandby(screen);
      return;
    case kOptionNextMedia:
    case kOptionPreviousMedia:
      p.NextMedia(value == kOptionNextMedia);
      BackToMain();
      return;
    case kOptionSleep: OpenSleepMenu(); return;
    default: return;
  }
}

// The alarm source is a radio when a service choice plays: the last service menu id is stored as
// decimal text, so menu 42 is saved as Radio=42. Otherwise it is a file, stored with its path.
// Both cases also store the item's title.
void TBrisvalKernelPlayOptions::SaveAlarmSource(int n) {
  TBrisvalKernelPlayback& p = *playback;
  const char* section = TBrisvalKernelAlarmsFile::SectionOf(n);
  const bool radio = p.IsPlaying() && p.IsServiceChoice();
  char radioID[16];
  std::snprintf(radioID, sizeof radioID, "%d", p.LastServiceMenu());
  const TMAString type(radio ? "radio" : "file");
  const TMAString source = radio ? TMAString(radioID) : p.FilePath();
  const char* sourceKey = radio ? "Radio" : "File";
  {
    TMAIniFile file(alarmsPath, false);
    file.WriteString(TMAString(section), TMAString("Type"), type);
    file.WriteString(TMAString(section), TMAString(sourceKey), source);
    file.WriteString(TMAString(section), TMAString("Title"), p.ItemTitle());
  }
  // Saved only when the file, read back, holds the values.
  TMAIniFile check(alarmsPath, true);
  const bool saved = check.ReadString(TMAString(section), TMAString("Type")) == type &&
                     check.ReadString(TMAString(section), TMAString(sourceKey)) == source &&
                     check.ReadString(TMAString(section), TMAString("Title")) == p.ItemTitle();
  TMAString text;
  text.Format(tool->Translate(saved ? "KERNEL_CONFIGURATION_ALARM_SOURCE_SAVED"
                                    : "KERNEL_CONFIGURATION_ALARM_SOURCE_NOT_SAVED"),
              n);
  tool->ShowPopup(nullptr, saved ? ShowLink::PopupIcon::kDone : ShowLink::PopupIcon::kError,
                  TBrisvalKernelMainTool::kPopupTimed, text);
  BackToMain();
}

// ------------------------------------------------------------------ sleep timer

void TBrisvalKernelPlayOptions::OpenSleepMenu() {
  TBrisvalKernelButton& s = *screen;
  menuDeadlineUs = 0;
  overlay = Overlay::kSleepMenu;
  s.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  s.ClearList();
  s.SetListTitle(tool->Translate("KERNEL_PLAY_SLEEP_TITLE"));
  s.AddListItem(tool->Translate("KERNEL_PLAY_SLEEP_SETUP_TITLE"), kKindPlain, 1);
  s.AddListItem(tool->Translate("KERNEL_PLAY_SLEEP_ACTIVATION_TITLE"), kKindPlain, 2);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarLeft, TMAString(""),
                  TBrisvalKernelIHMBuilder::kIconLeftArrow);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarRight, TMAString(""),
                  TBrisvalKernelIHMBuilder::kIconRightArrow);
  s.SendScreen();
}

// The volume keys are taken so that they edit the number, which starts from the last chosen
// minutes.
void TBrisvalKernelPlayOptions::OpenSleepInput() {
  TBrisvalKernelButton& s = *screen;
  menuDeadlineUs = 0;
  overlay = Overlay::kSleepInput;
  listener->TakeVolumeKeys(true);
  s.layout = TBrisvalKernelIHMBuilder::kLayoutInput;
  s.SetInputTitle(tool->Translate("KERNEL_PLAY_SLEEP_SETUP_TITLE"));
  s.SetInputNumber(sleepMinutes, tool->Translate("KERNEL_PLAY_SLEEP_SETUP_FORMAT"));
  s.SendScreen();
}

void TBrisvalKernelPlayOptions::OpenConfirm(bool selectNo) {
  TBrisvalKernelButton& s = *screen;
  menuDeadlineUs = 0;
  overlay = Overlay::kSleepConfirm;
  s.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  s.ClearList();
  s.SetListTitle(tool->Translate("KERNEL_PLAY_SLEEP_ACTIVATION_TITLE"));
  s.AddListItem(tool->Translate("KERNEL_CONFIGURATION_YES"), kKindPlain, 1);
  s.AddListItem(tool->Translate("KERNEL_CONFIGURATION_NO"), kKindPlain, 2);
  if (selectNo) s.SelectListValue(2);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarLeft, TMAString(""),
                  TBrisvalKernelIHMBuilder::kIconLeftArrow);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarRight, TMAString(""),
                  TBrisvalKernelIHMBuilder::kIconRightArrow);
  s.SetListButton(TBrisvalKernelIHMBuilder::kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"),
                  ShowLink::kNoIcon);
  s.SendScreen();
}

// Yes sets the end to now plus minutes × 60 s; 30 minutes gives now + 1,800,000,000 µs, computed
// in 64 bits. No sets 0, which also stops a running timer.
void TBrisvalKernelPlayOptions::Confirm() {
  const bool on = screen->GetSelectedListValue() == 1;
  if (on) {
    sleepEndUs = NowUs() + int64_t(sleepMinutes) * 60 * kSecondUs;
  } else {
    sleepEndUs = 0;
  }
  tool->ShowPopup(nullptr, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate(on ? "KERNEL_PLAY_SLEEP_ACTIVATION_SUCCESS"
                                     : "KERNEL_PLAY_SLEEP_DISACTIVATION_SUCCESS"));
  BackToMain();
}

void TBrisvalKernelPlayOptions::CancelSleep() {
  listener->TakeVolumeKeys(false);
  BackToMain();
}

// Checked on every pass on any screen. Before the end, the loop is asked to wake at it; at the
// end, the timer clears itself and the device enters standby.
void TBrisvalKernelPlayOptions::HandleSleepTimer(int64_t nowUs) {
  if (sleepEndUs == 0) return;
  if (nowUs < sleepEndUs) {
    tool->WakeAt(sleepEndUs);
    return;
  }
  sleepEndUs = 0;
  tool->EnterStandby(screen);
}

// ------------------------------------------------------------------ seek

void TBrisvalKernelPlayOptions::ShowDurationTotal() {
  const uint8_t(&d)[3] = playback->Duration();
  screen->SetChronoTotal(d[0], d[1], d[2]);
}

void TBrisvalKernelPlayOptions::ClearSeekSteps() {
  seekTargetState = SeekTargetTransition(seekTargetState, SeekTargetEvent::kVoid);
}

void TBrisvalKernelPlayOptions::OnItemEnded() {
  seekMode = SeekModeTransition(seekMode, SeekModeEvent::kLeft);
}

// Applies a step left pending by a seek key to the position held on pause, clamped to [0, total].
// For example, position 100 and total 105 with a forward step larger than 5 s give 105. The target
// then counts as known.
uint32_t TBrisvalKernelPlayOptions::OnHeldPosition(uint32_t position, uint32_t total) {
  int64_t t = position;
  if (seekTargetState == SeekTarget::kStepForward) {
    t += kSeekStepSeconds;
    if (t > total) t = total;
  } else if (seekTargetState == SeekTarget::kStepBackward) {
    t -= kSeekStepSeconds;
    if (t < 0) t = 0;
  }
  seekTargetState = SeekTargetTransition(seekTargetState, SeekTargetEvent::kPositionTold);
  SetSeconds(seekTarget, static_cast<uint32_t>(t));
  screen->FreezeChrono(seekTarget[0], seekTarget[1], seekTarget[2]);
  return static_cast<uint32_t>(t);
}

// Pausing a playing item queues one step in the key's direction, so the first held position
// already includes it. The total is shown only for a forward entry that has paused.
void TBrisvalKernelPlayOptions::EnterSeekMode(bool forward) {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  if (!p.IsPaused()) {
    HoldForStep(forward);
    p.TogglePause();
  }
  overlay = Overlay::kNone;
  seekMode = SeekModeTransition(seekMode, SeekModeEvent::kLongKey);
  menuDeadlineUs = 0;
  listener->DrawMain();
  if (forward && p.IsPaused()) ShowDurationTotal();
  s.SendScreen();
  lastSeekKeyUs = NowUs();
  seekIdleDeadlineUs = lastSeekKeyUs + kSeekIdleSeconds * kSecondUs;
}

void TBrisvalKernelPlayOptions::HoldForStep(bool forward) {
  seekTargetState = SeekTargetTransition(
      seekTargetState, forward ? SeekTargetEvent::kHeldForward : SeekTargetEvent::kHeldBackward);
}

// The target moves only once it is known. Before that, a key only restarts the send delay and the
// idle deadline.
void TBrisvalKernelPlayOptions::SeekKey(bool forward) {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  // After a seek went out playback goes on: the key holds it again.
  if (seekMode == SeekMode::kSought && !p.IsPaused()) {
    HoldForStep(forward);
    p.TogglePause();
  }
  if (seekTargetState == SeekTarget::kKnown) {
    const int64_t total = Seconds(p.Duration());
    int64_t t = Seconds(seekTarget) + (forward ? kSeekStepSeconds : -kSeekStepSeconds);
    if (t > total) t = total;
    if (t < 0) t = 0;
    SetSeconds(seekTarget, static_cast<uint32_t>(t));
    s.FreezeChrono(seekTarget[0], seekTarget[1], seekTarget[2]);
    ShowDurationTotal();
    listener->DrawMain();
    s.SendScreen();
  }
  lastSeekKeyUs = NowUs();
  seekMode = SeekModeTransition(seekMode, SeekModeEvent::kKey);
  seekIdleDeadlineUs = lastSeekKeyUs + kSeekIdleSeconds * kSecondUs;
}

void TBrisvalKernelPlayOptions::OnSeekKeyRight() { SeekKey(true); }
void TBrisvalKernelPlayOptions::OnSeekKeyLeft() { SeekKey(false); }

void TBrisvalKernelPlayOptions::OnSeekKeySelect() {
  // The seek goes out at the next pass, and seek mode ends sooner.
  if (seekMode == SeekMode::kKeyWaiting) lastSeekKeyUs -= 10 * kSecondUs;
  // A deadline of 0 means none and is left at 0.
  if (seekIdleDeadlineUs > 0) seekIdleDeadlineUs -= kSeekIdleSeconds * kSecondUs;
}

void TBrisvalKernelPlayOptions::RunSeekDuty(int64_t nowUs) {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  const bool idlePassed = seekIdleDeadlineUs != 0 && seekIdleDeadlineUs < nowUs;
  const bool keyWaiting = seekMode == SeekMode::kKeyWaiting;
  const bool keySettled = keyWaiting && nowUs - lastSeekKeyUs > kSeekSendUs;
  // Wakes are asked 1 µs past each deadline because the tests below are strict comparisons.
  if (seekIdleDeadlineUs != 0 && !idlePassed) tool->WakeAt(seekIdleDeadlineUs + 1);
  if (keyWaiting && !keySettled) tool->WakeAt(lastSeekKeyUs + kSeekSendUs + 1);
  // With no settled key, seek mode waits for the idle deadline, and ends there if playback runs. A
  // paused item past the idle deadline falls through and either resumes or seeks to a known
  // target.
  if (!keySettled && (!p.IsPaused() || !idlePassed)) {
    if (!idlePassed) return;
    s.ClearChronoTotal();
    seekMode = SeekModeTransition(seekMode, SeekModeEvent::kLeft);
    listener->DrawMain();
    s.SendScreen();
    seekIdleDeadlineUs = 0;
    return;
  }
  // The target is the held position moved by the keys: until the engine
  // has told where playback holds there is nothing to seek to, unless the
  // wait has gone on past the idle end, which resumes where it holds.
  if (seekTargetState != SeekTarget::kKnown) {
    if (!idlePassed) return;
    seekMode = SeekModeTransition(seekMode, SeekModeEvent::kLeft);
    seekIdleDeadlineUs = 0;
    if (p.IsPaused()) p.TogglePause();
    listener->DrawMain();
    s.SendScreen();
    return;
  }
  // A target equal to the duration moves to the next item, and a renderer URL stops instead.
  if (Seconds(seekTarget) == Seconds(p.Duration())) {
    // Sought to the end: the next item.
    seekMode = SeekModeTransition(seekMode, SeekModeEvent::kLeft);
    listener->DrawMain();
    s.SendScreen();
    seekIdleDeadlineUs = 0;
    if (p.ChosenKind() == TBrisvalKernelPlayback::ItemKind::kRendererUrl)
      p.Stop();
    else
      p.UserZap(true);
    return;
  }
  // The seek is sent and playback resumes; a later seek key pauses it again.
  p.SendSeek(seekTarget[0], seekTarget[1], seekTarget[2]);
  p.TogglePause();
  listener->DrawMain();
  s.SendScreen();
  seekMode = SeekModeTransition(seekMode, SeekModeEvent::kSent);
}

// ------------------------------------------------------------------ favourites, bookmarks

void TBrisvalKernelPlayOptions::SetFavouriteBar() {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  s.SetMenuButton(TBrisvalKernelIHMBuilder::kBarLeft, TMAString(""),
                  TBrisvalKernelIHMBuilder::kIconLeftArrow);
  // The centre shows pause or play only while started; otherwise it is 0.
  uint8_t centre = 0;
  if (p.IsStarted()) centre = p.IsPaused() ? kIconPaused : kIconPlaying;
  s.SetMenuButton(TBrisvalKernelIHMBuilder::kBarCentre, TMAString(""), centre);
  s.SetMenuButton(TBrisvalKernelIHMBuilder::kBarRight, TMAString(""), ShowLink::kNoIcon);
}

void TBrisvalKernelPlayOptions::OnKeyFav() {
  TBrisvalKernelButton& s = *screen;
  TBrisvalKernelPlayback& p = *playback;
  // Without a menu id there is nothing to add, so files and URLs return here.
  if (!p.IsPlaying() || p.MenuID() == 0) return;  // files and URLs have no favourites
  if (p.LineFromTitle() || bookmarkActive) {
    RefreshBookmarkAction();
    // Kept for the confirmation screen that OnFavouriteAdded draws when the cache answers.
    savedLine = p.SecondLine();
    listener->ShowZapPopup("KERNEL_PLAY_FAVOURITE_ADD");
    if (cache != nullptr)
      cache->AddFavourite(answers, static_cast<uint32_t>(p.MenuID()), p.SecondLine(), p.Position(),
                          bookmarkExtraData);
    return;
  }
  // Nothing to name the moment by: say so for a while.
  s.layout = TBrisvalKernelIHMBuilder::kLayoutMenu;
  s.ClearMenu();
  s.SetMenuLayout(4);
  static constexpr const char* kLines[4] = {
      "KERNEL_PLAY_FAVOURITE_NO_META_DATA_1", "KERNEL_PLAY_FAVOURITE_NO_META_DATA_2",
      "KERNEL_PLAY_FAVOURITE_NO_META_DATA_3", "KERNEL_PLAY_FAVOURITE_NO_META_DATA_4"};
  for (uint8_t row = 1; row <= 4; row++)
    s.AddMenuItem(tool->Translate(kLines[row - 1]), row,
                  ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  SetFavouriteBar();
  s.SendScreen();
  ArmListDeadline();
}

void TBrisvalKernelPlayOptions::OnFavouriteAdded() {
  TBrisvalKernelButton& s = *screen;
  s.layout = TBrisvalKernelIHMBuilder::kLayoutMenu;
  s.ClearMenu();
  s.SetMenuLayout(3);
  s.AddMenuItem(savedLine, 1, ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  s.AddMenuItem(tool->Translate("KERNEL_PLAY_FAVOURITE_ADDED1"), 2,
                ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  s.AddMenuItem(tool->Translate("KERNEL_PLAY_FAVOURITE_ADDED2"), 3,
                ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  SetFavouriteBar();
  s.SendScreen();
  ArmListDeadline();
}

const TMAString& TBrisvalKernelPlayOptions::SecondRow() const {
  // A current bookmark action that asks to show a user title replaces the playback's second line.
  return bookmarkActive && bookmarkShowUser ? bookmarkShowUserTitle : playback->SecondLine();
}

void TBrisvalKernelPlayOptions::RefreshBookmarkAction() {
  TBrisvalKernelPlayback& p = *playback;
  // Everything is reset first, so each early return leaves no action.
  bookmarkActive = false;
  bookmarkNextChange = 0;
  bookmarkExtraData = "";
  bookmarkShowUserTitle = "";
  bookmarkMenuTitle = "";
  bookmarkShowUser = false;
  bookmarkAddInMenu = false;
  // Only a radio-service item that plays has bookmark actions.
  if (!p.IsPlaying() || p.IsFile() || p.IsUrl()) return;
  TBVXMLParser parser;
  if (!parser.Parse(p.StreamDocument())) return;
  TBVXMLMenuAssetParser* asset = parser.GetMenuAssetParser();
  if (asset == nullptr || asset->playMode == TBrisvalKernelPlayback::kPlayModeSingle ||
      !asset->hasBookmarkActions || asset->bookmarkActions == nullptr)
    return;
  TBVXMLBookmarkActionsParser* actions = asset->bookmarkActions;
  // Positions in seconds from the item's start; a paused item holds its own.
  const int64_t position = p.Position();
  int begin = 0, end = 0;
  bool showUser = false, addInMenu = false;
  TMAString extraData, showUserTitle, menuTitle;
  bool taken = false;
  // The first action whose range holds the position is taken; a begin or end of 0 leaves that side
  // open. bookmarkNextChange becomes the taken action's end, or an earlier begin still ahead. For
  // example, at position 50 with [0,100) taken and [70,200) next, it becomes 70.
  for (bool more = actions->FirstBookmarkAction(&begin, &end, extraData, &showUser, showUserTitle,
                                                &addInMenu, menuTitle);
       more; more = actions->NextBookmarkAction(&begin, &end, extraData, &showUser, showUserTitle,
                                                &addInMenu, menuTitle)) {
    const bool before = position < begin;
    const bool after = end <= position;
    if ((begin != 0 && before) || (end != 0 && after) || taken) {
      if ((static_cast<uint32_t>(begin) <= bookmarkNextChange || bookmarkNextChange == 0) &&
          position < end)
        bookmarkNextChange = static_cast<uint32_t>(begin);
      continue;
    }
    taken = true;
    bookmarkNextChange = static_cast<uint32_t>(end);
    bookmarkExtraData = extraData;
    bookmarkShowUser = showUser;
    bookmarkShowUserTitle = showUserTitle;
    bookmarkAddInMenu = addInMenu;
    bookmarkMenuTitle = menuTitle;
    bookmarkActive = true;
  }
}

// 0 means no change is pending. Once the position reaches the change, the actions are recomputed
// and drawn. Before that, the loop is asked to wake when the position will reach it, unless the
// playback gives a negative time.
bool TBrisvalKernelPlayOptions::HandleBookmarkDuty() {
  if (bookmarkNextChange == 0) return false;
  if (playback->Position() >= bookmarkNextChange) {
    RefreshBookmarkAction();
    listener->DrawMain();
    screen->Draw();
  } else {
    const int64_t dueUs = playback->PositionDueUs(bookmarkNextChange);
    if (dueUs >= 0) tool->WakeAt(dueUs);
  }
  return true;
}

// ------------------------------------------------------------------ transactions

void TBrisvalKernelPlayOptions::OnTransaction(TBVXMLParser& parser, const char* text) {
  transaction.ShowTransaction(parser, text);
}

bool TBrisvalKernelPlayOptions::FilterKey(uint16_t code, uint16_t kind) {
  uint8_t request = 0;
  // The request the transaction reports is discarded here.
  return transaction.FilterTransactionKey(code, kind, request);
}

// ------------------------------------------------------------------ duties

void TBrisvalKernelPlayOptions::OnScreenLeft() {
  transaction.EndTransaction();
  menuDeadlineUs = 0;
}

// Priority order: a shown transaction is reloaded on every pass, then a list deadline, then the
// seek duty. True keeps the play screen from the paused-stream stop and the bookmark duty for that
// pass. An expired deadline also closes a favourite popup and clears only the options overlay.
bool TBrisvalKernelPlayOptions::HandleEarlyDuties(int64_t nowUs) {
  if (transaction.transactionShown) {
    uint8_t request = 0;
    transaction.ReloadTransaction(request);
    return true;
  }
  if (menuDeadlineUs != 0) {
    if (menuDeadlineUs < nowUs) {
      listener->CloseZapPopup();
      if (overlay == Overlay::kOptions) overlay = Overlay::kNone;
      menuDeadlineUs = 0;
      listener->DrawMain();
      screen->SendScreen();
    } else {
      tool->WakeAt(menuDeadlineUs + 1);
    }
    return true;
  }
  if (InSeekMode()) {
    RunSeekDuty(nowUs);
    return true;
  }
  return false;
}
