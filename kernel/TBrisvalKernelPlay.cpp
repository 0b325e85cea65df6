/*
 * Implements the play screen: keypad keys, cache answers and UPnP frames arrive here and go to the
 * inherited playback, to the options object (lists, seek mode, sleep timer, favourites, bookmarks,
 * transactions) or to the owner listener. Each key handler tests in turn for a shown transaction,
 * seek mode and an open list, and only then for the playback's own cases. Enter sets `active` and
 * AfterLeave clears it. Draw redraws only while the screen is active, but it starts a pending zap
 * on any screen. HandleFds serves the audio link and then runs the sleep timer and at most one
 * other periodic duty on each pass.
 */
#include "kernel/TBrisvalKernelPlay.h"

#include "framework/links/ControlFrameView.h"
#include "framework/links/UPnPLink.h"
#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLObjectParser.h"
#include "framework/service/TBVXMLParser.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelUPnP.h"

namespace {

// Compared with the error code of an authentication answer: when they match, the error title is
// translated as a key and the popup names this screen as its listener.
constexpr int kCacheErrorCode = 666;

// Bar icons of the main display.
constexpr uint8_t kIconPaused = 11;
constexpr uint8_t kIconPlaying = 12;
constexpr uint8_t kIconStopped = 23;
constexpr uint8_t kIconSkip = 26;

}  // namespace

// The options object gets this object in four roles: the screen it draws on, the playback it
// drives, the listener of the cache answers it requests, and its owner listener. The renderer
// bridge gets it three times, together with the UPnP client.
TBrisvalKernelPlay::TBrisvalKernelPlay(TMAEntClient* display, TMAEntClient* audio,
                                       TBrisvalKernelCache* cache, TBrisvalKernelUPnP* upnp,
                                       TBrisvalKernelMainTool* tool, PlatformClock* clock)
    : TBrisvalKernelButton(display, tool),
      TBrisvalKernelPlayback(audio, cache, upnp, tool, this, this, this, clock),
      options(this, this, this, this, cache, tool, clock),
      renderer(this, this, this, upnp) {
  // Runs at construction so that the saved equaliser preset reaches the playback before anything
  // plays; an unreadable equaliser file is first created with preset 0 and 3D 0.
  options.LoadEqualiser();
  // The renderer's requests come to the one object that knows what plays.
  if (upnp != nullptr) upnp->eventListener = this;
}

TBrisvalKernelPlay::~TBrisvalKernelPlay() {
  // Clears the hook only while it still points at this object, so a listener installed later by
  // another object is left in place.
  if (upnp != nullptr && upnp->eventListener == this) upnp->eventListener = nullptr;
}

// ---- helpers

void TBrisvalKernelPlay::OnZapStarted() { zapPopup.Show("KERNEL_PLAY_ZAPPING"); }

// Unlike Draw, this draws and sends the main display without checking `active`, so the end of an
// item is drawn on any screen; the zapping popup is then shown over it.
void TBrisvalKernelPlay::OnItemEndZapping() {
  zapPopup.MarkOpen();
  DrawMain();
  SendScreen();
  OnZapStarted();
}

// When playback starts while another screen is current, the main object is asked to switch to this
// screen; otherwise the screen redraws, which with a null tool and an inactive screen only serves
// a pending zap.
void TBrisvalKernelPlay::OnPlaybackStarted() {
  if (!active && tool != nullptr)
    tool->ShowPlay(this);
  else
    Draw();
}

void TBrisvalKernelPlay::OnSeekStepsVoid() { options.ClearSeekSteps(); }

void TBrisvalKernelPlay::OnClockRunning(uint8_t h, uint8_t m, uint8_t s) {
  StartChrono(h, m, s, true);
}

// The options return the seek target in seconds: the held position, moved by one step when a seek
// key left a step pending, clamped to the total. They also freeze the clock on that target.
uint32_t TBrisvalKernelPlay::OnClockHeld(uint32_t position, uint32_t total) {
  return options.OnHeldPosition(position, total);
}

// The total appears on the clock only in seek mode or for a URL item; Duration gives hours,
// minutes and seconds.
void TBrisvalKernelPlay::OnClockTotal() {
  const uint8_t(&d)[3] = Duration();
  if (options.InSeekMode() || IsUrl()) SetChronoTotal(d[0], d[1], d[2]);
}

// The flag is remembered so that Leave can give the keys back; while it is on, the main object
// sends its volume keys to this screen.
void TBrisvalKernelPlay::TakeVolumeKeys(bool on) {
  volumeKeysTaken = on;
  if (tool != nullptr) tool->SetVolumeTarget(this, on);
}

// In seek mode the volume key acts as a short Right, one seek step forward. Otherwise it steps the
// volume and passes the new level to SetWaitValue.
void TBrisvalKernelPlay::VolumeUp() {
  if (options.InSeekMode()) {
    OnKeyRight(0, 0);
    return;
  }
  StepVolume(true);
  SetWaitValue(GetVolume());
}

// In seek mode the volume key acts as a short Left, one seek step backward; otherwise it lowers
// the volume.
void TBrisvalKernelPlay::VolumeDown() {
  if (options.InSeekMode()) {
    OnKeyLeft(0, 0);
    return;
  }
  StepVolume(false);
  SetWaitValue(GetVolume());
}

// Only a USB file item is affected. An alarm sounding from the key goes on with /beep, titled by
// the translated beep key, and is played through PlayFile. Any other file stops, and when this
// screen is current the owner is told that the screen is finished.
void TBrisvalKernelPlay::OnUsbKeyRemoved() {
  if (Kind() != ItemKind::kUsbFile) return;
  // Read before Stop, which ends the item this answer describes.
  const bool wasAlarm = IsAlarmSound();
  Stop();
  if (wasAlarm) {
    const TMAString beep = tool != nullptr ? tool->Translate("KERNEL_PLAY_BEEP") : TMAString("");
    PlayFile(beep, TMAString("/beep"), false, true);
  } else if (active && owner != nullptr) {
    owner->OnButtonFinished(this);
  }
}

// ---- screen slots

void TBrisvalKernelPlay::Enter(intptr_t) {
  // Each entry starts from a clean main display: menu layout, no remembered zap popup, no list or
  // seek mode, no pending seek step, and no scheduled stop of a paused stream. The argument is
  // ignored.
  layout = kLayoutMenu;
  active = true;
  zapPopup.Forget();
  options.CloseAll();
  options.ClearSeekSteps();
  CancelPausedStreamStop();
}

// Comes after Leave, which does nothing once `active` is false.
void TBrisvalKernelPlay::AfterLeave() { active = false; }

void TBrisvalKernelPlay::Leave() {
  if (!active) return;
  // The key filter goes off with the transaction it served.
  options.OnScreenLeft();
  // The sleep-minutes input takes the volume keys; leaving the screen from
  // there (sleep, alarm, a key of the main object) must give them back, or
  // the volume keys would reach this screen while another is current.
  if (volumeKeysTaken) TakeVolumeKeys(false);
  // Closes the zapping popup and ends the wait display, which would otherwise stay over whatever
  // screen comes next.
  zapPopup.Close();
  StopWait();
}

// While active, the main display is refilled and sent. A zap left pending by the playback is then
// started on any screen: the popup is shown and the menu is requested from the cache with this
// object as the listener of the answer.
void TBrisvalKernelPlay::Draw() {
  if (active) {
    DrawMain();
    SendScreen();
  }
  int menu = 0;
  if (TakePendingZap(menu)) {
    OnZapStarted();
    if (cache != nullptr) cache->RequestMenu(this, static_cast<uint32_t>(menu));
  }
}

void TBrisvalKernelPlay::AddFds(fd_set& set) { AddAudioFds(set); }

void TBrisvalKernelPlay::RemoveFds(fd_set& set) { RemoveAudioFds(set); }

// Audio bytes are served first, so the playback callbacks update the state that the duties then
// read in the same pass.
void TBrisvalKernelPlay::HandleFds(fd_set& ready) {
  ServeAudio(ready);
  const int64_t nowUs = clock->MonotonicUs();
  // The sleep timer runs whatever else is pending, on any screen.
  options.HandleSleepTimer(nowUs);
  // One periodic duty per pass, the first that is pending.
  if (options.HandleEarlyDuties(nowUs)) return;
  // Reached only when no transaction, list deadline or seek mode claimed the pass; the bookmark
  // duty runs only when a paused stream's stop did not run either.
  if (HandlePausedStreamStop()) return;
  options.HandleBookmarkDuty();
}

// The answer is the transaction's: the options hand the key to it whether or not a transaction is
// shown.
bool TBrisvalKernelPlay::FilterKey(uint16_t code, uint16_t kind) {
  return options.FilterKey(code, kind);
}

// ---- main display

void TBrisvalKernelPlay::DrawMain() {
  // While a list or a timed notice covers the main display, the model is left as the overlay built
  // it.
  if (options.CoversMain()) return;
  layout = kLayoutMenu;
  ClearMenu();
  if (options.InSeekMode() && tool != nullptr) SetMenuTitle(tool->Translate("KERNEL_PLAY_SEEK_TITLE"));
  const TMAString& second = options.SecondRow();
  // Rows are counted down the layout. For example, an alarm with a known position uses layout 4
  // with the label, title, second line and clock on rows 1 to 4, and a plain item with no position
  // uses layout 2 with the title and second line on rows 1 and 2.
  uint8_t row = 1;
  if (IsAlarmSound()) {
    TMAString label;
    if (tool != nullptr)
      label.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_ALARM_ALARM"), AlarmNumber());
    SetMenuLayout(PositionKnown() ? 4 : 3);
    AddMenuItem(label, row++, ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  } else {
    SetMenuLayout(PositionKnown() ? 3 : 2);
  }
  AddMenuItem(ItemTitle(), row++, ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  AddMenuItem(second, row++, ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  if (PositionKnown()) AddMenuItem(TMAString(""), row, ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls | ShowLink::kMenuRowChrono1);

  if (options.InSeekMode()) {
    const uint8_t(&t)[3] = options.SeekTargetTime();
    const uint8_t(&d)[3] = Duration();
    // Worked example for the gauge: a duration of 0:10:00 is 600 s and a target of 0:02:30 is 150
    // s, so the gauge is 150 × 100 / 600 = 25. A zero total gives 0 and avoids a division by zero.
    const uint32_t total = d[0] * 3600u + d[1] * 60u + d[2];
    const uint32_t target = t[0] * 3600u + t[1] * 60u + t[2];
    SetMenuGaugeIcon(static_cast<uint8_t>(total == 0 ? 0 : target * 100 / total));
    return;
  }
  // Centre icon: a started item shows paused or playing, a playing item that has not started shows
  // playing, and anything else shows stopped. The right icon shows skip for reload items, an arrow
  // when there is a title for the options list, and nothing otherwise.
  if (!IsAlarmSound()) {
    SetMenuButton(kBarLeft, TMAString(""), kIconLeftArrow);
    uint8_t centre = kIconStopped;
    if (IsStarted())
      centre = IsPaused() ? kIconPaused : kIconPlaying;
    else if (IsPlaying())
      centre = kIconPlaying;
    SetMenuButton(kBarCentre, TMAString(""), centre);
    uint8_t right = ShowLink::kNoIcon;
    if (SkipsByReload())
      right = kIconSkip;
    else if (ItemTitle().GetLength() > 0)
      right = kIconRightArrow;
    SetMenuButton(kBarRight, TMAString(""), right);
  } else if (tool != nullptr) {
    // During an alarm, Left carries the snooze-off label; Right carries the snooze-on label only
    // when snooze is allowed.
    SetMenuButton(kBarLeft, tool->Translate("KERNEL_PLAY_ALARM_SNOOZE_OFF"), kIconLeftArrow);
    if (SnoozeAllowed())
      SetMenuButton(kBarRight, tool->Translate("KERNEL_PLAY_ALARM_SNOOZE_ON"), kIconRightArrow);
  }
}

// ---- keys

void TBrisvalKernelPlay::OnKeyDown(uint8_t, uint8_t kind4) {
  // Keys are blocked while a transaction is shown or in seek mode. For preset items, Down moves to
  // the next preset only while a service choice plays. Reload items treat Down as a long Right,
  // which skips. Every other item zaps forward.
  if (options.TransactionShown() || options.InSeekMode()) return;
  if (options.IsOpen()) {
    options.OnKeyDown();
  } else if (IsPresetItem()) {
    if (IsServiceChoice() && IsPlaying() && tool != nullptr) tool->NextPreset(this);
  } else if (SkipsByReload()) {
    OnKeyRight(1, kind4);
  } else {
    UserZap(true);
  }
}

// Same order as Down, except that Up does nothing for items that skip by reload.
void TBrisvalKernelPlay::OnKeyUp(uint8_t, uint8_t) {
  if (options.TransactionShown() || options.InSeekMode()) return;
  if (options.IsOpen()) {
    options.OnKeyUp();
  } else if (IsPresetItem()) {
    if (IsServiceChoice() && IsPlaying() && tool != nullptr) tool->PreviousPreset(this);
  } else if (SkipsByReload()) {
    return;
  } else {
    UserZap(false);
  }
}

// The order of the cases decides the outcome. A long Right on a playing, seekable file item that
// is neither a reload item, a URL nor an alarm, with kind4 zero, enters forward seek mode. A short
// Right on such an item with a title opens the options list. A nonzero kind4 or an alarm stops
// before both.
void TBrisvalKernelPlay::OnKeyRight(uint8_t longPress, uint8_t kind4) {
  if (options.TransactionShown()) return;
  if (options.InSeekMode()) {
    options.OnSeekKeyRight();
  } else if (options.IsOpen()) {
    options.OnKeyRight();
  } else if (longPress && SkipsByReload()) {
    Skip();
  } else if (longPress && IsUrl()) {
    NextMedia(true);
  } else if (kind4 || IsAlarmSound()) {
    return;
  } else if (longPress && IsPlaying() && IsSeekable()) {
    options.EnterSeekMode(true);
  } else if (ItemTitle().GetLength() > 0) {
    options.OpenOptions();
  }
}

// With a transaction shown, Left ends it and leaves the screen through the owner. For preset
// items, a short Left sends preset 0 to the main object, and a long Left does so only for a
// service choice. Otherwise Left leaves the screen.
void TBrisvalKernelPlay::OnKeyLeft(uint8_t longPress, uint8_t) {
  if (options.TransactionShown()) {
    options.EndTransaction();
    if (owner != nullptr) owner->OnButtonFinished(this);
    return;
  }
  if (options.InSeekMode()) {
    options.OnSeekKeyLeft();
  } else if (options.IsOpen()) {
    options.OnKeyLeft();
  } else if (longPress && IsPlaying() && IsSeekable()) {
    options.EnterSeekMode(false);
  } else if (IsPresetItem()) {
    if (tool != nullptr && !(longPress && !IsServiceChoice()))
      tool->OnPresetKey(this, 0, longPress);
  } else if (owner != nullptr) {
    owner->OnButtonFinished(this);
  }
}

// Select replays a stopped item, stops on a long press, and otherwise toggles pause. Pending seek
// steps are cleared before pausing so that the position reported for this pause is not moved by a
// step.
void TBrisvalKernelPlay::OnKeySelect(uint8_t longPress, uint8_t) {
  if (options.TransactionShown()) return;
  if (options.InSeekMode()) {
    options.OnSeekKeySelect();
  } else if (options.IsOpen()) {
    options.OnKeySelect();
  } else if (!IsPlaying()) {
    Replay();
  } else if (longPress) {
    Stop();
  } else {
    if (!IsPaused()) OnSeekStepsVoid();
    TogglePause();
  }
}

// The main display is refilled but not sent here, and the volume keys are given back before the
// owner moves to the next screen.
void TBrisvalKernelPlay::OnKeyHome(uint8_t, uint8_t) {
  options.CloseAll();
  DrawMain();
  TakeVolumeKeys(false);
  if (owner != nullptr) owner->OnButtonNext(this);
}

void TBrisvalKernelPlay::OnKeyFav(uint8_t, uint8_t) { options.OnKeyFav(); }

// A short preset key always goes to the main object; a long press goes only while a service choice
// plays.
void TBrisvalKernelPlay::OnKeyPreset(uint8_t n, uint8_t longPress, uint8_t) {
  if (tool == nullptr || (longPress && !(IsServiceChoice() && IsPlaying()))) return;
  tool->OnPresetKey(this, n, longPress);
}

// The options use volume keys only in the sleep-minutes input and ignore them otherwise.
void TBrisvalKernelPlay::OnVolumeUp(uint8_t, uint8_t) { options.OnVolumeUp(); }

void TBrisvalKernelPlay::OnVolumeDown(uint8_t, uint8_t) { options.OnVolumeDown(); }

// ---- cache answers

void TBrisvalKernelPlay::OnCacheAnswer(TBrisvalKernelCache*, const char* text, uint16_t, uint8_t) {
  // The zapping popup closes at the first answer. An answer is handled when the screen is active
  // or when it answers a zap this screen requested; TakeZapAnswer is called first so the request
  // is claimed in either case.
  zapPopup.Close();
  const bool awaited = TakeZapAnswer();
  if (!active && !awaited) return;
  const TMAString document(text);
  TBVXMLParser parser;
  parser.Parse(document);
  switch (parser.GetContentType()) {
    // Content type 0 is handled like an authentication answer. With no authentication object, a
    // generic favourite error is shown.
    case 0:
    case TBVXMLObjectParser::kAuthentication: {
      if (tool == nullptr) return;
      const TBVXMLAuthenticationParser* auth = parser.authentication;
      if (auth == nullptr)
        tool->ShowPopup(nullptr, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupPlain,
                        tool->Translate("KERNEL_PLAY_FAVOURITE_ERROR"));
      else if (auth->errorCode == kCacheErrorCode)
        tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupPlain,
                        tool->Translate(auth->errorTitle));
      else
        tool->ShowPopup(nullptr, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupPlain,
                        auth->errorTitle);
      zapPopup.MarkOpen();
      return;
    }
    case TBVXMLObjectParser::kMenuNode: OnZapMenu(parser); return;
    case TBVXMLObjectParser::kMenuAsset: PlayStreamDocument(document, false); return;
    case TBVXMLObjectParser::kFavourites: options.OnFavouriteAdded(); return;
    case TBVXMLObjectParser::kTransaction:
      // A transaction is shown only on the current screen; when inactive it is dropped.
      if (active) options.OnTransaction(parser, text);
      return;
    default: return;
  }
}

// ---- UPnP frames

void TBrisvalKernelPlay::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame, uint32_t count) {
  zapPopup.Close();
  ControlFrameView view;
  view.header = ControlFrame::Decode(frame);
  // A frame shorter than the size its own header declares is dropped before any field is read.
  if (count < view.header.FrameSize()) return;
  view.bytes = frame;
  view.size = view.header.FrameSize();
  // A play-item result claims the zap answer, and its URL is played only when the status bit is
  // set and the item decodes. Renderer requests go to the bridge with the whole received buffer.
  if (view.Command() == UPnPLink::BV_IPC_UPNP_TYPE_PLAY_ITEM_RES) {
    TakeZapAnswer();
    UPnPLink::PlayItem item;
    if ((view.ArgB() & UPnPLink::kStatusOkBitB) == 0 || !UPnPLink::DecodePlayItem(view, item))
      return;
    PlayUrl(TMAString(item.title.c_str()), TMAString(item.url.c_str()),
            TMAString(item.tags.artist.c_str()), false, false);
    return;
  }
  if (UPnPLink::IsRendererRequest(view.Command())) renderer.OnRequest(frame, count);
}
