/*
 * Shows the UPnP media servers found, browses a chosen server's containers one page at a time,
 * searches by the criteria a server supports, jumps by letter while Up or Down is held, and hands
 * a played item to the browser listener. Key handlers mostly set flags (depth, goingDown, goingUp,
 * jumpPending, searchMode, searchMenu) and send one request through upnp. The answer comes back to
 * OnUPnPAnswer, which dispatches on the command byte to OnServerList, OnPage, OnSearchCaps, OnJump
 * or OnPlayItem; these read those flags, rebuild the list and send the screen. Each row's value is
 * the address of a record or ServerRow owned by records or serverRows, so the selection is mapped
 * back by address and DropOrphanRecords frees whatever the list no longer holds. HandleFds runs
 * two timers on the monotonic clock: the end of a held key, and a timed step of the search input.
 */
#include "kernel/browse/TBrisvalKernelDigitalMedia.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "framework/links/UPnPLink.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;

// Display glyph numbers for the row icons: a server, the second icon of a server reported not
// accessible, a container, a playlist container, any other entry, and the Search row.
constexpr uint8_t kIconServer = 91;
constexpr uint8_t kIconRefused = 19;
constexpr uint8_t kIconContainer = 90;
constexpr uint8_t kIconPlaylist = 92;
constexpr uint8_t kIconItem = 17;
constexpr uint8_t kIconSearch = 93;
// Longest search text the input accepts, passed to SetInputSearchText.
constexpr uint8_t kSearchLimit = 10;
// Rows that one fast step moves while Up or Down has been held between 2 s and 4 s.
constexpr int kFastRows = 4;

// Search menu rows (values) and the criteria they give.
constexpr int kRowAll = 0, kRowArtist = 1, kRowAlbum = 2, kRowTitle = 3, kRowGenre = 4;
// Row values of the search menu differ from the criteria, and StartSearchInput maps one to the
// other: row kRowAll (0) gives kCritAll (4). kCriterionNone (5) lies outside both sets.
constexpr int kCritArtist = 0, kCritAlbum = 1, kCritTitle = 2, kCritGenre = 3, kCritAll = 4;

// Translation key of the input title and of the menu row for a criterion; kCritAll and any other
// value give the "all" key.
const char* CriterionKey(int criterion) {
  switch (criterion) {
    case kCritArtist: return "KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_MEDIA_BY_ARTIST";
    case kCritAlbum: return "KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_MEDIA_BY_ALBUM";
    case kCritTitle: return "KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_MEDIA_BY_TITLE";
    case kCritGenre: return "KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_MEDIA_BY_GENRE";
    default: return "KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_MEDIA_BY_ALL";
  }
}

// Search field byte for the UPnP link; kCritAll and any unknown value fall to
// kSearchTitleAnyClass.
uint8_t LinkCriterion(int criterion) {
  switch (criterion) {
    case kCritTitle: return UPnPLink::kSearchTitle;
    case kCritArtist: return UPnPLink::kSearchArtist;
    case kCritAlbum: return UPnPLink::kSearchAlbum;
    case kCritGenre: return UPnPLink::kSearchGenre;
    default: return UPnPLink::kSearchTitleAnyClass;
  }
}

// Wraps a received frame with its decoded header for the UPnPLink decoders; bytes points into
// frame, so the view is good only while frame is.
ControlFrameView View(const uint8_t* frame, uint32_t count) {
  ControlFrameView v;
  v.header = ControlFrame::Decode(frame);
  v.bytes = frame;
  v.size = count;
  return v;
}

}  // namespace

// Record behind one server row: the device number that goes to SelectServer, the name, and the
// icons. secondIcon is kIconRefused for a server reported not accessible, otherwise 0.
struct TBrisvalKernelDigitalMedia::ServerRow {
  uint8_t device = 0;
  TMAString name;
  uint8_t icon = kIconServer;
  uint8_t secondIcon = 0;
};

TBrisvalKernelDigitalMedia::TBrisvalKernelDigitalMedia(TMAEntClient* display,
                                                       TBrisvalKernelUPnP* upnpClient,
                                                       TBrisvalKernelMainTool* tool,
                                                       PlatformClock* clk)
    : TBrisvalKernelButton(display, tool), upnp(upnpClient), clock(clk) {}

// The list is cleared before the records are freed, so no row's value is left naming a freed
// record.
TBrisvalKernelDigitalMedia::~TBrisvalKernelDigitalMedia() {
  ClearList();
  FreeAllRecords();
}

// Microseconds from the platform's monotonic clock; every deadline field uses this time base.
int64_t TBrisvalKernelDigitalMedia::Now() { return clock->MonotonicUs(); }

// ------------------------------------------------------------------ records

void TBrisvalKernelDigitalMedia::DropOrphanRecords() {
  // Every row value the list model still holds. Row values are record or ServerRow addresses, so
  // one set serves both owned lists.
  std::unordered_set<intptr_t> held;
  for (int i = 0; i < list.Count(); i++) held.insert(list.Item(i)->value);
  // Walks from the end so that RemoveAt does not shift an unvisited element under the index.
  for (int i = records.count - 1; i >= 0; i--) {
    auto* record = static_cast<Item*>(records.Get(i));
    if (held.count(reinterpret_cast<intptr_t>(record)) == 0) {
      records.RemoveAt(i);
      delete record;
    }
  }
  for (int i = serverRows.count - 1; i >= 0; i--) {
    auto* row = static_cast<ServerRow*>(serverRows.Get(i));
    if (held.count(reinterpret_cast<intptr_t>(row)) == 0) {
      serverRows.RemoveAt(i);
      delete row;
    }
  }
}

// Deletes every record and server row, whatever the list still holds; the destructor calls it
// after ClearList.
void TBrisvalKernelDigitalMedia::FreeAllRecords() {
  while (records.count > 0) {
    delete static_cast<Item*>(records.Get(0));
    records.RemoveAt(0);
  }
  while (serverRows.count > 0) {
    delete static_cast<ServerRow*>(serverRows.Get(0));
    serverRows.RemoveAt(0);
  }
}

// Maps the selected row's value back to its record by address. A server row or a search-menu row
// matches no record and gives nullptr.
const Item* TBrisvalKernelDigitalMedia::SelectedRecord() const {
  const intptr_t value = GetSelectedListValue();
  for (int i = 0; i < records.count; i++)
    if (reinterpret_cast<intptr_t>(records.Get(i)) == value)
      return static_cast<const Item*>(records.Get(i));
  return nullptr;
}

// The focus follows the selected row's entry (the Search entry counts as
// the first one).
void TBrisvalKernelDigitalMedia::TrackFocus() {
  const Item* record = SelectedRecord();
  if (record != nullptr)
    focus = record->IsSearchEntry ? 0 : static_cast<uint32_t>(record->EntryIndex);
}

// ------------------------------------------------------------------ popups and entry

void TBrisvalKernelDigitalMedia::AddBrowserEntry(TMAList* entryList) {
  // The entry opens this screen and is owned by the list it goes into, at position kEntryIndex.
  entryList->Insert(
      TBrisvalKernelBrowserEntry::New(
          this, tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_MENU"), kEntryIcon),
      kEntryIndex);
  // The listener is told only after the insert, so the new entry is already in the list when it is
  // reported.
  if (browserListener != nullptr) browserListener->OnEntriesReady(this);
}

void TBrisvalKernelDigitalMedia::ShowLoading(const char* key) {
  // The flag marks the popup as this screen's. CloseLoadingPopup closes only while it is set, and
  // a plain Left does nothing while it is set.
  loading = 1;
  tool->ShowPopup(nullptr, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
                  tool->Translate(key));
}

void TBrisvalKernelDigitalMedia::CloseLoadingPopup() {
  // Returns early when no loading popup is open, so several answer handlers can call it in turn.
  if (!loading) return;
  loading = 0;
  tool->ClosePopup(this);
}

void TBrisvalKernelDigitalMedia::ShowError(const char* key) {
  // A timed error popup owned by this screen; unlike ShowLoading, it leaves loading unset.
  tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate(key));
}

void TBrisvalKernelDigitalMedia::SendListScreen() {
  // Both bar buttons become arrows, set again before each list send.
  SetListButton(kBarLeft, TMAString(), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(), kIconRightArrow);
  SendScreen();
}

// ------------------------------------------------------------------ screen slots

void TBrisvalKernelDigitalMedia::Enter(intptr_t) {
  // Clears the per-visit flags and timers. depth, page, the counters, the records, currentDevice,
  // serverName and searchText are kept.
  jumpPending = 0;
  loading = 0;
  serverListMode = 0;
  freshEntry = 0;
  goingDown = goingUp = 0;
  holdStartUs = 0;
  letterDeadlineUs = 0;
  searchMenu = 0;
  searchMode = 0;
  criterion = kCriterionNone;
}

void TBrisvalKernelDigitalMedia::Draw() {
  // Always starts at the server list. The answer lands in OnServerList, which ignores it unless
  // serverListMode is still set.
  shown = 1;
  serverListMode = 1;
  ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_LOADING_MEDIA");
  upnp->RequestServerList(this);
}

void TBrisvalKernelDigitalMedia::Leave() {
  // Takes the volume keys back, in case the search input held them.
  shown = 0;
  CloseLoadingPopup();
  tool->SetVolumeTarget(this, false);
}

void TBrisvalKernelDigitalMedia::AfterLeave() {
  tool->SetVolumeTarget(this, false);
  // Leaving reports the button finished only after ShowPlayingServer or ChooseServer, and only
  // inside a server (depth above 0). Opening a row (OpenSelected) or Enter clears freshEntry.
  if (freshEntry && depth > 0) {
    freshEntry = 0;
    if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
  }
}

void TBrisvalKernelDigitalMedia::ShowPlayingServer() {
  shown = 1;
  serverListMode = 0;
  ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_LOADING_MEDIA");
  freshEntry = 1;
  // Asks for page 0 of the listing the UPnP program holds; OnPage shows it because serverListMode
  // is now 0.
  upnp->ListPage(this, 0);
}

void TBrisvalKernelDigitalMedia::HandleFds(fd_set&) {
  const int64_t now = Now();
  // The letter deadline passes once no Up or Down event has come for kHoldStepUs, so the hold has
  // ended. Only a hold that reached the letter phase (jumpPending set in Move) asks for the
  // alphabetic jump, and OnJump then names the page.
  if (letterDeadlineUs != 0 && now > letterDeadlineUs) {
    if (holdStartUs != 0 && now > holdStartUs + kHoldStepUs && jumpPending) {
      ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_SORTING_MEDIA");
      upnp->AlphabeticSearch(this, GetSearchLetter());
    }
    holdStartUs = 0;
    letterDeadlineUs = 0;
  }
  // The input's timed step is armed by InputSelect when the cursor shows the delete marker. It
  // runs one InputCharDown(true) and redraws.
  if (inputDeadlineUs != 0 && now >= inputDeadlineUs) {
    inputDeadlineUs = 0;
    InputCharDown(true);
    SendScreen();
  }
  // The two checks above fire strictly after and at their deadlines.
  if (letterDeadlineUs != 0) tool->WakeAt(letterDeadlineUs + 1);
  if (inputDeadlineUs != 0) tool->WakeAt(inputDeadlineUs);
}

bool TBrisvalKernelDigitalMedia::InInput() const {
  // The search input is up only when a criterion is chosen and neither the search menu nor a
  // result listing is shown.
  return criterion != kCriterionNone && !searchMenu && !searchMode;
}

// ------------------------------------------------------------------ moving

void TBrisvalKernelDigitalMedia::PlainDown() {
  // On the page's last entry of a paged listing, the next page is asked for instead of moving;
  // OnPage sees goingDown, scrolls and sets focus 0. Example: entries 10, focus 9 gives 10 >= 10,
  // so a request is sent.
  if (focus + 1 >= entries && Paged()) {
    goingDown = 1;
    upnp->NextPage(this);
    return;
  }
  SelectNextListItem();
  TrackFocus();
  SendListScreen();
}

void TBrisvalKernelDigitalMedia::PlainUp() {
  const Item* record = SelectedRecord();
  // The Search row counts as the first entry but never pages up: from it, the selection only moves
  // within the list.
  const bool firstEntry = record == nullptr || record->IsSearchEntry || focus == 0;
  if (firstEntry && Paged() && !(record != nullptr && record->IsSearchEntry)) {
    goingUp = 1;
    upnp->PreviousPage(this);
    return;
  }
  SelectPreviousListItem();
  TrackFocus();
  SendListScreen();
}

// Up and Down (and the volume keys while the search input has them): in
// the input the character at the cursor; in a menu the selection; in a
// listing a step, or while the key is held, steps of four rows after 2 s
// and the letter jump after 4 s (only in a paged listing: one page needs no
// jump).
void TBrisvalKernelDigitalMedia::Move(bool down, uint8_t longPress, uint8_t kind4) {
  if (InInput()) {
    // Any key in the input cancels a pending timed step.
    inputDeadlineUs = 0;
    if (down ? InputCharDown(false) : InputCharUp(false)) SendScreen();
    return;
  }
  // Outside the input, moves wait while a request is open.
  if (upnp->IsBusy()) return;
  if (searchMenu || serverListMode) {
    if (down)
      SelectNextListItem();
    else
      SelectPreviousListItem();
    SendListScreen();
    return;
  }
  // A long-press event ends the hold: both timers reset and nothing moves.
  if (longPress) {
    holdStartUs = 0;
    letterDeadlineUs = 0;
    return;
  }
  // Repeated events (kind4) accelerate only in a listing of more than four entries. From a first
  // repeat at t, holdStartUs is t+2 s. Before that, each event moves one row; from t+2 s each
  // moves up to four rows; after t+4 s the letter changes instead.
  if (kind4 && total > 4) {
    const int64_t now = Now();
    if (holdStartUs == 0) holdStartUs = now + kHoldStepUs;
    // The letter phase, in a paged listing only. Each event pushes the end-of-hold deadline 2 s on
    // and steps the letter, which starts from the selected title.
    if (now > holdStartUs + kHoldStepUs && Paged()) {
      letterDeadlineUs = now + kHoldStepUs;
      if (!jumpPending) {
        SetLetterFromTitle();
        jumpPending = 1;
      }
      if (down)
        NextSearchLetter();
      else
        PreviousSearchLetter();
      return;
    }
    if (now >= holdStartUs) {
      letterDeadlineUs = now + kHoldStepUs;
      if (Paged()) {
        // Rows left before the page's edge, at least one and at most kFastRows. Example: entries
        // 10, focus 8, down gives room 2, so two steps; the second of them asks for the next page.
        const uint32_t room = down ? entries - std::min(focus, entries) : focus;
        const uint32_t steps = std::max<uint32_t>(1, std::min<uint32_t>(kFastRows, room));
        // A step past the page's end asks for the next page: no more steps.
        for (uint32_t i = 0; i < steps && !goingDown && !goingUp; i++)
          down ? PlainDown() : PlainUp();
      } else {
        // One page holds the whole listing, so the selection moves four rows without a request.
        for (int i = 0; i < kFastRows; i++) down ? SelectNextListItem() : SelectPreviousListItem();
        TrackFocus();
        SendListScreen();
      }
      return;
    }
  }
  if (down)
    PlainDown();
  else
    PlainUp();
}

void TBrisvalKernelDigitalMedia::OnKeyDown(uint8_t longPress, uint8_t kind4) {
  Move(true, longPress, kind4);
}
void TBrisvalKernelDigitalMedia::OnKeyUp(uint8_t longPress, uint8_t kind4) {
  Move(false, longPress, kind4);
}
// Volume Down moves as Down does; StartSearchInput makes this screen the volume target while the
// input is open.
void TBrisvalKernelDigitalMedia::OnVolumeDown(uint8_t longPress, uint8_t kind4) {
  Move(true, longPress, kind4);
}
void TBrisvalKernelDigitalMedia::OnVolumeUp(uint8_t longPress, uint8_t kind4) {
  Move(false, longPress, kind4);
}

void TBrisvalKernelDigitalMedia::SetLetterFromTitle() {
  const Item* record = SelectedRecord();
  if (record == nullptr) return;
  const char* title = record->MediaTitle.GetString();
  const size_t length = std::strlen(title);
  size_t skip = 0;
  // Skips a leading article so the jump starts at the word that sorts: "The Wall" gives skip 4 and
  // the letter W. The title must be longer than the article, so a title of just "the " keeps skip
  // 0 and gives T.
  if (length > 4 && (strncasecmp(title, "the ", 4) == 0 || strncasecmp(title, "les ", 4) == 0))
    skip = 4;
  else if (length > 2 && strncasecmp(title, "a ", 2) == 0)
    skip = 2;
  else if (length > 3 && (strncasecmp(title, "un ", 3) == 0 || strncasecmp(title, "le ", 3) == 0 ||
                          strncasecmp(title, "la ", 3) == 0))
    skip = 3;
  unsigned char c = static_cast<unsigned char>(title[skip]);
  // Lower-case ASCII letters only: an accented Latin-1 letter stays out of
  // the table and leaves the letter as it was.
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 0x20);
  SetSearchLetter(static_cast<char>(c));
}

// ------------------------------------------------------------------ opening and search

void TBrisvalKernelDigitalMedia::ChooseServer() {
  // The selected value is a ServerRow address; if several rows match, the last one wins, and a
  // value matching none does nothing.
  const intptr_t value = GetSelectedListValue();
  const ServerRow* row = nullptr;
  for (int i = 0; i < serverRows.count; i++)
    if (reinterpret_cast<intptr_t>(serverRows.Get(i)) == value)
      row = static_cast<const ServerRow*>(serverRows.Get(i));
  if (row == nullptr) return;
  ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_LOADING_MEDIA");
  // A new server starts at its root. Depth, page, the counters and the search and jump state are
  // reset before SelectServer's answer reaches OnPage.
  depth = 0;
  page = 0;
  freshEntry = 1;
  criterion = kCriterionNone;
  serverListMode = 0;
  currentDevice = row->device;
  entries = total = previousEntries = focus = 0;
  goingDown = goingUp = searchMenu = searchMode = jumpPending = 0;
  // An inaccessible server's name is not stored, so serverName keeps its previous value.
  if (row->secondIcon == 0) serverName = row->name;
  upnp->SelectServer(this, row->device);
}

void TBrisvalKernelDigitalMedia::OpenSelected() {
  // In the server list, Select works even while a request is open; elsewhere it waits.
  if (upnp->IsBusy() && !serverListMode) return;
  if (serverListMode) {
    ChooseServer();
    return;
  }
  if (searchMenu) {
    StartSearchInput(true);
    return;
  }
  const Item* record = SelectedRecord();
  if (record == nullptr) return;
  freshEntry = 0;
  if (record->IsSearchEntry) {
    ShowSearchMenu();
    return;
  }
  ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_LOADING_MEDIA");
  // depth rises before the answer arrives. OnPage shows the child at the new depth, while
  // OnPlayItem or an error answer lowers it again.
  depth++;
  // Kept as the title of an empty container's message and of the played item.
  openedTitle = record->MediaTitle;
  upnp->OpenEntry(this, static_cast<uint8_t>(record->EntryIndex));
}

void TBrisvalKernelDigitalMedia::ShowSearchMenu() {
  // Takes the volume keys back from the input and leaves result mode (searchMode 0).
  tool->SetVolumeTarget(this, false);
  searchMode = 0;
  layout = kLayoutList;
  ClearList();
  DropOrphanRecords();
  SetListTitle(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_MEDIA_TITLE"));
  // The "all" row is always offered; each other row appears only when OnSearchCaps found that
  // criterion supported. Row values are kRow numbers rather than record addresses, so
  // SelectedRecord finds no record while this menu shows.
  AddListItem(tool->Translate(CriterionKey(kCritAll)), ShowLink::kNoIcon, kRowAll);
  if (canSearchArtist) AddListItem(tool->Translate(CriterionKey(kCritArtist)), ShowLink::kNoIcon, kRowArtist);
  if (canSearchAlbum) AddListItem(tool->Translate(CriterionKey(kCritAlbum)), ShowLink::kNoIcon, kRowAlbum);
  if (canSearchTitle) AddListItem(tool->Translate(CriterionKey(kCritTitle)), ShowLink::kNoIcon, kRowTitle);
  if (canSearchGenre) AddListItem(tool->Translate(CriterionKey(kCritGenre)), ShowLink::kNoIcon, kRowGenre);
  searchMenu = 1;
  criterion = kCriterionNone;
  SendListScreen();
}

void TBrisvalKernelDigitalMedia::StartSearchInput(bool fromMenu) {
  // An empty search text becomes "A"; a previous text is kept for the next search.
  if (searchText.GetLength() == 0) searchText = "A";
  // From the menu, the row value picks the criterion. Otherwise -1 matches no case and the
  // criterion stays as it was, falling to kCritAll only when none was set.
  switch (fromMenu ? GetSelectedListValue() : -1) {
    case kRowAll: criterion = kCritAll; break;
    case kRowArtist: criterion = kCritArtist; break;
    case kRowAlbum: criterion = kCritAlbum; break;
    case kRowTitle: criterion = kCritTitle; break;
    case kRowGenre: criterion = kCritGenre; break;
    default: break;
  }
  if (criterion == kCriterionNone) criterion = kCritAll;
  // The volume keys now come to this screen, and Move turns them into character steps.
  tool->SetVolumeTarget(this, true);
  layout = kLayoutInput;
  SetInputTitle(tool->Translate(CriterionKey(criterion)));
  SetInputSearchText(searchText, kSearchLimit);
  SendScreen();
  // Both flags are cleared last, which makes InInput true from here on.
  searchMode = 0;
  searchMenu = 0;
}

void TBrisvalKernelDigitalMedia::InputSelect() {
  // The editor handles the key first. True means it stayed in the editor and the screen only
  // redraws; false means the text is submitted. When the cursor then shows the delete marker, a
  // timed step is armed kInputRestoreUs (1 s) ahead for HandleFds.
  if (TBrisvalKernelIHMBuilder::InputSelect()) {
    SendScreen();
    if (input.CharAtCursor() == TBrisvalKernelInputEditor::kDeleteMarker)
      inputDeadlineUs = Now() + kInputRestoreUs;
    return;
  }
  if (upnp->IsBusy()) return;
  ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_SEARCHING_MEDIA");
  searchText = GetInputText();
  // Results are shown at depth 1 with searchMode set. OnKeyLeft returns from there to the input,
  // and OnPage titles them with the search text.
  depth = 1;
  searchMode = 1;
  tool->SetVolumeTarget(this, false);
  upnp->Search(this, LinkCriterion(criterion), searchText);
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelDigitalMedia::OnKeyRight(uint8_t, uint8_t) {
  if (InInput()) {
    if (InputCursorRight()) SendScreen();
    return;
  }
  OpenSelected();
}

void TBrisvalKernelDigitalMedia::OnKeySelect(uint8_t, uint8_t) {
  if (InInput()) {
    InputSelect();
    return;
  }
  OpenSelected();
}

void TBrisvalKernelDigitalMedia::OnKeyLeft(uint8_t longPress, uint8_t) {
  if (InInput()) {
    // When the cursor cannot move further left, the search menu is shown again.
    if (InputCursorLeft())
      SendScreen();
    else
      ShowSearchMenu();
    return;
  }
  // A long Left leaves the screen even while a request is open.
  if (longPress) {
    if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
    return;
  }
  if (upnp->IsBusy()) return;
  if (searchMode && depth == 1) {
    // Back from the result to the input, with the same criterion and text.
    searchMenu = 1;
    StartSearchInput(false);
    return;
  }
  // Left from the search menu resets the per-visit state and reloads the listing: page 0 when the
  // menu was opened at the root, otherwise OpenParent with depth set to 0.
  if (searchMenu) {
    const uint8_t wasDepth = depth;
    Enter(0);
    ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_LOADING_MEDIA");
    if (wasDepth == 0) {
      upnp->ListPage(this, 0);
    } else {
      depth = 0;
      upnp->OpenParent(this);
    }
    return;
  }
  // While a loading popup is open, Left waits for the answer.
  if (loading) return;
  // From the server list, Left leaves the screen and reports the button finished.
  if (serverListMode) {
    Leave();
    if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
    return;
  }
  // At a server's root, Left goes back to the server list.
  if (depth == 0) {
    Enter(0);
    Draw();
    return;
  }
  depth--;
  // Counters are reset so that OnPage treats the parent's answer as a fresh listing and not as a
  // scroll.
  page = entries = total = previousEntries = focus = 0;
  goingDown = goingUp = 0;
  ShowLoading("KERNEL_BROWSER_DIGITAL_MEDIA_LOADING_MEDIA");
  upnp->OpenParent(this);
}

void TBrisvalKernelDigitalMedia::OnKeyHome(uint8_t, uint8_t) {
  // Home leaves at once, without checking for an open request.
  if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
}

void TBrisvalKernelDigitalMedia::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  // Preset keys go to the main tool, with this screen as the source.
  tool->OnPresetKey(this, preset, longPress);
}

// ------------------------------------------------------------------ answers

void TBrisvalKernelDigitalMedia::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame,
                                              uint32_t count) {
  // Frames shorter than the header are dropped before frame[1] and frame[2] are read; frame[2] is
  // the command byte.
  if (count < ControlFrame::kHeaderSize) return;
  const uint8_t command = frame[2];
  switch (command) {
    case UPnPLink::BV_IPC_UPNP_TYPE_SERVSRCH_RES: OnServerList(frame, count); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_BROWSE_RES: OnPage(frame, count); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_SEARCHCAPS_RES: OnSearchCaps(frame, count); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_JUMP_RES: OnJump(frame, count); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_PLAY_ITEM_RES: OnPlayItem(frame, count); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_NEW_SERVER_NOTIF:
      // A new-server notice redraws the server list only when it carries kNewServerB and the list
      // is shown at depth 0.
      if ((frame[1] & UPnPLink::kNewServerB) && depth == 0 && serverListMode && shown) {
        Enter(0);
        Draw();
      }
      return;
    default:
      // Any other command goes to the renderer key routing, but only while the screen is shown.
      if (shown) TBrisvalKernelRendererKeys::Route(this, frame, count);
      return;
  }
}

void TBrisvalKernelDigitalMedia::OnServerList(const uint8_t* frame, uint32_t count) {
  // Answers are ignored once the user has left the server list.
  if (!serverListMode) return;
  CloseLoadingPopup();
  const ControlFrameView v = View(frame, count);
  UPnPLink::ServerList servers;
  if (UPnPLink::Status(v) == UPnPLink::BV_IPC_UPNP_STATUS_OK &&
      UPnPLink::DecodeServerList(v, servers)) {
    layout = kLayoutList;
    ClearList();
    DropOrphanRecords();
    SetListTitle(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_MENU"));
    // Row of the device chosen last, so that coming back to the list selects it again.
    intptr_t current = 0;
    for (const auto& s : servers.entries) {
      auto* row = new ServerRow;
      row->device = s.deviceNumber;
      row->name = s.name.c_str();
      row->secondIcon = s.accessible ? 0 : kIconRefused;
      serverRows.Add(row);
      AddListObject(row->name, row->icon, row->secondIcon, reinterpret_cast<intptr_t>(row));
      if (s.deviceNumber == currentDevice) current = reinterpret_cast<intptr_t>(row);
    }
    if (current != 0) SelectListValue(current);
    SendListScreen();
    return;
  }
  // A failed or undecodable answer gives a centred four-line not-found message with only a Left
  // arrow.
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuTitle(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_MENU"));
  SetMenuLayout(4);
  static const char* const kNotFound[] = {"KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_NOT_FOUND_1",
                                          "KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_NOT_FOUND_2",
                                          "KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_NOT_FOUND_3",
                                          "KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_NOT_FOUND_4"};
  for (int r = 0; r < 4; r++)
    AddMenuItem(tool->Translate(kNotFound[r]), static_cast<uint8_t>(r + 1),
                ShowLink::kMenuRowCentred);
  SetMenuButton(kBarLeft, TMAString(), kIconLeftArrow);
  SendScreen();
}

void TBrisvalKernelDigitalMedia::OnPage(const uint8_t* frame, uint32_t count) {
  // Pages arriving while the server list is shown, or after leaving, are dropped.
  if (!shown || serverListMode) return;
  const ControlFrameView v = View(frame, count);
  const uint16_t status = UPnPLink::Status(v);
  UPnPLink::BrowsePage received;
  if (status == UPnPLink::BV_IPC_UPNP_STATUS_OK && UPnPLink::DecodeBrowsePage(v, received)) {
    const uint32_t got = static_cast<uint32_t>(received.entries.size());
    layout = kLayoutList;
    SetListPaged(1);
    wrappedUp = 0;
    bool restoreFocus = false;
    // A fresh listing (opening, going up, a jump) replaces the rows. A jump lands on jumpIndex;
    // otherwise the page's focus is used when it lies within the page.
    if (!goingDown && !goingUp) {
      SetListPaged(0);
      ClearList();
      if (jumpPending) {
        focus = jumpIndex;
      } else {
        // Coming back up, the page names the entry the user went down from.
        focus = received.focus < got ? received.focus : 0;
        restoreFocus = focus != 0;
      }
    } else if (goingDown) {
      // Going down, a page 0 answer rebuilds the list rather than scrolling it.
      if (received.page == 0)
        ClearList();
      else
        ScrollPagedListDown();
      focus = 0;
    } else {
      // Going up from page 0 rebuilds the list and, through wrappedUp, selects its last row.
      // Otherwise the rows scroll up; either way focus goes to the page's last entry.
      if (page == 0) {
        ClearList();
        wrappedUp = 1;
      } else {
        ScrollPagedListUp();
      }
      focus = got > 0 ? got - 1 : 0;
    }
    // Frees the records of rows that the clear or the scroll removed.
    DropOrphanRecords();
    const bool downward = goingDown != 0;
    page = received.page;
    total = received.total;
    // Counter position of the first row; entries still holds the previous page's count here. With
    // 10-row pages, going down from page 2 to a last page of 4 gives 3*10 = 30. Going up from that
    // last page (entries 4, got 10) to page 2 gives 2*10 = 20.
    const uint32_t position =
        (entries == 0 || entries == got || wrappedUp || downward) ? page * entries : page * got;
    SetListCounter(static_cast<int>(position), static_cast<int>(total));
    previousEntries = entries;
    entries = got;

    TMAString title;
    // Search results are titled with the search text, the root with the server's name, and deeper
    // levels with the container title from the page.
    if (searchMode && depth == 1)
      title.Format(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_RESULT_TITLE"), searchText);
    else if (depth == 0)
      title = serverName;
    else
      title = received.title.c_str();
    SetListTitle(title);

    intptr_t last = 0, jumpTo = 0, focusTo = 0;
    for (const auto& e : received.entries) {
      auto* record = new Item;
      record->EntryIndex = e.index;
      record->MediaTitle = e.title.c_str();
      record->EntryPage = static_cast<uint8_t>(page);
      records.Add(record);
      // Icon by entry kind: container, playlist container, or an item for any other kind.
      const uint8_t icon = e.kind == UPnPLink::kEntryContainer           ? kIconContainer
                           : e.kind == UPnPLink::kEntryPlaylistContainer ? kIconPlaylist
                                                                         : kIconItem;
      AddListObject(record->MediaTitle, icon, 0, reinterpret_cast<intptr_t>(record));
      last = reinterpret_cast<intptr_t>(record);
      // Addresses of the row to select after a jump, and of the row named by the page's focus.
      if (jumpPending && e.index == jumpIndex) jumpTo = last;
      if (restoreFocus && e.index == focus) focusTo = last;
    }
    // Rows the model did not take (a paged scroll places only what fits).
    DropOrphanRecords();
    if (wrappedUp && last != 0) SelectListValue(last);
    goingDown = goingUp = 0;
    if (jumpPending) {
      if (jumpTo != 0) SelectListValue(jumpTo);
      jumpPending = 0;
    } else if (focusTo != 0) {
      SelectListValue(focusTo);
    }
    CloseLoadingPopup();
    // At the root the Search row is still to come: OnSearchCaps adds it and sends the screen.
    if (depth == 0)
      upnp->RequestSearchCapabilities(this);
    else
      SendListScreen();
    return;
  }
  goingDown = goingUp = 0;
  // An empty container or search gives a one-line message menu, titled with the search text or
  // with openedTitle.
  if (status == UPnPLink::BV_IPC_UPNP_STATUS_EMPTY) {
    ClearList();
    DropOrphanRecords();
    layout = kLayoutMenu;
    ClearMenu();
    SetMenuLayout(1);
    const bool searchResult = searchMode && depth == 1;
    if (searchResult) {
      TMAString title;
      title.Format(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_RESULT_TITLE"), searchText);
      SetMenuTitle(title);
    } else {
      SetMenuTitle(openedTitle);
    }
    AddMenuItem(tool->Translate(searchResult ? "KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_NO_RESULT"
                                             : "KERNEL_BROWSER_DIGITAL_MEDIA_NO_CONTENT"),
                1, ShowLink::kMenuRowCentred);
    SetMenuButton(kBarLeft, TMAString(), kIconLeftArrow);
    SendScreen();
  } else if (status == UPnPLink::BV_IPC_UPNP_STATUS_BAD_REQUEST ||
             status == UPnPLink::BV_IPC_UPNP_STATUS_ACCESS_REFUSED ||
             status == UPnPLink::BV_IPC_UPNP_STATUS_BROWSE_ERROR) {
    // The failed open is undone. Back at the root, the server itself refused, and serverListMode
    // is set again.
    if (depth > 0) depth--;
    if (depth == 0) {
      serverListMode = 1;
      ShowError("KERNEL_BROWSER_DIGITAL_MEDIA_PROTECTED_SERVER");
    } else {
      ShowError("KERNEL_BROWSER_DIGITAL_MEDIA_PROTECTED_CONTENT");
    }
  }
  // Every failure path ends by closing the loading popup.
  CloseLoadingPopup();
}

void TBrisvalKernelDigitalMedia::OnSearchCaps(const uint8_t* frame, uint32_t count) {
  if (!shown || serverListMode) return;
  CloseLoadingPopup();
  const ControlFrameView v = View(frame, count);
  UPnPLink::Capabilities caps;
  if (UPnPLink::Status(v) == UPnPLink::BV_IPC_UPNP_STATUS_OK &&
      UPnPLink::DecodeCapabilities(v, UPnPLink::kSearchCapsSize, caps)) {
    // Flag order in the answer: title, artist, album, genre.
    canSearchTitle = caps.flags[0] ? 1 : 0;
    canSearchArtist = caps.flags[1] ? 1 : 0;
    canSearchAlbum = caps.flags[2] ? 1 : 0;
    canSearchGenre = caps.flags[3] ? 1 : 0;
    // Inserting the Search row at index 0 must not move the selection, so the selected value is
    // restored afterwards.
    const intptr_t selected = GetSelectedListValue();
    auto* record = new Item;
    record->IsSearchEntry = 1;
    record->MediaTitle = tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_SEARCH_MEDIA_TITLE");
    records.Add(record);
    InsertListObject(record->MediaTitle, kIconSearch, reinterpret_cast<intptr_t>(record), 0);
    if (selected != 0) SelectListValue(selected);
    // The total counts the Search row as one more entry.
    SetListCounter(static_cast<int>(page * entries), static_cast<int>(total + 1));
  } else {
    // Without capabilities, the listing is sent without a Search row.
    canSearchTitle = canSearchArtist = canSearchAlbum = canSearchGenre = 0;
  }
  SendListScreen();
}

void TBrisvalKernelDigitalMedia::OnJump(const uint8_t* frame, uint32_t count) {
  if (!shown || serverListMode) return;
  const ControlFrameView v = View(frame, count);
  UPnPLink::JumpResult result;
  if (UPnPLink::Status(v) == UPnPLink::BV_IPC_UPNP_STATUS_OK &&
      UPnPLink::DecodeJumpResult(v, result) && result.page <= kMaxRequestPage) {
    // OnPage then rebuilds the list and selects the entry with this index.
    jumpIndex = result.index;
    goingDown = goingUp = 0;
    jumpPending = 1;
    upnp->ListPage(this, static_cast<uint8_t>(result.page));
    return;
  }
  // A page the one-byte request cannot name is not asked for under another
  // number: the jump ends where it started, as a failed jump does.
  jumpPending = 0;
  CloseLoadingPopup();
}

void TBrisvalKernelDigitalMedia::OnPlayItem(const uint8_t* frame, uint32_t count) {
  if (!shown) return;
  CloseLoadingPopup();
  // OpenSelected raised depth for this entry; an item opens no level, so depth is lowered again
  // whatever the answer.
  if (depth > 0) depth--;
  const ControlFrameView v = View(frame, count);
  const uint16_t status = UPnPLink::Status(v);
  UPnPLink::PlayItem played;
  if (status == UPnPLink::BV_IPC_UPNP_STATUS_OK && UPnPLink::DecodePlayItem(v, played)) {
    // The record lives only for the duration of the OnItemSelected call.
    Item item;
    item.Kind = Item::kKindMediaItem;
    item.Url = played.url.c_str();
    item.MediaTitle = openedTitle;
    item.Artist = played.tags.artist.c_str();
    item.Album = played.tags.album.c_str();
    item.Date = played.tags.date.c_str();
    if (browserListener != nullptr) browserListener->OnItemSelected(this, &item);
  } else if ((status >> 8) == (UPnPLink::BV_IPC_UPNP_STATUS_EMPTY >> 8)) {
    ShowError("KERNEL_BROWSER_DIGITAL_MEDIA_UNKNOWN_MEDIA_TYPE");
  } else {
    ShowError("KERNEL_BROWSER_DIGITAL_MEDIA_UNAVAILABLE_MEDIA");
  }
}
