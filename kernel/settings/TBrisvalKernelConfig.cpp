/*
 * Lists the fourteen settings entries and opens the screen behind the chosen one as the menu's
 * only open child. Each list item carries, as its value, the address of its child screen; Right or
 * Select reads that address back, pauses playback when the child's rule asks for it, and enters
 * and draws the child. The child reports through OnButtonFinished or OnButtonNext. These forget
 * the child, run its AfterLeave only when RuleOf allows it, and resume the paused stream. Enter
 * must run before the menu is used, because it makes the menu the listener of the borrowed
 * children and rebuilds the list. The constructor creates the six owned screens and the destructor
 * deletes them.
 */
#include "kernel/settings/TBrisvalKernelConfig.h"

#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/TBrisvalKernelUpdate.h"
#include "kernel/settings/TBrisvalKernelAlarm.h"
#include "kernel/settings/TBrisvalKernelConfigHour.h"
#include "kernel/settings/TBrisvalKernelConfigTime.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/settings/TBrisvalKernelDiagnostic.h"
#include "kernel/settings/TBrisvalKernelID.h"
#include "kernel/settings/TBrisvalKernelLanguage.h"
#include "kernel/settings/TBrisvalKernelLocalization.h"
#include "kernel/settings/TBrisvalKernelReset.h"
#include "kernel/settings/TBrisvalKernelScreen.h"
#include "kernel/settings/TBrisvalKernelScrolling.h"
#include "kernel/settings/TBrisvalKernelWifi.h"

namespace {

// The screen base of a child, as the list's value carries it (a pointer-
// sized value, so that the address survives on any machine).
template <typename T>
TBrisvalKernelButton* AsButton(T* screen) {
  // Every comparison in RuleOf and EntryChild goes through this same upcast, so a child pointer
  // and its list value always match. A null screen stays null.
  return static_cast<TBrisvalKernelButton*>(screen);
}

}  // namespace

// The order must follow the children in EntryChild, since index i's text opens child i; for
// example, index 11, "KERNEL_CONFIGURATION_SERIAL", opens the identity screen.
const char* const TBrisvalKernelConfig::kEntryKeys[kEntryCount] = {
    "KERNEL_CONFIGURATION_ALARM1",
    "KERNEL_CONFIGURATION_ALARM2",
    "KERNEL_CONFIGURATION_TIME",
    "KERNEL_CONFIGURATION_HOUR",
    "KERNEL_CONFIGURATION_WIFI",
    "KERNEL_CONFIGURATION_LANGUAGE",
    "KERNEL_CONFIGURATION_LOCALIZATION_TITLE",
    "KERNEL_CONFIGURATION_UPDATE",
    "KERNEL_CONFIGURATION_SCROLLING_TITLE",
    "KERNEL_CONFIGURATION_SCREEN",
    "KERNEL_CONFIGURATION_SCREEN_LOW",
    "KERNEL_CONFIGURATION_SERIAL",
    "KERNEL_CONFIGURATION_DIAGNOSTIC_TITLE",
    "KERNEL_CONFIGURATION_RESET_TITLE",
};

// Borrowed pointers are stored as given and may be null, which Enter and EntryChild allow for.
// Only the six screens built below belong to the menu.
TBrisvalKernelConfig::TBrisvalKernelConfig(
    TMAEntClient* display, TBrisvalKernelUpdate* update, TBrisvalKernelMainTool* tool,
    TBrisvalKernelCache* cache, TBrisvalKernelWifi* wifi, TBrisvalKernelConfigHour* timeZone,
    TBrisvalKernelLanguage* language, TBrisvalKernelPlay* play,
    TBrisvalKernelAlarm* alarm1, TBrisvalKernelAlarm* alarm2, TBrisvalKernelConfigTime* time,
    TBrisvalKernelLocalization* localization, PlatformClock& clock)
    : TBrisvalKernelButton(display, tool),
      update(update),
      cache(cache),
      wifi(wifi),
      timeZone(timeZone),
      time(time),
      language(language),
      play(play),
      alarm1(alarm1),
      alarm2(alarm2),
      localization(localization) {
  identity = new TBrisvalKernelID(display, tool);
  identity->listener = this;
  // The reset screen alone gets the clock; the menu's HandleFds drives it.
  reset = new TBrisvalKernelReset(display, tool, clock);
  reset->listener = this;
  scrolling = new TBrisvalKernelScrolling(display, tool);
  scrolling->listener = this;
  screen = new TBrisvalKernelScreen(display, tool);
  screen->listener = this;
  screenLow = new TBrisvalKernelScreen(display, tool);
  // The two screen-level entries are two instances of one class, and this flag is the only
  // difference set between them.
  screenLow->low = 1;
  screenLow->listener = this;
  diagnostic = new TBrisvalKernelDiagnostic(display, wifi, tool, cache);
  // The diagnostic screen reports through an owner field rather than listener, but still to this
  // menu.
  diagnostic->owner = this;
}

// Only the screens created in the constructor are deleted; the borrowed ones stay with their
// owner.
TBrisvalKernelConfig::~TBrisvalKernelConfig() {
  delete identity;
  delete reset;
  delete scrolling;
  delete screen;
  delete screenLow;
  delete diagnostic;
}

// The table is rebuilt from the current pointer fields on each call. An index outside 0..13 gives
// null, and so does a borrowed child that is null; its list value is then 0, which OnKeyRight
// ignores.
TBrisvalKernelButton* TBrisvalKernelConfig::EntryChild(int index) const {
  TBrisvalKernelButton* const children[kEntryCount] = {
      AsButton(alarm1),     AsButton(alarm2),   AsButton(time),         AsButton(timeZone),
      AsButton(wifi),       AsButton(language), AsButton(localization), AsButton(update),
      AsButton(scrolling),  AsButton(screen),   AsButton(screenLow),    AsButton(identity),
      AsButton(diagnostic), AsButton(reset),
  };
  return index >= 0 && index < kEntryCount ? children[index] : nullptr;
}

// Matches by address only. Any screen not named here, such as the time, time-zone and language
// screens, gets all three flags false. Example: the Wi-Fi row {true, false, false} pauses playback
// on opening, but the menu never runs the Wi-Fi screen's AfterLeave.
TBrisvalKernelConfig::ChildRule TBrisvalKernelConfig::RuleOf(const TBrisvalKernelButton* s) const {
  // pauses playback, AfterLeave on OnButtonFinished, AfterLeave on OnButtonNext
  if (s == AsButton(alarm1) || s == AsButton(alarm2)) return {false, true, true};
  if (s == AsButton(wifi) || s == AsButton(update)) return {true, false, false};
  if (s == AsButton(diagnostic)) return {true, true, true};
  if (s == AsButton(localization)) return {false, false, true};
  if (s == AsButton(scrolling) || s == AsButton(screen) || s == AsButton(screenLow))
    return {false, false, true};
  if (s == AsButton(identity) || s == AsButton(reset)) return {false, true, true};
  // time settings, time zone, language
  return {false, false, false};
}

// ------------------------------------------------------------------ slots

void TBrisvalKernelConfig::Enter(intptr_t) {
  // The wizard, the clock screen and the core take these screens over in
  // their turn: the menu claims them back each time it opens.
  if (update != nullptr) update->listener = this;
  if (wifi != nullptr) wifi->owner = this;
  if (timeZone != nullptr) timeZone->listener = this;
  if (language != nullptr) language->listener = this;
  if (alarm1 != nullptr) alarm1->listener = this;
  if (alarm2 != nullptr) alarm2->listener = this;
  if (time != nullptr) time->listener = this;
  if (localization != nullptr) localization->listener = this;
  // The list is rebuilt on each Enter, so its texts follow the current language; OnButtonFinished
  // relies on this after the language screen closes.
  BuildList();
}

// Drops the previous items before adding the fourteen entries, each with its child's address as
// value.
void TBrisvalKernelConfig::BuildList() {
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_CONFIGURATION_TITLE"));
  for (int i = 0; i < kEntryCount; i++) {
    TBrisvalKernelButton* target = EntryChild(i);
    AddListItem(tool->Translate(kEntryKeys[i]), ShowLink::kNoIcon, reinterpret_cast<intptr_t>(target));
  }
}

// Sends the list as BuildList and the selection moves left it; nothing is rebuilt here.
void TBrisvalKernelConfig::Draw() { SendScreen(); }

// Only the open child's Leave runs here; its AfterLeave waits for the menu's own AfterLeave.
void TBrisvalKernelConfig::Leave() {
  StopWait();
  if (child != nullptr) child->Leave();
}

void TBrisvalKernelConfig::AfterLeave() {
  if (wifi != nullptr) wifi->owner = nullptr;
  // The child is forgotten before its AfterLeave: a child that reports its
  // end from there must find itself closed already.
  TBrisvalKernelButton* closed = child;
  child = nullptr;
  // The update screen's AfterLeave is never run from here; instead its listener link is cut on the
  // next line. Example: the time-zone screen's AfterLeave calls OnButtonFinished, which finds
  // child null and returns at once.
  if (closed != nullptr && closed != AsButton(update)) closed->AfterLeave();
  if (update != nullptr) update->listener = nullptr;
}

// The identity screen's descriptor slots do nothing; the reset screen's
// HandleFds runs the reboot after its delay.
void TBrisvalKernelConfig::AddFds(fd_set& master) { identity->AddFds(master); }
void TBrisvalKernelConfig::RemoveFds(fd_set& master) { identity->RemoveFds(master); }
void TBrisvalKernelConfig::HandleFds(fd_set& ready) {
  identity->HandleFds(ready);
  // Both screens are served on each pass, whichever child is open.
  reset->HandleFds(ready);
}

void TBrisvalKernelConfig::OnKeyUp(uint8_t, uint8_t) {
  SelectPreviousListItem();
  Draw();
}

void TBrisvalKernelConfig::OnKeyDown(uint8_t, uint8_t) {
  SelectNextListItem();
  Draw();
}

void TBrisvalKernelConfig::OnKeyRight(uint8_t, uint8_t) {
  // Null when the list is empty or the entry's child was null.
  auto* target = reinterpret_cast<TBrisvalKernelButton*>(GetSelectedListValue());
  if (target == nullptr) return;
  // The menu pauses only a stream that is playing and not paused yet, so pausedPlayback records
  // only pauses the menu made itself.
  if (RuleOf(target).pausesPlayback && play != nullptr && play->IsPlaying() && !play->IsPaused()) {
    play->TogglePause();
    pausedPlayback = 1;
  }
  // child is set before Enter, so a report the child sends from Enter or Draw is recognised by
  // IsOpenChild.
  child = target;
  target->Enter(0);
  target->Draw();
}

void TBrisvalKernelConfig::OnKeySelect(uint8_t longPress, uint8_t kind4) {
  OnKeyRight(longPress, kind4);
}

// Left and Home both hand the display back to the browser.
void TBrisvalKernelConfig::OnKeyLeft(uint8_t, uint8_t) { tool->ShowBrowser(this); }
void TBrisvalKernelConfig::OnKeyHome(uint8_t, uint8_t) { tool->ShowBrowser(this); }

void TBrisvalKernelConfig::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  tool->OnPresetKey(this, preset, longPress);
}

// ------------------------------------------------------------------ children

void TBrisvalKernelConfig::ResumePaused(TBrisvalKernelButton* closed) {
  // Acts only for a pausing child and only if the menu paused the stream. Example: Wi-Fi is opened
  // while playing, so the flag is 1; on closing, a still-paused stream is toggled back on, while
  // one that stopped meanwhile is started again with Replay.
  if (!RuleOf(closed).pausesPlayback || !pausedPlayback) return;
  if (play != nullptr) {
    if (play->IsPaused())
      play->TogglePause();
    else
      play->Replay();
  }
  pausedPlayback = 0;
}

// Reports from anything but the open child are dropped, including one sent from a child's
// AfterLeave, because child is cleared just before.
void TBrisvalKernelConfig::OnButtonFinished(TBrisvalKernelButton* sender) {
  if (!IsOpenChild(sender)) return;
  TBrisvalKernelButton* closed = child;
  closed->Leave();
  child = nullptr;
  if (RuleOf(closed).afterLeaveOnFinished) closed->AfterLeave();
  ResumePaused(closed);
  // For the language screen the rule runs no AfterLeave; the list is rebuilt instead, and the
  // language entry is found again by its unchanged address.
  if (closed == AsButton(language)) {
    // The entries come back in the new language, the language entry selected.
    Enter(0);
    SelectListValue(reinterpret_cast<intptr_t>(closed));
  }
  Draw();
}

void TBrisvalKernelConfig::OnButtonNext(TBrisvalKernelButton* sender) {
  // Even a report from a screen that is not open still sends the display to the browser below.
  if (IsOpenChild(sender)) {
    TBrisvalKernelButton* closed = child;
    closed->Leave();
    child = nullptr;
    if (RuleOf(closed).afterLeaveOnNext) closed->AfterLeave();
    ResumePaused(closed);
  }
  OnKeyHome(0, 0);
}
