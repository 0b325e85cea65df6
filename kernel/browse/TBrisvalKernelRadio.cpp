/*
 * Walks the radio service's menus through the menu cache. Each step shows the wait popup and
 * stores the cache's id in request. OnCacheAnswer takes the first answer while request is
 * non-zero, clears it, and passes the parsed document to the error popup, OnMenuNode, OnMenuAsset
 * or the transaction code. The history array and depth hold the menus above the one shown, so Left
 * can ask for previousMenu again with goingBack set. The rows that the display list points at are
 * owned in rows and freed before each new list and on destruction.
 */
#include "kernel/browse/TBrisvalKernelRadio.h"

#include <cstring>

#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLObjectParser.h"
#include "framework/service/TBVXMLParser.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/browse/TBrisvalKernelAlarmTitle.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"

namespace {

constexpr uint8_t kIconFolder = 0x10;
constexpr uint8_t kIconFavourite = 0x16;
constexpr uint8_t kIconItem = 0x11;

}  // namespace

TBrisvalKernelRadio::TBrisvalKernelRadio(TMAEntClient* display, TBrisvalKernelCache* cacheClient,
                                         TBrisvalKernelPlay* playScreen,
                                         TBrisvalKernelUPnP* /*upnp*/, TBrisvalKernelMainTool* tool,
                                         PlatformClock* clk)
    : TBrisvalKernelButton(display, tool),
      TBrisvalKernelTransaction(this, this, cacheClient, playScreen, tool, clk),
      cache(cacheClient),
      play(playScreen) {}

// The display list holds these rows only as raw values, so they are freed here and nowhere else.
TBrisvalKernelRadio::~TBrisvalKernelRadio() { FreeRows(); }

// ------------------------------------------------------------------ helpers

uint8_t TBrisvalKernelRadio::IconFor(int iconID) {
  // Service IconIDs 1 and 3 get the folder glyph, 5 the favourite glyph, and any other ID the
  // plain item glyph.
  if (iconID == 1 || iconID == 3) return kIconFolder;
  if (iconID == 5) return kIconFavourite;
  return kIconItem;
}

TMAString TBrisvalKernelRadio::ErrorText(TBrisvalKernelMainTool* tool,
                                         const TBVXMLAuthenticationParser& error) {
  // Only the cache program's own error code carries a language key as its title; any other title
  // is shown as received.
  if (error.errorCode == TBVXMLAuthenticationParser::kCacheErrorCode && tool != nullptr)
    return tool->Translate(error.errorTitle);
  return error.errorTitle;
}

void TBrisvalKernelRadio::CloseWaitPopup() { waitPopup.Close(); }

void TBrisvalKernelRadio::FreeRows() {
  while (rows.count > 0) {
    delete static_cast<TBrisvalKernelBrowserSelectedItem*>(rows.Get(0));
    rows.RemoveAt(0);
  }
}

void TBrisvalKernelRadio::PushHistory(uint32_t menuID) {
  // Worked case: with an array of 4 and a maximum depth of 3, a full [0,A,B,C] is shifted to
  // [0,B,C,C] and then D is written at index 3, giving [0,B,C,D].
  if (depth < kMaxDepth) {
    depth++;
  } else {
    // Element 0 is the root and stays; the level above it is forgotten.
    std::memmove(&history[1], &history[2], sizeof(history[0]) * (kHistorySize - 2));
  }
  history[depth] = menuID;
}

// ------------------------------------------------------------------ for the browser

void TBrisvalKernelRadio::OpenMenu(int menuID) {
  waitPopup.Show();
  itemRequested = 1;
  request = cache->RequestMenu(this, static_cast<uint32_t>(menuID));
}

void TBrisvalKernelRadio::ListRootMenus(TMAList* entryList) {
  entries = entryList;
  waitPopup.Show();
  listOnly = 1;
  request = cache->RequestMenu(this, 0);
}

void TBrisvalKernelRadio::ReopenItem(const TBrisvalKernelBrowserSelectedItem& item) {
  currentMenu = item.MenuID;
  // goingBack makes the answer select the row of item.MenuID and pop one level, as a Left key
  // would. firstLevel makes a cancel from Left return to the browser.
  shown = 1;
  goingBack = 1;
  // A record is data: its depth may be out of range, the history's is not.
  depth = item.Depth <= kMaxDepth ? item.Depth : kMaxDepth;
  std::memcpy(history, item.History, sizeof history);
  // Index 0 is the root by rule, whatever the record holds.
  history[0] = 0;
  previousMenu = static_cast<int>(history[depth]);
  waitPopup.Show();
  firstLevel = 1;
  request = cache->RequestMenu(this, static_cast<uint32_t>(previousMenu));
}

void TBrisvalKernelRadio::CancelPending() {
  cache->CancelRequest(request);
  request = 0;
  CloseWaitPopup();
  // Even after a cancel, the browser hears OnEntriesReady so that it stops waiting for the root
  // entries.
  if (listOnly) {
    listOnly = 0;
    if (browserListener != nullptr) browserListener->OnEntriesReady(this);
  }
}

void TBrisvalKernelRadio::SetAlarmMode(uint8_t flag, uint8_t number) {
  alarmMode = flag;
  alarmNumber = number;
}

// ------------------------------------------------------------------ screen slots

void TBrisvalKernelRadio::Enter(intptr_t) {
  alarmNumber = 0;
  goingBack = 0;
  listOnly = 0;
  waitPopup.Forget();
  firstLevel = 0;
  // With request at 0, a late answer to an earlier visit is dropped by OnCacheAnswer.
  request = 0;
  alarmMode = 0;
}

void TBrisvalKernelRadio::Draw() {
  shown = 1;
  waitPopup.Show();
  // firstLevel stays set until a row is opened, so AfterLeave or Left before that reports the
  // screen finished.
  firstLevel = 1;
  request = cache->RequestMenu(this, static_cast<uint32_t>(menuToOpen));
}

void TBrisvalKernelRadio::Leave() {
  shown = 0;
  // Leaving turns the transaction's key filter off and clears transactionShown, so the next entry
  // starts on the list.
  tool->EnableKeyFilter(this, false);
  transactionShown = 0;
  CloseWaitPopup();
}

void TBrisvalKernelRadio::AfterLeave() {
  // After a row was opened, leaving does not report the screen finished to the button listener.
  if (!firstLevel) return;
  firstLevel = 0;
  if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
}

// ------------------------------------------------------------------ answers

void TBrisvalKernelRadio::OnCacheAnswer(TBrisvalKernelCache*, const char* text, uint16_t, uint8_t) {
  // Answers that were cancelled or arrive after Enter are ignored. Only the first answer after a
  // request is used.
  if (request == 0) return;
  request = 0;
  CloseWaitPopup();
  TBVXMLParser parser;
  if (parser.Parse(TMAString(text))) {
    switch (parser.GetContentType()) {
      // An error document is shown only while the screen is up or the root list is being built. An
      // empty title shows nothing.
      case 0:
        if ((shown || listOnly) && parser.authentication != nullptr &&
            parser.authentication->Parse() && parser.authentication->errorTitle.GetLength() > 0) {
          waitPopup.MarkOpen();
          tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                          ErrorText(tool, *parser.authentication));
        }
        break;
      case TBVXMLObjectParser::kMenuNode:
        if (parser.GetMenuNodeParser()->Parse()) OnMenuNode(parser);
        break;
      case TBVXMLObjectParser::kMenuAsset:
        if (parser.GetMenuAssetParser()->Parse()) OnMenuAsset(parser, text);
        break;
      case TBVXMLObjectParser::kTransaction:
        if (shown) ShowTransaction(parser, text);
        break;
      default: break;
    }
  }
  // The browser may have asked for something new while this answer was
  // handled (a station's name gives the top menu's request): that request's
  // flags are its own.
  if (request != 0) return;
  // itemRequested lasts for one answer, whatever kind that answer was.
  itemRequested = 0;
  if (listOnly) {
    listOnly = 0;
    if (browserListener != nullptr) browserListener->OnEntriesReady(this);
  }
}

void TBrisvalKernelRadio::OnMenuNode(TBVXMLParser& parser) {
  TBVXMLMenuNodeParser* menu = parser.GetMenuNodeParser();
  const int m = menu->menuID;
  int id = 0;
  int icon = 0;
  TMAString title;

  // Root listing for the browser. The history is reset to the root, and each item becomes one
  // entry. A null entries list adds nothing, but OnCacheAnswer still reports the entries ready.
  if (listOnly) {
    depth = 0;
    previousMenu = static_cast<int>(history[0]);
    currentMenu = m;
    if (entries == nullptr) return;
    for (int i = 0; i < menu->itemCount; i++) {
      // An item that fails to read is skipped. The loop goes on with NextMenuItem for the
      // remaining indices.
      if (!(i == 0 ? menu->FirstMenuItem(&id, title, &icon)
                   : menu->NextMenuItem(&id, title, &icon)))
        continue;
      auto* entry = new TBrisvalKernelBrowserEntry;
      entry->target = this;
      entry->value = id;
      entry->text = title;
      entry->icon = IconFor(icon);
      entries->Add(entry);
    }
    return;
  }
  if (m == 0) {
    // The service's root is the browser's top menu: back there.
    depth = 0;
    previousMenu = static_cast<int>(history[0]);
    firstLevel = 0;
    currentMenu = 0;
    if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
    return;
  }
  if (!shown) return;

  FreeRows();
  layout = kLayoutList;
  ClearList();
  SetListTitle(TBrisvalKernelAlarmTitle::Of(tool, alarmMode, alarmNumber, menu->title));
  TBrisvalKernelBrowserSelectedItem* left = nullptr;
  // Each row's pointer is stored as its list value, and the keys and UpdateButtons read it back
  // from there. IconID kIconStation marks a station row.
  for (int i = 0; i < menu->itemCount; i++) {
    if (!(i == 0 ? menu->FirstMenuItem(&id, title, &icon) : menu->NextMenuItem(&id, title, &icon)))
      continue;
    auto* row = new TBrisvalKernelBrowserSelectedItem;
    row->MenuID = id;
    row->BackMenuID = m;
    row->IsStation = icon == kIconStation ? 1 : 0;
    rows.Add(row);
    AddListItem(title, IconFor(icon), reinterpret_cast<intptr_t>(row));
    // While going back, currentMenu is still the menu being left, so the first row with its id
    // becomes the selection.
    if (id == currentMenu && left == nullptr) left = row;
  }
  // Example: starting at depth 0 and menu 0, the answer for menu 7 pushes 0 (depth 1), so
  // previousMenu is 0 and currentMenu is 7. Opening row 9 pushes 7 (depth 2). Left then asks for 7
  // with goingBack: row 9 is selected, depth drops to 1, previousMenu becomes 0 and currentMenu
  // becomes 7.
  if (!goingBack) {
    PushHistory(static_cast<uint32_t>(currentMenu));
  } else {
    if (left != nullptr) SelectListValue(reinterpret_cast<intptr_t>(left));
    goingBack = 0;
    if (depth > 0) depth--;
  }
  previousMenu = static_cast<int>(history[depth]);
  currentMenu = m;
  UpdateButtons();
}

void TBrisvalKernelRadio::OnMenuAsset(TBVXMLParser& parser, const char* text) {
  TBVXMLMenuAssetParser* asset = parser.GetMenuAssetParser();
  TBrisvalKernelBrowserSelectedItem item;
  // A station opened from the list is pushed as a level. Its record keeps the document, its depth
  // and a copy of the history, so ReopenItem can rebuild the path.
  if (shown) {
    const int listedIn = currentMenu;
    PushHistory(static_cast<uint32_t>(currentMenu));
    previousMenu = currentMenu;
    currentMenu = asset->menuID;
    item.Kind = TBrisvalKernelBrowserSelectedItem::kKindStation;
    item.MenuID = asset->menuID;
    item.BackMenuID = listedIn;
    item.Document = text;
    item.Title = asset->title;
    item.Depth = depth;
    std::memcpy(item.History, history, sizeof history);
  } else if (itemRequested) {
    item.Kind = TBrisvalKernelBrowserSelectedItem::kKindStation;
    item.Title = asset->title;
  } else {
    return;
  }
  if (browserListener != nullptr) browserListener->OnItemSelected(this, &item);
}

// ------------------------------------------------------------------ transactions

bool TBrisvalKernelRadio::FilterKey(uint16_t code, uint16_t kind) {
  // The transaction code is given the pending request id for its key handling.
  return FilterTransactionKey(code, kind, request);
}

// The transaction code is given the current request id for its reload.
void TBrisvalKernelRadio::HandleFds(fd_set&) { ReloadTransaction(request); }

// ------------------------------------------------------------------ keys

void TBrisvalKernelRadio::UpdateButtons() {
  SetListButton(kBarLeft, TMAString(), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(), kIconRightArrow);
  SetListButton(kBarCentre, TMAString(), ShowLink::kNoIcon);
  // A selected station row in alarm mode gets a validate label in the centre and a next-step label
  // on the right. Otherwise only the arrows are shown.
  if (alarmMode && !transactionShown) {
    const auto* row =
        reinterpret_cast<const TBrisvalKernelBrowserSelectedItem*>(GetSelectedListValue());
    if (row != nullptr && row->IsStation) {
      SetListButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
      SetListButton(kBarRight, tool->Translate("KERNEL_IHM_WIZARD_NEXT_STEP"), kIconRightArrow);
    }
  }
  SendScreen();
}

void TBrisvalKernelRadio::OnKeyUp(uint8_t, uint8_t) {
  if (transactionShown) return;
  SelectPreviousListItem();
  UpdateButtons();
}

void TBrisvalKernelRadio::OnKeyDown(uint8_t, uint8_t) {
  if (transactionShown) return;
  SelectNextListItem();
  UpdateButtons();
}

void TBrisvalKernelRadio::OpenSelectedRow() {
  // Opening a row clears firstLevel, so a later Left cancel redraws the list instead of leaving.
  if (transactionShown) return;
  firstLevel = 0;
  const auto* row =
      reinterpret_cast<const TBrisvalKernelBrowserSelectedItem*>(GetSelectedListValue());
  if (row == nullptr) return;
  waitPopup.Show();
  request = cache->RequestMenu(this, static_cast<uint32_t>(row->MenuID));
}

void TBrisvalKernelRadio::OnKeyRight(uint8_t, uint8_t) { OpenSelectedRow(); }
void TBrisvalKernelRadio::OnKeySelect(uint8_t, uint8_t) { OpenSelectedRow(); }

void TBrisvalKernelRadio::OnKeyLeft(uint8_t longPress, uint8_t) {
  // A long Left hands over to the next screen through OnButtonNext and skips the rest of the Left
  // handling.
  if (longPress) {
    if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
    return;
  }
  if (transactionShown) EndTransaction();
  // A pending request is cancelled first. If it was the first level's request, the browser gets
  // the screen back; otherwise the list already drawn is sent again.
  if (request != 0) {
    cache->CancelRequest(request);
    request = 0;
    CloseWaitPopup();
    if (firstLevel) {
      firstLevel = 0;
      if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
    } else {
      SendScreen();
    }
  } else if (previousMenu != 0) {
    waitPopup.Show();
    goingBack = 1;
    request = cache->RequestMenu(this, static_cast<uint32_t>(previousMenu));
  } else if (buttonListener != nullptr) {
    buttonListener->OnButtonFinished(this);
  }
}

void TBrisvalKernelRadio::OnKeyHome(uint8_t, uint8_t) {
  if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
}

void TBrisvalKernelRadio::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  tool->OnPresetKey(this, preset, longPress);
}

void TBrisvalKernelRadio::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame, uint32_t count) {
  // Every UPnP frame is printed, but renderer events act as keys only while the screen is shown.
  TBrisvalKernelRendererKeys::Print("TBrisvalKernelRadio", frame, count);
  if (shown) TBrisvalKernelRendererKeys::Route(this, frame, count);
}
