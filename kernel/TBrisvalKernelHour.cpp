/*
 * Runs the clock screen and its two alarms. LoadAlarms reads each alarm's time, activation, sound
 * and volume from the alarms file on Enter, AfterLeave and Home. While the screen is entered,
 * HandleFds moves each alarm through armed, ringing, snoozed and done, and asks the cache for
 * infos documents on a timer. A radio alarm asks the cache for a station menu and plays it from
 * OnCacheAnswer, matched by pendingRadioRequest. While an alarm rings the key filter is on and
 * FilterKey snoozes or stops it; otherwise keys drive a menu that opens sub-screens, the browser
 * or standby through the tool.
 */
#include "kernel/TBrisvalKernelHour.h"

#include <cstdio>
#include <cstring>

#include "framework/service/TBVXMLInfosParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLObjectParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/settings/TBrisvalKernelAlarm.h"
#include "kernel/settings/TBrisvalKernelConfigHour.h"
#include "kernel/settings/TBrisvalKernelConfigTime.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformTimeZone.h"

namespace {

// Menu item kinds: the radio entry and the standby entry show their icons.
constexpr uint8_t kKindRadio = 82;
constexpr uint8_t kKindEconomy = 81;

const char* SectionOf(int n) { return TBrisvalKernelAlarmsFile::SectionOf(n); }

// A key and the exact text expected back; WriteAlarmKeys compares with strcmp, so values must read
// back verbatim.
struct Key {
  const char* key;
  const char* value;
};

// Writes keys of one section and reads the file back: TMAIniFile saves
// when it is destroyed and says nothing when that fails, so the read-back
// is what tells whether the values are on disk.
bool WriteAlarmKeys(const char* section, const Key* keys, int count) {
  {
    // Scoped so this writer is destroyed, and therefore saves, before the read-back below opens
    // the same file.
    TMAIniFile file(TBrisvalKernelHour::kAlarmsFile, false);
    for (int i = 0; i < count; i++) file.WriteString(section, keys[i].key, keys[i].value);
  }
  TMAIniFile check(TBrisvalKernelHour::kAlarmsFile, true);
  // Any key whose stored text differs fails the whole call; with count 0 nothing is checked and
  // the result is true.
  for (int i = 0; i < count; i++)
    if (std::strcmp(check.ReadString(section, keys[i].key).GetString(), keys[i].value) != 0)
      return false;
  return true;
}

}  // namespace

namespace {

bool AlarmsFileReadable() {
  // Only tests that the PlatformPath-resolved file opens for reading; the handle is closed at once
  // and the content is not looked at.
  FILE* f = std::fopen(PlatformPath(TBrisvalKernelHour::kAlarmsFile).c_str(), "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

TBrisvalKernelHour::TBrisvalKernelHour(TMAEntClient* display, TBrisvalKernelPlay* play,
                                       TBrisvalKernelCache* cache, TBrisvalKernelMainTool* tool,
                                       TBrisvalKernelConfigHour* configHour,
                                       TBrisvalKernelAlarm* alarm1, TBrisvalKernelAlarm* alarm2,
                                       TBrisvalKernelConfigTime* configTime,
                                       TBrisvalKernelBrowser* browser, TBrisvalKernelUPnP* /*upnp*/,
                                       PlatformClock* injectedClock)
    : TBrisvalKernelButton(display, tool),
      play(play),
      cache(cache),
      configHour(configHour),
      alarm1(alarm1),
      alarm2(alarm2),
      configTime(configTime),
      browser(browser),
      clock(injectedClock) {}

TBrisvalKernelHour::~TBrisvalKernelHour() = default;

// Local time of the injected clock. HandleFds passes true so a changed time zone is applied first;
// CheckAlarm passes false.
struct tm TBrisvalKernelHour::LocalNow(bool refreshZone) {
  if (refreshZone) PlatformTimeZone::Apply();
  const time_t now = clock->Time();
  struct tm local {};
  localtime_r(&now, &local);
  return local;
}

// ------------------------------------------------------------------ alarms file

bool TBrisvalKernelHour::LoadAlarms() {
  // ok turns false when the file still cannot be opened after defaults are created, or when a
  // missing volume could not be written back. Both alarms are loaded either way.
  bool ok = true;
  if (!AlarmsFileReadable()) {
    TBrisvalKernelAlarmsFile::CreateDefaults();
    if (!AlarmsFileReadable()) ok = false;
  }
  bool writeFailed = false;
  {
    // One reader serves both alarms; LoadAlarm may write the Volume key through a second
    // TMAIniFile while this one is open.
    TMAIniFile file(kAlarmsFile, true);
    LoadAlarm(1, file, writeFailed);
    LoadAlarm(2, file, writeFailed);
  }
  if (writeFailed) ok = false;
  if (!ok) std::printf("LoadAlarms() cannot write %s\n", kAlarmsFile);
  return ok;
}

// n is 1 or 2. The alarm's state is changed here only for a snoozed alarm whose time changed.
void TBrisvalKernelHour::LoadAlarm(int n, const TMAIniFile& file, bool& writeFailed) {
  Alarm& alarm = AlarmRef(n);
  const char* section = SectionOf(n);
  const uint8_t hour = TBrisvalKernelAlarmsFile::Hour(file, n);
  const uint8_t minute = TBrisvalKernelAlarmsFile::Minute(file, n);
  // Example: alarm 1 snoozed for 07:00 and the file now says 07:15. Budget and flag reset, the
  // volume saved before ringing is restored, EndAlarm and EndWifiResume are called, and the state
  // becomes kDone; HandleFds rearms it on the first pass outside 07:15. With the same time the
  // snooze goes on.
  if (alarm.state == kSnoozed && (hour != alarm.hour || minute != alarm.minute)) {
    // A new time ends the snooze of the old one.
    alarm.snoozeBudget = kSnoozeBudget;
    alarm.snoozed = 0;
    if (play != nullptr) {
      play->SetVolume(savedVolume);
      play->EndAlarm();
    }
    alarm.state = kDone;
    if (tool != nullptr) tool->EndWifiResume(this);
  }
  alarm.hour = hour;
  alarm.minute = minute;
  // Only the exact text true activates; anything else deactivates and resets the snooze budget and
  // flag, without touching the state.
  if (std::strcmp(file.ReadString(section, "Activate").GetString(), "true") == 0) {
    alarm.active = 1;
  } else {
    alarm.active = 0;
    alarm.snoozeBudget = kSnoozeBudget;
    alarm.snoozed = 0;
  }
  // Stored as read; StartAlarm chooses its branch by the exact type text file, beep or radio, and
  // starts no playback for any other.
  alarm.type = file.ReadString(section, "Type");
  alarm.file = file.ReadString(section, "File");
  alarm.beep = file.ReadString(section, "Beep");
  alarm.radio = file.ReadString(section, "Radio");
  // When noVolume comes back true, 5 is written to the section's Volume key and checked by
  // read-back; a failed write is reported through writeFailed but does not stop loading.
  bool noVolume = false;
  alarm.volume = TBrisvalKernelAlarmsFile::Volume(file, n, noVolume);
  if (noVolume) {
    const Key key{"Volume", "5"};
    if (!WriteAlarmKeys(section, &key, 1)) writeFailed = true;
  }
}

// ------------------------------------------------------------------ scheduler

bool TBrisvalKernelHour::CheckAlarm() {
  // Tells the caller an alarm is due without starting it: forceStart makes HandleFds start the
  // alarm even after the minute has passed. Alarm 1 is checked first and a hit returns at once, so
  // alarm 2 is not looked at on that pass.
  const struct tm local = LocalNow(false);
  const int64_t now = MonoNow();
  for (int n = 1; n <= 2; n++) {
    Alarm& alarm = AlarmRef(n);
    if (!alarm.active) continue;
    const bool matches = local.tm_hour == alarm.hour && local.tm_min == alarm.minute;
    if (alarm.state == kArmed && matches) {
      // Said once: while the main object cannot bring the clock forward,
      // this answer repeats on every pass of the minute.
      if (!alarm.forceStart) std::printf("CheckAlarm() FAlarm%dIsStarted alarm\n", n);
      alarm.forceStart = 1;
      return true;
    }
    // kDone rearms only after the minute moves on, so an alarm stopped within its own minute does
    // not ring again in it.
    if (alarm.state == kDone && !matches) alarm.state = kArmed;
    if (alarm.state == kSnoozed && now > alarm.snoozeDeadline) {
      alarm.forceStart = 1;
      return true;
    }
  }
  return false;
}

// forceStart is cleared so HandleFds does not start the alarm again. The other alarm is stopped
// first because StopAlarm turns the key filter off, and StartAlarm must turn it on last.
void TBrisvalKernelHour::StartFromSchedule(int n) {
  AlarmRef(n).forceStart = 0;
  StopAlarm(n == 1 ? 2 : 1);
  StartAlarm(n);
}

void TBrisvalKernelHour::StartAlarm(int n) {
  Alarm& alarm = AlarmRef(n);
  // A sub-screen opened from the menu is closed both ways before the clock redraws under the
  // alarm.
  if (child != nullptr) {
    child->Leave();
    child->AfterLeave();
    child = nullptr;
  }
  // Enter rereads the alarms file and clears pendingRadioRequest, so it must come before the radio
  // request below.
  Enter(0);
  Draw();

  // Read before the decrement. With a budget of 2, the ring from armed and the rings after the
  // first and second snooze all allow a snooze; the fourth ring does not. Only rings that come out
  // of a snooze take from the budget.
  const bool snoozeAllowed = alarm.snoozeBudget != 0;
  if (alarm.state == kSnoozed && alarm.snoozeBudget != 0) alarm.snoozeBudget--;

  // The user's volume is kept only while no alarm holds the volume: after
  // a snooze the play screen still has the alarm's level, and keeping that
  // would lose the user's own for good.
  const bool volumeHeld = alarms[0].state == kSnoozed || alarms[1].state == kSnoozed;
  if (!volumeHeld) savedVolume = static_cast<uint8_t>(play->GetVolume());
  play->SetVolume(alarm.volume);
  play->PrepareAlarm(n, snoozeAllowed);

  alarm.state = kRinging;
  // RingTimeout runs from HandleFds once MonoNow passes this.
  alarm.ringDeadline = MonoNow() + kRingSeconds;

  if (std::strcmp(alarm.type.GetString(), "file") == 0) {
    play->PlayFile(TMAString(""), alarm.file, true, true);
    play->Enter(0);
    play->Draw();
  } else if (std::strcmp(alarm.type.GetString(), "beep") == 0) {
    play->PlayFile(tool->Translate("KERNEL_PLAY_BEEP"), alarm.beep, false, true);
    play->Enter(reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(this)));
    play->Draw();
  } else if (std::strcmp(alarm.type.GetString(), "radio") == 0) {
    // Kept so OnCacheAnswer can tell the station answer from infos answers and CancelRadioRequest
    // can cancel it; 0 means none, which the cache also returns when no id is free.
    pendingRadioRequest =
        cache != nullptr
            ? cache->RequestMenu(this, TBrisvalKernelAlarmsFile::RadioEntry(alarm.radio))
            : 0;
    // No request could be made: the engine's alarm sound, as for a failed answer.
    if (pendingRadioRequest == 0) PlayRadioFallback();
  }
  // Turned off again by StopAlarm, SnoozeAlarm and RingTimeout.
  tool->EnableKeyFilter(this, true);
}

void TBrisvalKernelHour::CancelRadioRequest() {
  // A late answer must not start the station after the alarm has ended.
  if (pendingRadioRequest != 0 && cache != nullptr) cache->CancelRequest(pendingRadioRequest);
  // Cleared even without a cache, so no later answer is taken as the station's.
  pendingRadioRequest = 0;
}

// Only a ringing alarm is ended, with the volume restored before the sound stops. In any other
// state, a snoozed one included, only the screen part runs: the play screen leaves, the clock
// redraws and the key filter goes off.
void TBrisvalKernelHour::StopAlarm(int n) {
  Alarm& alarm = AlarmRef(n);
  if (alarm.state == kRinging) {
    alarm.snoozed = 0;
    alarm.snoozeBudget = kSnoozeBudget;
    play->SetVolume(savedVolume);
    alarm.state = kDone;
    CancelRadioRequest();
    play->Stop();
    tool->EndWifiResume(this);
  }
  play->Leave();
  play->AfterLeave();
  Draw();
  tool->EnableKeyFilter(this, false);
}

// The volume is not restored: savedVolume must survive until the next ring, where StartAlarm sees
// the snooze and keeps it.
void TBrisvalKernelHour::SnoozeAlarm(int n) {
  Alarm& alarm = AlarmRef(n);
  if (alarm.state == kRinging) {
    alarm.snoozeDeadline = MonoNow() + kSnoozeSeconds;
    alarm.snoozed = 1;
    CancelRadioRequest();
    play->Stop();
    alarm.state = kSnoozed;
    tool->EndWifiResume(this);
  }
  play->Leave();
  play->AfterLeave();
  Draw();
  tool->EnableKeyFilter(this, false);
}

// Unlike StopAlarm, the sound is not stopped and the play screen is not left: EndAlarm is called
// instead, and the volume stays at the alarm's level.
void TBrisvalKernelHour::RingTimeout(int n) {
  Alarm& alarm = AlarmRef(n);
  play->EndAlarm();
  alarm.snoozeBudget = kSnoozeBudget;
  alarm.state = kDone;
  alarm.snoozed = 0;
  CancelRadioRequest();
  tool->EndWifiResume(this);
  tool->EnableKeyFilter(this, false);
  // The sound goes on as ordinary playback.
  tool->ShowPlay(this);
}

void TBrisvalKernelHour::PlayRadioFallback() {
  // A file the engine cannot open: in alarm mode it plays its own alarm sound.
  play->PlayFile(TMAString(" "), TMAString(" "), false, true);
  play->Enter(0);
  play->Draw();
}

// Clears the wait and the in-flight mark, so the next HandleFds pass asks the cache for infos
// again.
void TBrisvalKernelHour::ResetInfosTimer() {
  nextInfosTime = 0;
  infosPending = 0;
}

// ------------------------------------------------------------------ periodic work

void TBrisvalKernelHour::HandleFds(fd_set&) {
  // active is set by Enter and cleared by AfterLeave; nothing here runs while another screen holds
  // the display.
  if (!active) return;
  const struct tm local = LocalNow(true);
  const int64_t now = MonoNow();

  if (barDeadline != 0 && now >= barDeadline) {
    barDeadline = 0;
    HideMessageBar();
    SendScreen();
  }
  // Returns from the menu: Draw resets menuShown and menuDeadline.
  if (menuDeadline != 0 && now >= menuDeadline) {
    menuDeadline = 0;
    Enter(0);
    Draw();
  }
  // infosPending keeps one request in flight. It is cleared when an infos answer is used, when an
  // answer of type 0 arrives, by ResetInfosTimer and by Enter; an answer that arrives while the
  // menu is up leaves it set.
  if (now >= nextInfosTime && !infosPending && cache != nullptr) {
    infosPending = 1;
    cache->RequestInfos(this);
  }
  // A step that leaves this screen clears active through AfterLeave, and the loop then stops.
  for (int n = 1; n <= 2 && active; n++) {
    Alarm& alarm = AlarmRef(n);
    if (!alarm.active) continue;
    const bool matches = local.tm_hour == alarm.hour && local.tm_min == alarm.minute;
    switch (alarm.state) {
      case kArmed:
        // Example: alarm at 07:00. At 07:00 it rings; stopped at 07:00:30 it becomes kDone, and at
        // 07:01 it rearms for the next day.
        if (matches || alarm.forceStart) StartFromSchedule(n);
        break;
      case kDone:
        if (!matches) alarm.state = kArmed;
        break;
      case kRinging:
        if (now > alarm.ringDeadline) RingTimeout(n);
        break;
      case kSnoozed:
        if (now > alarm.snoozeDeadline || alarm.forceStart) StartFromSchedule(n);
        break;
      default: break;
    }
  }
}

// ------------------------------------------------------------------ cache answers

void TBrisvalKernelHour::OnCacheAnswer(TBrisvalKernelCache*, const char* text, uint16_t,
                                       uint8_t requestId) {
  // Answers that come after the screen was left are dropped; stopping cancels the station request,
  // and Enter starts infos again.
  if (!active) return;
  TBVXMLParser parser;
  const bool parsed = text != nullptr && parser.Parse(TMAString(text));
  // A part that failed to read still names the document's type.
  const int type = text != nullptr ? parser.GetContentType() : 0;
  const int64_t now = MonoNow();
  // requestId 0 never matches, because 0 stands for no pending station request.
  const bool forRadio = requestId != 0 && requestId == pendingRadioRequest;
  bool success = false;

  if (type == TBVXMLObjectParser::kMenuAsset && parsed && forRadio) {
    // The station plays only while an alarm still rings; otherwise success stays false and the
    // fallback below runs.
    if (alarms[0].state == kRinging || alarms[1].state == kRinging) {
      play->PlayStreamDocument(TMAString(text), true);
      success = true;
    }
  } else if (type == TBVXMLObjectParser::kInfos) {
    TBVXMLInfosParser* infos = parser.GetInfosParser();
    if (infosEnabled && parsed && infos != nullptr) {
      // The length sent counts the terminating NUL, as the listener's own length does; the
      // received length is not used.
      SendInfos(text, static_cast<int>(std::strlen(text)) + 1);
      int64_t delay = infos->delayOfNextRequest;
      // A requested delay below kMinInfosDelaySeconds is raised to it, so a document asking for 0
      // still waits the minimum.
      if (delay < kMinInfosDelaySeconds) delay = kMinInfosDelaySeconds;
      nextInfosTime = now + delay;
      infosPending = 0;
    }
  } else if (type == 0 && !forRadio) {
    nextInfosTime = now + kNoInfosRetrySeconds;
    infosPending = 0;
  }

  // Any station answer ends the request. On failure the unopenable file makes the engine play its
  // own alarm sound, as PlayRadioFallback does, and the play screen is entered in both cases.
  if (forRadio) {
    if (!success) {
      play->PlayFile(TMAString(" "), TMAString(" "), false, true);
    }
    play->Enter(0);
    play->Draw();
    pendingRadioRequest = 0;
  }
}

// ------------------------------------------------------------------ screen

void TBrisvalKernelHour::Enter(intptr_t) {
  // Also used to come back from the menu or a sub-screen: it rereads the alarms file and clears
  // the station id and the infos mark without a cache call.
  active = 1;
  layout = kLayoutMessage;
  ClearMessage();
  LoadAlarms();
  infosEnabled = 1;
  pendingRadioRequest = 0;
  infosPending = 0;
}

void TBrisvalKernelHour::Draw() {
  barDeadline = 0;
  // Each side shows its alarm's active and snoozed flags.
  SetMessageArrow(ShowLink::kSideLeft, alarms[0].active, alarms[0].snoozed);
  SetMessageArrow(ShowLink::kSideRight, alarms[1].active, alarms[1].snoozed);
  HideMessageBar();
  SetMessageIndicator(play != nullptr && play->Options().SleepTimerRunning());
  SendScreen();
  // The browser stays the main object's: it is a top-level screen, and its
  // Home notice must reach the main object's screen cycle.
  if (configHour != nullptr) configHour->listener = this;
  if (alarm1 != nullptr) alarm1->listener = this;
  if (alarm2 != nullptr) alarm2->listener = this;
  if (configTime != nullptr) configTime->listener = this;
  // Draw also closes the menu state, which is why the menu timeout and Left return through Enter
  // and Draw.
  menuDeadline = 0;
  menuShown = 0;
}

void TBrisvalKernelHour::Leave() {
  barDeadline = 0;
  // Leaving while an alarm rings ends it; otherwise there is nothing to
  // stop, and stopping would only draw this screen once more.
  if (IsRinging()) {
    StopAlarm(1);
    StopAlarm(2);
  }
  if (child != nullptr) child->Leave();
}

void TBrisvalKernelHour::AfterLeave() {
  active = 0;
  if (child != nullptr) {
    // These three screens get no AfterLeave from here.
    const bool keepsItself = child == static_cast<TBrisvalKernelButton*>(configHour) ||
                             child == static_cast<TBrisvalKernelButton*>(configTime) ||
                             child == static_cast<TBrisvalKernelButton*>(browser);
    if (!keepsItself) child->AfterLeave();
  }
  child = nullptr;
  // Picks up alarm changes made while the clock was away.
  LoadAlarms();
}

void TBrisvalKernelHour::OnButtonFinished(TBrisvalKernelButton* sender) {
  child = nullptr;
  // The play screen finishing only closes it, without redrawing the clock.
  if (sender == static_cast<TBrisvalKernelButton*>(play)) {
    play->Leave();
    play->AfterLeave();
    return;
  }
  // Config screens get only Leave, alarm screens and the browser both calls, and any other sender
  // is ignored. The clock then re-enters and rereads alarms the settings may have changed.
  if (sender == static_cast<TBrisvalKernelButton*>(configHour) ||
      sender == static_cast<TBrisvalKernelButton*>(configTime)) {
    sender->Leave();
  } else if (sender == static_cast<TBrisvalKernelButton*>(alarm1) ||
             sender == static_cast<TBrisvalKernelButton*>(alarm2) ||
             sender == static_cast<TBrisvalKernelButton*>(browser)) {
    sender->Leave();
    sender->AfterLeave();
  } else {
    return;
  }
  Enter(0);
  Draw();
}

// Next behaves as Home: it stops a ringing alarm and rereads the file.
void TBrisvalKernelHour::OnButtonNext(TBrisvalKernelButton*) { OnKeyHome(0, 0); }

// ------------------------------------------------------------------ keys

bool TBrisvalKernelHour::FilterKey(uint16_t code, uint16_t) {
  // true means the key was used. While ringing, the volume key passes through, Fav goes to the
  // play screen, Right snoozes when the play screen allows it, and every other key stops both
  // alarms.
  if (!IsRinging() || code == TBrisvalKernelMainTool::kKeyVolume) return false;
  if (code == TBrisvalKernelMainTool::kKeyFav) {
    play->OnKeyFav(1, 1);
    return true;
  }
  if (code == TBrisvalKernelMainTool::kKeyRight && play->SnoozeAllowed()) {
    OnKeyRight(0, 0);
    return true;
  }
  StopAlarm(1);
  StopAlarm(2);
  return true;
}

void TBrisvalKernelHour::StopRingingFirst() {
  if (!IsRinging()) return;
  StopAlarm(1);
  StopAlarm(2);
}

void TBrisvalKernelHour::OnKeyUp(uint8_t, uint8_t) {
  StopRingingFirst();
  if (!menuShown) return;
  menuDeadline = MonoNow() + kMenuSeconds;
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelHour::OnKeyDown(uint8_t, uint8_t) {
  StopRingingFirst();
  if (!menuShown) {
    // Outside the menu, Down steps to the next infos item.
    NextInfosItem();
    return;
  }
  menuDeadline = MonoNow() + kMenuSeconds;
  SelectNextListItem();
  SendScreen();
}

void TBrisvalKernelHour::OnKeyRight(uint8_t, uint8_t) {
  // Right is the snooze key: the first ringing alarm is snoozed when allowed, else both stop. Only
  // with nothing ringing does it open the menu or activate the selection.
  for (int n = 1; n <= 2; n++) {
    if (AlarmRef(n).state != kRinging) continue;
    if (play->SnoozeAllowed()) {
      SnoozeAlarm(n);
    } else {
      StopAlarm(1);
      StopAlarm(2);
    }
    return;
  }
  if (menuShown)
    ActivateMenuEntry();
  else
    OpenMenu();
}

void TBrisvalKernelHour::OnKeyLeft(uint8_t, uint8_t) {
  StopRingingFirst();
  if (!menuShown) return;
  Enter(0);
  Draw();
}

// Radio and standby entries carry the kMenuRadio and kMenuEconomy markers; the other entries carry
// screen pointers cast to intptr_t, which ActivateMenuEntry casts back.
void TBrisvalKernelHour::OpenMenu() {
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_HOUR_MENU_TITLE"));
  AddListItem(tool->Translate("KERNEL_HOUR_MENU_RADIO"), kKindRadio, kMenuRadio);
  const TMAString alarmLabel = tool->Translate("KERNEL_CONFIGURATION_ALARM_ALARM_ALARM");
  TMAString label;
  label.Format(alarmLabel, 1);
  AddListItem(label, ShowLink::kNoIcon, reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(alarm1)));
  label.Format(alarmLabel, 2);
  AddListItem(label, ShowLink::kNoIcon, reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(alarm2)));
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_TIME_TITLE"), 0,
              reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(configTime)));
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_HOUR_TITLE"), 0,
              reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(configHour)));
  AddListItem(tool->Translate("KERNEL_HOUR_MENU_ECONOMY"), kKindEconomy, kMenuEconomy);
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  SendScreen();
  menuShown = 1;
  menuDeadline = MonoNow() + kMenuSeconds;
  // Infos answers are not shown while the menu is up.
  infosEnabled = 0;
}

void TBrisvalKernelHour::ActivateMenuEntry() {
  // Cleared so the menu timeout does not pull the clock back over the opened screen.
  menuDeadline = 0;
  const intptr_t value = GetSelectedListValue();
  if (value == kMenuEconomy) {
    tool->EnterStandby(this);
  } else if (value == kMenuRadio) {
    tool->LeaveHourForBrowser(this);
  } else if (value == 0) {
    child = nullptr;
  } else {
    auto* screen = reinterpret_cast<TBrisvalKernelButton*>(value);
    child = screen;
    screen->Enter(reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(this)));
    screen->Draw();
  }
}

void TBrisvalKernelHour::OnKeySelect(uint8_t longPress, uint8_t) {
  StopRingingFirst();
  if (menuShown) {
    ActivateMenuEntry();
    return;
  }
  bool mediaServer = false, service = false;
  int lastService = 0, zap = 0;
  TMAString path;
  play->GetPlayingSource(mediaServer, service, lastService, zap, path);
  (void)mediaServer;
  (void)zap;
  // A service source with lastService 0 counts as nothing to play, as does a non-service source
  // with an empty path and an empty current URL; Select then opens the browser.
  const bool nothing = (!service && path.GetLength() == 0 && play->CurrentUrl().GetLength() == 0) ||
                       (service && lastService == 0);
  if (nothing) {
    tool->LeaveHourForBrowser(this);
    return;
  }
  // Stopped: replay. Playing with a long press: stop. Short press: pause or resume. Either way the
  // play screen shows and HandleFds hides the message bar after kBarSeconds.
  if (!play->IsPlaying()) {
    play->Replay();
  } else if (longPress) {
    play->Stop();
  } else {
    play->TogglePause();
  }
  tool->ShowPlay(this);
  barDeadline = MonoNow() + kBarSeconds;
}

void TBrisvalKernelHour::OnKeyHome(uint8_t, uint8_t) {
  StopRingingFirst();
  // Home on the clock only takes up the alarm file again.
  LoadAlarms();
}

void TBrisvalKernelHour::OnKeyFav(uint8_t, uint8_t) {
  StopRingingFirst();
  tool->ShowFavourites(this);
}

void TBrisvalKernelHour::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  StopRingingFirst();
  tool->OnPresetKey(this, preset, longPress);
}
