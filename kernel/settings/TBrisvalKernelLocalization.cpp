/*
 * Walks the user through choosing a region of the radio service, with state deciding what each key
 * and each cache answer means. Draw asks the cache for the list and waits. Before a choice is
 * sent, OnCacheAnswer parses the reply, fills entries and shows the warning or the list; after
 * SendChoice the same callback reads the reply as the service's verdict. Advance moves from
 * warning to list to confirmation to sending, and Left or Home abandon any awaited answer before
 * telling the listener. pending guards the callback: an answer that arrives while it is 0 is
 * dropped.
 */
#include "kernel/settings/TBrisvalKernelLocalization.h"

#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLLocalizationParser.h"
#include "framework/service/TBVXMLParser.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/browse/TBrisvalKernelRadio.h"

namespace {

// The parser content type that carries a localisation list; any other non-zero type is ignored.
constexpr int kContentLocalization = 15;

}  // namespace

TBrisvalKernelLocalization::TBrisvalKernelLocalization(TMAEntClient* display,
                                                       TBrisvalKernelMainTool* tool,
                                                       TBrisvalKernelCache* cache)
    : TBrisvalKernelButton(display, tool), cache(cache) {}

TBrisvalKernelLocalization::~TBrisvalKernelLocalization() { FreeEntries(); }

// Deletes from the front until the list is empty. It runs before each refill and from the
// destructor, so each entry is owned until here.
void TBrisvalKernelLocalization::FreeEntries() {
  while (entries.count > 0) {
    delete static_cast<LocalizationEntry*>(entries.Get(0));
    entries.RemoveAt(0);
  }
}

// Maps the service's icon ids to row kinds: 1 and 3 give 16, 5 gives 22, and anything else gives
// 0.
uint8_t TBrisvalKernelLocalization::KindOf(int iconID) {
  if (iconID == 1 || iconID == 3) return 16;
  if (iconID == 5) return 22;
  return 0;
}

// Clears the flags for a new visit; the list itself is asked for in Draw.
void TBrisvalKernelLocalization::Enter(intptr_t) {
  localized = 0;
  pending = 0;
  state = 0;
}

void TBrisvalKernelLocalization::AfterLeave() {
  if (listener != nullptr) listener->OnButtonFinished(this);
}

// Shows a wait pop-up and asks the cache for the list. With no cache nothing is asked, pending
// stays 0, and any later answer is dropped.
void TBrisvalKernelLocalization::Draw() {
  tool->ShowPopup(this, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
                  tool->Translate("KERNEL_BROWSER_SEARCH_RADIO"));
  state = 2;
  pending = 0;
  if (cache != nullptr) {
    cache->RequestLocalizations(this);
    pending = 1;
  }
}

void TBrisvalKernelLocalization::OnCacheAnswer(TBrisvalKernelCache*, const char* text,
                                               uint16_t length, uint8_t) {
  // An answer with nothing awaited, after Abandon or a second reply, is dropped.
  if (pending == 0) return;
  pending = 0;
  tool->ClosePopup(this);

  TMAString document;
  // A trailing NUL counted in length is kept out of the document: 12 bytes ending in '\0' become
  // an 11-byte document.
  document.SetData(text, length > 0 && text[length - 1] == '\0' ? length - 1 : length);
  TBVXMLParser parser;
  if (!parser.Parse(document)) return;

  // Content type 0 is an authentication reply. An error pop-up is shown only when it carries an
  // error title; otherwise the answer is ignored.
  if (parser.GetContentType() == 0) {
    if (parser.authentication == nullptr || parser.authentication->errorTitle.GetLength() == 0)
      return;
    tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                    TBrisvalKernelRadio::ErrorText(tool, *parser.authentication));
    return;
  }
  TBVXMLLocalizationParser* list = parser.GetLocalizationParser();
  if (parser.GetContentType() != kContentLocalization || list == nullptr) return;

  // Any state but 4 reads the answer as the list: the service's status and current id are kept,
  // and entries are rebuilt from its items.
  if (state != 4) {
    status = list->status;
    currentId = list->currentID;
    FreeEntries();
    int id = 0, icon = 0;
    TMAString title;
    for (bool more = list->FirstMenuItem(&id, title, &icon); more;
         more = list->NextMenuItem(&id, title, &icon)) {
      // The list page holds one byte's worth of rows; the rest are not offered.
      if (entries.count >= kMaxEntries) break;
      auto* entry = new LocalizationEntry;
      entry->owner = this;
      entry->id = id;
      entry->title = title;
      entry->kind = KindOf(icon);
      entries.Add(entry);
    }
    // Status 1 or 2 marks the device as already localised, so the warning page comes before the
    // list.
    if (status == 1 || status == 2) {
      localized = 1;
      ShowWarning();
    } else {
      ShowList();
    }
    return;
  }
  // In state 4 the choice took only if the service now reports the id that was sent as current; on
  // success the cache re-synchronises.
  if (list->currentID == currentId) {
    tool->ShowPopup(this, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                    tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_LOADING_SUCCESS"));
    localized = 1;
    if (cache != nullptr) cache->RequestResync();
  } else {
    tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                    tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_LOADING_FAILS"));
  }
}

// Right and Select both move one page on, and states 0 and 4 take no step. In state 2 the entry
// pointer stored as the list value gives the chosen id and title.
void TBrisvalKernelLocalization::Advance() {
  if (state == 1) {
    ShowList();
  } else if (state == 2) {
    auto* entry = reinterpret_cast<LocalizationEntry*>(GetSelectedListValue());
    if (entry == nullptr) return;
    currentId = entry->id;
    ShowValidation(entry->title);
  } else if (state == 3) {
    SendChoice();
  }
}

// Builds the four-row menu shared by the warning and confirmation pages, with row ids 1 to 4, Back
// and Next in the bar and the centre button cleared.
void TBrisvalKernelLocalization::ShowTextPage(const char* titleKey, const TMAString rows[4]) {
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuTitle(tool->Translate(titleKey));
  SetMenuLayout(4);
  for (int i = 0; i < 4; i++)
    AddMenuItem(rows[i], static_cast<uint8_t>(i + 1),
                ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  SetMenuButton(kBarLeft, tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_BACK"),
                kIconLeftArrow);
  SetMenuButton(kBarCentre, TMAString(""), ShowLink::kNoIcon);
  SetMenuButton(kBarRight, tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_NEXT"),
                kIconRightArrow);
  SendScreen();
}

void TBrisvalKernelLocalization::ShowWarning() {
  state = 1;
  const TMAString rows[4] = {
      tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_WARNING_LINE1"),
      tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_WARNING_LINE2"),
      tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_WARNING_LINE3"),
      tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_WARNING_LINE4"),
  };
  ShowTextPage("KERNEL_CONFIGURATION_LOCALIZATION_WARNING_TITLE", rows);
}

// Each row's list value is its entry's address, which Advance reads back. The entry whose id
// equals currentId is selected, so the service's current region is highlighted when the list first
// shows.
void TBrisvalKernelLocalization::ShowList() {
  state = 2;
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_LIST_TITLE"));
  LocalizationEntry* preselected = nullptr;
  for (int i = 0; i < entries.count; i++) {
    auto* entry = static_cast<LocalizationEntry*>(entries.Get(i));
    AddListItem(entry->title, entry->kind, reinterpret_cast<intptr_t>(entry));
    if (entry->id == currentId) preselected = entry;
  }
  if (preselected != nullptr) SelectListValue(reinterpret_cast<intptr_t>(preselected));
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarCentre, TMAString(""), ShowLink::kNoIcon);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  SendScreen();
}

// The second row is the translated line with the chosen title formatted into it.
void TBrisvalKernelLocalization::ShowValidation(const TMAString& title) {
  state = 3;
  TMAString second;
  second.Format(tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_VALIDATE_LINE2"), title);
  const TMAString rows[4] = {
      tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_VALIDATE_LINE1"),
      second,
      tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_VALIDATE_LINE3"),
      tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_VALIDATE_LINE4"),
  };
  ShowTextPage("KERNEL_CONFIGURATION_LOCALIZATION_VALIDATE_TITLE", rows);
}

// State 4 makes the next answer count as the verdict. pending takes what SetLocalization returns
// and stays 0 with no cache, in which case no verdict is awaited.
void TBrisvalKernelLocalization::SendChoice() {
  tool->ShowPopup(this, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
                  tool->Translate("KERNEL_CONFIGURATION_LOCALIZATION_LOADING_CONTENT"));
  state = 4;
  pending = cache != nullptr ? cache->SetLocalization(this, static_cast<uint32_t>(currentId)) : 0;
}

// The list moves only on the list page; Down below does the same.
void TBrisvalKernelLocalization::OnKeyUp(uint8_t, uint8_t) {
  if (state != 2) return;
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelLocalization::OnKeyDown(uint8_t, uint8_t) {
  if (state != 2) return;
  SelectNextListItem();
  SendScreen();
}

void TBrisvalKernelLocalization::OnKeyRight(uint8_t, uint8_t) { Advance(); }
void TBrisvalKernelLocalization::OnKeySelect(uint8_t, uint8_t) { Advance(); }

void TBrisvalKernelLocalization::Abandon() {
  // Leaving while an answer is awaited: its wait pop-up goes, and the
  // answer, when it comes, finds nothing to draw over another screen.
  if (pending == 0) return;
  pending = 0;
  tool->ClosePopup(this);
}

// Left finishes and Home goes on; both drop any awaited answer first.
void TBrisvalKernelLocalization::OnKeyLeft(uint8_t, uint8_t) {
  Abandon();
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelLocalization::OnKeyHome(uint8_t, uint8_t) {
  Abandon();
  if (listener != nullptr) listener->OnButtonNext(this);
}
