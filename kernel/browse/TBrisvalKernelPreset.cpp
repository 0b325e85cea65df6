/*
 * Shows the radio presets as a list and selects the preset in use (number). It then asks the cache
 * for that preset's station menu, and either plays the stream or reports the station to the
 * browser listener when fromBrowser is set. A long press while a service item plays stores that
 * item under the pressed preset. Cache answers are handled by state: list, storing or station. One
 * request is held at a time, and CancelOutstanding drops the one before it. A timer in exitTime,
 * checked in HandleFds and pushed back by Up and Down, calls Finish. Finish zaps to the station
 * when a transaction answer asked for it, then tells the owner.
 */
#include "kernel/browse/TBrisvalKernelPreset.h"

#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLObjectParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLPresetsParser.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/browse/TBrisvalKernelAlarmTitle.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelRadio.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"

namespace {

// Icon for every preset row.
constexpr uint8_t kIconPreset = 0x11;

bool IsPresetNumber(intptr_t n) {
  // The inclusive range kFirstPreset to kLastPreset.
  return n >= TBrisvalKernelPreset::kFirstPreset && n <= TBrisvalKernelPreset::kLastPreset;
}

}  // namespace

// The upnp client is not kept.
TBrisvalKernelPreset::TBrisvalKernelPreset(TMAEntClient* display, TBrisvalKernelCache* cacheClient,
                                           TBrisvalKernelPlay* playScreen,
                                           TBrisvalKernelUPnP* /*upnp*/,
                                           TBrisvalKernelMainTool* tool, PlatformClock* clk)
    : TBrisvalKernelButton(display, tool), cache(cacheClient), play(playScreen), clock(clk) {}

// ------------------------------------------------------------------ helpers

void TBrisvalKernelPreset::CancelOutstanding() {
  // cache is dereferenced only while an id from it is held.
  if (request == 0) return;
  cache->CancelRequest(request);
  request = 0;
}

void TBrisvalKernelPreset::RequestList() {
  // The wait popup is shown before the request, and the state becomes list so the answer goes to
  // OnPresetList.
  popup.Show();
  CancelOutstanding();
  request = cache->RequestPresets(this);
  state = kStateList;
}

void TBrisvalKernelPreset::SetAlarmMode(uint8_t flag, uint8_t alarm) {
  alarmMode = flag;
  alarmNumber = alarm;
}

void TBrisvalKernelPreset::UpdateButtons() {
  // With a play screen only the screen is sent; the arrows and the validate label are set only
  // when there is no play screen.
  if (play == nullptr) {
    SetListButton(kBarLeft, TMAString(), kIconLeftArrow);
    SetListButton(kBarRight, TMAString(), kIconRightArrow);
    SetListButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  }
  SendScreen();
}

void TBrisvalKernelPreset::Finish() {
  // zapPending is set only by a transaction answer in the station state; the zap uses the
  // stationID requested last.
  if (zapPending && play != nullptr) {
    play->ZapToPreset(stationID);
  }
  if (owner != nullptr) owner->OnButtonFinished(this);
}

// ------------------------------------------------------------------ screen slots

void TBrisvalKernelPreset::Enter(intptr_t) {
  // Every flag starts cleared on each entry, so no timer, zap or stepping carries over from a
  // previous visit.
  alarmNumber = 0;
  fromBrowser = 0;
  exitTime = 0;
  zapPending = 0;
  stepping = 0;
  alarmMode = 0;
}

void TBrisvalKernelPreset::Draw() {
  popup.Forget();
  active = 1;
  // When opened from the browser, drawing acts as a press of preset 1.
  if (fromBrowser) OnKeyPreset(1, 0, 0);
}

void TBrisvalKernelPreset::Leave() {
  // Setting exitTime to 0 stops the timer.
  exitTime = 0;
  popup.Close();
  active = 0;
}

void TBrisvalKernelPreset::AfterLeave() {
  // Only the close of an error popup ends the screen from here; after a
  // Leave the owner is already switching screens and must not be told again.
  if (!active) return;
  if (owner != nullptr) owner->OnButtonFinished(this);
}

void TBrisvalKernelPreset::HandleFds(fd_set&) {
  // Finishes only once a timer is set, outside browser mode, and strictly after exitTime. Set at
  // t=100 with kExitSeconds 5, for example, it fires on the first call after t=105.
  if (exitTime == 0 || fromBrowser || NowSeconds() <= exitTime) return;
  exitTime = 0;
  Finish();
}

// ------------------------------------------------------------------ presets

void TBrisvalKernelPreset::OnKeyPreset(uint8_t n, uint8_t longPress, uint8_t) {
  stepping = 0;
  const bool playing = play != nullptr && play->IsPlaying();
  // A short press, or any press with nothing playing, shows the list for preset n.
  if (!longPress || !playing) {
    zapPending = 0;
    // Keys and the renderer name presets 1 to 8; any other number keeps the
    // preset in use.
    if (IsPresetNumber(n)) number = n;
    RequestList();
    return;
  }
  bool mediaServer = false, service = false;
  int itemID = 0, backMenuID = 0;
  TMAString source;
  play->GetPlayingSource(mediaServer, service, itemID, backMenuID, source);
  // Stores only a playing service item with a nonzero id under a valid preset number. The state
  // becomes storing even when nothing was sent.
  if (service && itemID != 0 && IsPresetNumber(n)) {
    popup.Show("KERNEL_BROWSER_PRESET_WORKING");
    CancelOutstanding();
    request = cache->SetPreset(this, n, static_cast<uint32_t>(itemID));
  }
  state = kStateStoring;
}

void TBrisvalKernelPreset::Step(bool forward) {
  // Wraps at both ends: forward from kLastPreset gives kFirstPreset, and backward from
  // kFirstPreset gives kLastPreset.
  if (forward)
    number = static_cast<uint8_t>(number >= kLastPreset ? kFirstPreset : number + 1);
  else
    number = static_cast<uint8_t>(number <= kFirstPreset ? kLastPreset : number - 1);
  active = 1;
  // stepping keeps OnPresetList from arming the exit timer and from redrawing the buttons.
  stepping = 1;
  zapPending = 0;
  RequestList();
}

void TBrisvalKernelPreset::NextPreset() { Step(true); }
void TBrisvalKernelPreset::PreviousPreset() { Step(false); }

// ------------------------------------------------------------------ answers

void TBrisvalKernelPreset::ErrorPopup(TBVXMLParser& parser, bool withListener) {
  TMAString text;
  if (parser.authentication != nullptr && parser.authentication->Parse())
    text = TBrisvalKernelRadio::ErrorText(tool, *parser.authentication);
  else
    text = tool->Translate("KERNEL_BROWSER_PRESET_ERROR");
  // With this as the listener, closing the popup calls AfterLeave and ends the screen; with
  // nullptr, the screen stays.
  tool->ShowPopup(withListener ? this : nullptr, ShowLink::PopupIcon::kError,
                  TBrisvalKernelMainTool::kPopupTimed, text);
}

void TBrisvalKernelPreset::OnCacheAnswer(TBrisvalKernelCache*, const char* text, uint16_t,
                                         uint8_t) {
  // Any answer that arrives while no request is held is dropped; request is cleared before the
  // state is checked.
  if (request == 0) return;
  request = 0;
  popup.Close();
  TBVXMLParser parser;
  // A document that does not parse is as unusable as one without content.
  const int type = parser.Parse(TMAString(text)) ? parser.GetContentType() : 0;

  switch (state) {
    case kStateList:
      // The list answer is dropped if the screen is no longer active.
      if (!active) return;
      if (type == 0) {
        ErrorPopup(parser, true);
      } else if (type == TBVXMLObjectParser::kPresets) {
        if (!parser.GetPresetsParser()->Parse())
          tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                          tool->Translate("KERNEL_BROWSER_PRESET_ERROR"));
        else
          OnPresetList(parser, text);
      }
      return;
    case kStateStoring:
      // The store result is shown without a listener, so its close does not end the screen.
      popup.MarkOpen();
      if (type == 0)
        ErrorPopup(parser, false);
      else if (type == TBVXMLObjectParser::kPresets)
        tool->ShowPopup(nullptr, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                        tool->Translate("KERNEL_BROWSER_PRESET_SUCCESS"));
      return;
    case kStateStation:
      if (!active) return;
      if (type == 0) {
        popup.MarkOpen();
        ErrorPopup(parser, true);
      } else if (type == TBVXMLObjectParser::kMenuAsset) {
        if (parser.GetMenuAssetParser()->Parse()) OnStation(parser, text);
      } else if (type == TBVXMLObjectParser::kTransaction) {
        // A transaction answer stops playback and flags a zap; Finish later zaps to stationID.
        if (play != nullptr) play->Stop();
        zapPending = 1;
      }
      return;
    default: return;
  }
}

void TBrisvalKernelPreset::OnPresetList(TBVXMLParser& parser, const char* text) {
  TBVXMLPresetsParser* presets = parser.GetPresetsParser();
  layout = kLayoutList;
  ClearList();
  SetListTitle(TBrisvalKernelAlarmTitle::Of(tool, alarmMode, alarmNumber,
                                            tool->Translate("KERNEL_BROWSER_PRESET_TITLE")));

  bool found = false;
  int foundMenu = 0;
  uint8_t button = 0;
  int menuID = 0, icon = 0;
  TMAString name;
  // The parser reads only presets whose Button is a key (1 to 8); the
  // others are skipped, not shown under a key that cannot recall them.
  for (int i = 0; i < presets->count; i++) {
    // Item 0 is read with FirstPreset and the rest with NextPreset; an item that fails to read is
    // skipped.
    if (!(i == 0 ? presets->FirstPreset(&button, &menuID, name, &icon)
                 : presets->NextPreset(&button, &menuID, name, &icon)))
      continue;
    TMAString row;
    row.SetInt(button);
    row += " ";
    row += name;
    // The row's value is the button number; button 3 named "X", for example, shows "3 X" with
    // value 3, which SelectListValue and OpenSelectedRow match.
    AddListItem(row, kIconPreset, button);
    // The first row whose button equals number is the one used.
    if (button == number && !found) {
      found = true;
      foundMenu = menuID;
    }
  }
  // Kept also when the preset in use is not listed, so that Right finds
  // what the list on screen shows.
  presetsDocument = text;
  if (found) {
    state = kStateStation;
    SelectListValue(number);
    // Outside browser mode, the station menu of the preset in use is requested at once; the answer
    // just taken has already cleared request.
    if (!fromBrowser) {
      stationID = foundMenu;
      request = cache->RequestMenu(this, static_cast<uint32_t>(stationID));
    }
  }
  // The timer and buttons are set only for a list shown by a key press, not by stepping.
  if (!stepping) {
    exitTime = NowSeconds() + kExitSeconds;
    UpdateButtons();
  }
}

void TBrisvalKernelPreset::OnStation(TBVXMLParser& parser, const char* text) {
  TBVXMLMenuAssetParser* asset = parser.GetMenuAssetParser();
  // Outside browser mode, the whole station answer is handed to the play screen, which becomes the
  // screen to return to.
  if (!fromBrowser) {
    if (play == nullptr) return;
    play->PlayPresetStream(TMAString(text));
    returnScreen = play;
    return;
  }
  // In browser mode, the station is reported as a selected preset item built from the asset's menu
  // id and title.
  TBrisvalKernelBrowserSelectedItem item;
  item.Kind = TBrisvalKernelBrowserSelectedItem::kKindPreset;
  item.MenuID = asset->menuID;
  item.Title = asset->title;
  if (browserListener != nullptr) browserListener->OnItemSelected(this, &item);
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelPreset::OnKeyUp(uint8_t, uint8_t) {
  // Up and Down work only in the list and station states; each move restarts the exit timer.
  if (state != kStateList && state != kStateStation) return;
  SelectPreviousListItem();
  exitTime = NowSeconds() + kExitSeconds;
  SendScreen();
}

void TBrisvalKernelPreset::OnKeyDown(uint8_t, uint8_t) {
  if (state != kStateList && state != kStateStation) return;
  SelectNextListItem();
  exitTime = NowSeconds() + kExitSeconds;
  SendScreen();
}

void TBrisvalKernelPreset::OpenSelectedRow() {
  if (state != kStateList && state != kStateStation) return;
  // Reads the stored presets document again to find the menu id of the row whose button matches
  // the selected value.
  const intptr_t selected = GetSelectedListValue();
  TBVXMLParser parser;
  if (parser.Parse(presetsDocument) && parser.GetContentType() == TBVXMLObjectParser::kPresets &&
      parser.GetPresetsParser()->Parse()) {
    TBVXMLPresetsParser* presets = parser.GetPresetsParser();
    uint8_t button = 0;
    int menuID = 0, icon = 0;
    TMAString name;
    for (int i = 0; i < presets->count; i++) {
      if (!(i == 0 ? presets->FirstPreset(&button, &menuID, name, &icon)
                   : presets->NextPreset(&button, &menuID, name, &icon)))
        continue;
      if (button != selected) continue;
      state = kStateStation;
      // The outstanding request is cancelled before asking for the selected row's station.
      CancelOutstanding();
      stationID = menuID;
      request = cache->RequestMenu(this, static_cast<uint32_t>(stationID));
      exitTime = NowSeconds() + kExitSeconds;
      UpdateButtons();
      break;
    }
  }
  // number follows the selection even when no preset row matched it.
  if (IsPresetNumber(selected)) number = static_cast<uint8_t>(selected);
}

void TBrisvalKernelPreset::OnKeyRight(uint8_t, uint8_t) { OpenSelectedRow(); }
void TBrisvalKernelPreset::OnKeySelect(uint8_t, uint8_t) { OpenSelectedRow(); }

void TBrisvalKernelPreset::OnKeyLeft(uint8_t, uint8_t) {
  // The outstanding request is always cancelled, but the screen finishes only while it is active.
  CancelOutstanding();
  if (active) Finish();
}

void TBrisvalKernelPreset::OnKeyHome(uint8_t longPress, uint8_t kind4) {
  // With a play screen, Home acts like Left; without one, it moves to the next button.
  if (play != nullptr)
    OnKeyLeft(longPress, kind4);
  else if (owner != nullptr)
    owner->OnButtonNext(this);
}

void TBrisvalKernelPreset::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame, uint32_t count) {
  // Every frame is printed, but keys are routed only while the screen is active.
  TBrisvalKernelRendererKeys::Print("TBrisvalKernelPreset", frame, count);
  if (active) TBrisvalKernelRendererKeys::Route(this, frame, count);
}
