/*
 * Shows the user's favourites in three states: the list, one favourite's detail lines, and an
 * action list (buy when for sale, delete, delete all). Draw asks the cache for the list, and
 * OnCacheAnswer routes each answer by state to OnListAnswer or OnActionAnswer. Only the id held in
 * request is accepted, and Ask replaces and cancels the one before it. The favourites document
 * that read last is kept, and ShowDetails and ChosenStatus read it again through ForEachFavourite.
 * Right or Select moves the state forward through Choose, and Left moves it back. A timed result
 * popup ends the screen when it closes, through AfterLeave.
 */
#include "kernel/browse/TBrisvalKernelFavourite.h"

#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLFavouritesParser.h"
#include "framework/service/TBVXMLParser.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "kernel/browse/TBrisvalKernelRadio.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"

namespace {

// Row icon for a favourite whose status equals kStatusForSale; the next icon is used for every
// other status.
constexpr uint8_t kIconForSale = 0x34;
constexpr uint8_t kIconFavourite = 0x16;
// Status value compared in OnListAnswer to pick the row icon, and in ShowActions to offer the buy
// row.
constexpr int kStatusForSale = 1;
// Values of the action list's rows.
constexpr int kRowDelete = 0;
// These are the list values of the action rows, so in the actions state GetSelectedListValue
// returns 0 to 2 as a row and not as a favourite id.
constexpr int kRowDeleteAll = 1;
constexpr int kRowBuy = 2;

// One favourite as the document gives it.
struct Favourite {
  // Matched against chosenFavourite; Choose takes a selected value of 0 as no choice.
  int id = 0;
  TMAString title;
  int status = 0;
  bool canContinue = false;
  int menuID = 0;
  int listenStart = 0;
  // Shown as the detail menu's rows 1 to kTextLineCount, in order.
  TMAString lines[TBVXMLObjectParser::kTextLineCount];
};

// Calls visit for each favourite of a favourites document in order; false
// when the document is not a favourites list that reads.
template <typename Visit>
bool ForEachFavourite(TBVXMLParser& parser, const TMAString& document, Visit visit) {
  // Every call parses the document from scratch, so callers pass a fresh parser each time.
  if (!parser.Parse(document) || parser.GetContentType() != TBVXMLObjectParser::kFavourites)
    return false;
  TBVXMLFavouritesParser* list = parser.GetFavouritesParser();
  if (list == nullptr || !list->Parse()) return false;
  // Item 0 is read with FirstFavourite and the rest with NextFavourite, which advance the list
  // parser's cursor. An item that fails to read is skipped and the loop goes on, so visit may run
  // fewer than count times.
  for (int i = 0; i < list->count; i++) {
    Favourite f;
    const bool read = i == 0 ? list->FirstFavourite(&f.id, f.title, &f.status, &f.canContinue,
                                                    &f.menuID, &f.listenStart, f.lines)
                             : list->NextFavourite(&f.id, f.title, &f.status, &f.canContinue,
                                                   &f.menuID, &f.listenStart, f.lines);
    if (read) visit(f);
  }
  // An empty list still returns true, so zero favourites counts as a document that read.
  return true;
}

}  // namespace

// upnp is stored but never used in this file; the transaction base receives this object in two
// roles, along with the cache, play screen and clock.
TBrisvalKernelFavourite::TBrisvalKernelFavourite(TMAEntClient* display,
                                                 TBrisvalKernelCache* cacheClient,
                                                 TBrisvalKernelPlay* playScreen,
                                                 TBrisvalKernelUPnP* upnpClient,
                                                 TBrisvalKernelMainTool* tool, PlatformClock* clock)
    : TBrisvalKernelButton(display, tool),
      TBrisvalKernelTransaction(this, this, cacheClient, playScreen, tool, clock),
      cache(cacheClient),
      play(playScreen),
      upnp(upnpClient) {}

// Cancels any outstanding cache request, so none is left pending for this object.
TBrisvalKernelFavourite::~TBrisvalKernelFavourite() { CancelRequest(); }

void TBrisvalKernelFavourite::AddBrowserEntry(TMAList* entries) {
  entries->Insert(TBrisvalKernelBrowserEntry::New(
                      this, tool->Translate("KERNEL_BROWSER_FAVOURITE_TITLE"), kEntryIcon),
                  kEntryIndex);
  // Tells the browser listener the entries are ready, but only after the entry has been inserted
  // at kEntryIndex.
  if (browserListener != nullptr) browserListener->OnEntriesReady(this);
}

// ------------------------------------------------------------------ requests

void TBrisvalKernelFavourite::CancelRequest() {
  // request is cleared even when cache is null or nothing was outstanding.
  if (request != 0 && cache != nullptr) cache->CancelRequest(request);
  request = 0;
}

void TBrisvalKernelFavourite::Ask(uint8_t id) {
  // Only the newest request's answer counts; the one it replaces is
  // cancelled, so that its late answer is not taken for the new one's.
  CancelRequest();
  request = id;
}

// ------------------------------------------------------------------ screen slots

void TBrisvalKernelFavourite::Enter(intptr_t) {
  // Starts each visit clean: no document and no chosen favourite, so the first list answer selects
  // nothing.
  shown = 0;
  popup.Forget();
  favouritesDocument = "";
  chosenFavourite = 0;
}

// Also reached from Left in the details state, so the list is requested again with chosenFavourite
// kept, and OnListAnswer selects that favourite again.
void TBrisvalKernelFavourite::Draw() {
  shown = 1;
  state = kStateList;
  action = kActionNone;
  popup.Show("KERNEL_BROWSER_FAVOURITE_SEARCH");
  if (cache != nullptr) Ask(cache->RequestFavourites(this));
}

void TBrisvalKernelFavourite::Leave() {
  // Setting shown to 0 at the end makes OnCacheAnswer drop late answers and makes AfterLeave do
  // nothing.
  popup.Close();
  CancelRequest();
  transactionShown = 0;
  tool->EnableKeyFilter(this, false);
  shown = 0;
}

void TBrisvalKernelFavourite::AfterLeave() {
  // A result popup has closed: the screen ends. One that closes after the
  // screen was left has nothing to end.
  if (!shown) return;
  if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
}

void TBrisvalKernelFavourite::HandleFds(fd_set&) {
  uint8_t next = 0;
  // The transaction base may start a reload; its id becomes the one request awaited.
  if (ReloadTransaction(next)) Ask(next);
}

bool TBrisvalKernelFavourite::FilterKey(uint16_t code, uint16_t kind) {
  uint8_t next = 0;
  // A key the transaction base does not take goes on to the normal key handlers. A key it takes
  // may carry a new request id, and a nonzero id is then awaited.
  if (!FilterTransactionKey(code, kind, next)) return false;
  if (next != 0) Ask(next);
  return true;
}

// ------------------------------------------------------------------ answers

TMAString TBrisvalKernelFavourite::ErrorOf(TBVXMLParser& parser) {
  // Falls back to the generic error text when the answer has no authentication part or that part
  // does not parse.
  if (parser.authentication == nullptr || !parser.authentication->Parse())
    return tool->Translate("KERNEL_BROWSER_FAVOURITE_ERROR");
  return TBrisvalKernelRadio::ErrorText(tool, *parser.authentication);
}

void TBrisvalKernelFavourite::ShowResult(ShowLink::PopupIcon icon, const TMAString& text) {
  // Marks the popup open, then passes this as the popup's listener, so closing the timed popup
  // calls AfterLeave and ends the screen.
  popup.MarkOpen();
  tool->ShowPopup(this, icon, TBrisvalKernelMainTool::kPopupTimed, text);
}

void TBrisvalKernelFavourite::OnCacheAnswer(TBrisvalKernelCache*, const char* text, uint16_t,
                                            uint8_t requestId) {
  // Only the answer to the request outstanding counts.
  if (request == 0 || requestId != request) return;
  // Cleared before the shown check, so an accepted answer never stays awaited.
  request = 0;
  popup.Close();
  if (!shown) return;
  TBVXMLParser parser;
  if (!parser.Parse(TMAString(text))) {
    // A reply that does not parse in the details state is dropped without a popup.
    if (state == kStateList || state == kStateActions)
      ShowResult(ShowLink::PopupIcon::kError, tool->Translate("KERNEL_BROWSER_FAVOURITE_ERROR"));
    return;
  }
  // A transaction document goes to ShowTransaction. The state handlers then ignore it, because it
  // is neither type 0, authentication, nor favourites.
  if (parser.GetContentType() == TBVXMLObjectParser::kTransaction) ShowTransaction(parser, text);
  if (state == kStateList)
    OnListAnswer(parser, text);
  else if (state == kStateActions)
    OnActionAnswer(parser);
}

void TBrisvalKernelFavourite::OnListAnswer(TBVXMLParser& parser, const char* text) {
  const int type = parser.GetContentType();
  // Type 0 means the reply carried no usable content.
  if (type == 0 || type == TBVXMLObjectParser::kAuthentication) {
    ShowResult(ShowLink::PopupIcon::kError, ErrorOf(parser));
    return;
  }
  if (type != TBVXMLObjectParser::kFavourites) return;
  const TMAString document(text);
  // A separate parser reads the document again, so the rows come from the same text that is stored
  // in favouritesDocument.
  TBVXMLParser reader;
  int count = 0;
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_BROWSER_FAVOURITE_TITLE"));
  const bool read = ForEachFavourite(reader, document, [&](const Favourite& f) {
    AddListItem(f.title, f.status == kStatusForSale ? kIconForSale : kIconFavourite, f.id);
    count++;
  });
  // If the document does not read as a favourites list, the rows already added are cleared before
  // the error is shown.
  if (!read) {
    ClearList();
    ShowResult(ShowLink::PopupIcon::kError, tool->Translate("KERNEL_BROWSER_FAVOURITE_ERROR"));
    return;
  }
  // After coming back from details, selects the row with the same favourite id.
  if (chosenFavourite != 0) SelectListValue(chosenFavourite);
  // Stored only once it has read, so details and actions always match the list on screen.
  favouritesDocument = document;
  // A right arrow is drawn only when there is at least one row to enter.
  SetListButtons(count > 0);
}

void TBrisvalKernelFavourite::OnActionAnswer(TBVXMLParser& parser) {
  const int type = parser.GetContentType();
  if (type == 0 || type == TBVXMLObjectParser::kAuthentication) {
    ShowResult(ShowLink::PopupIcon::kError, ErrorOf(parser));
  } else if (type == TBVXMLObjectParser::kFavourites) {
    // The success text follows the action awaited; for example, kActionBuy gives SUCCESS_BUY, and
    // kActionNone gives the generic text.
    const char* key = action == kActionDelete      ? "KERNEL_BROWSER_FAVOURITE_SUCCESS_DELETE"
                      : action == kActionDeleteAll ? "KERNEL_BROWSER_FAVOURITE_SUCCESS_DELETEALL"
                      : action == kActionBuy       ? "KERNEL_BROWSER_FAVOURITE_SUCCESS_BUY"
                                                   : "KERNEL_BROWSER_FAVOURITE_SUCCESS";
    ShowResult(ShowLink::PopupIcon::kDone, tool->Translate(key));
  }
}

// ------------------------------------------------------------------ drawing

void TBrisvalKernelFavourite::SetListButtons(bool nonEmpty) {
  SetListButton(kBarLeft, TMAString(), kIconLeftArrow);
  // The right arrow is shown only when nonEmpty is true.
  SetListButton(kBarRight, TMAString(), nonEmpty ? kIconRightArrow : ShowLink::kNoIcon);
  SendScreen();
}

void TBrisvalKernelFavourite::ShowDetails() {
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuTitle(tool->Translate("KERNEL_BROWSER_FAVOURITE_TITLE"));
  TBVXMLParser reader;
  // Only the favourite with the chosen id adds its lines. If the chosen id is missing, the menu
  // shows the title and arrows only.
  ForEachFavourite(reader, favouritesDocument, [&](const Favourite& f) {
    if (f.id != chosenFavourite) return;
    SetMenuLayout(TBVXMLObjectParser::kTextLineCount);
    // Rows are numbered from 1; with kTextLineCount of 3, for example, lines[0..2] become rows 1
    // to 3.
    for (int row = 1; row <= TBVXMLObjectParser::kTextLineCount; row++)
      AddMenuItem(f.lines[row - 1], static_cast<uint8_t>(row),
                  ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  });
  SetMenuButton(kBarLeft, TMAString(), kIconLeftArrow);
  SetMenuButton(kBarRight, TMAString(), kIconRightArrow);
  SendScreen();
}

int TBrisvalKernelFavourite::ChosenStatus() {
  // Stays -1 when the document does not read or holds no favourite with the chosen id.
  int status = -1;
  TBVXMLParser reader;
  ForEachFavourite(reader, favouritesDocument, [&](const Favourite& f) {
    if (f.id == chosenFavourite) status = f.status;
  });
  return status;
}

void TBrisvalKernelFavourite::ShowActions() {
  // action is reset only when no answer is awaited, so an action still in flight keeps RunAction
  // blocked.
  if (request == 0) action = kActionNone;
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_BROWSER_FAVOURITE_TITLE"));
  // The buy row is added only for a favourite that is for sale. Delete and delete all are always
  // listed, so the right arrow is forced on.
  if (ChosenStatus() == kStatusForSale)
    AddListItem(tool->Translate("KERNEL_BROWSER_FAVOURITE_BUY"), ShowLink::kNoIcon, kRowBuy);
  AddListItem(tool->Translate("KERNEL_BROWSER_FAVOURITE_DELETE"), ShowLink::kNoIcon, kRowDelete);
  AddListItem(tool->Translate("KERNEL_BROWSER_FAVOURITE_DELETE_ALL"), ShowLink::kNoIcon, kRowDeleteAll);
  SetListButtons(true);
}

void TBrisvalKernelFavourite::RunAction() {
  // Once per choice: not again while its answer, or a transaction it
  // brought, is awaited.
  if (action != kActionNone || request != 0 || transactionShown || cache == nullptr) return;
  // Any value that is not an action row matches no case and sends nothing.
  switch (GetSelectedListValue()) {
    case kRowDelete:
      action = kActionDelete;
      popup.Show("KERNEL_BROWSER_FAVOURITE_WORKING_DELETE");
      // The favourite id goes to the cache as an unsigned value.
      Ask(cache->DelFavourite(this, static_cast<uint32_t>(chosenFavourite)));
      break;
    case kRowDeleteAll:
      action = kActionDeleteAll;
      popup.Show("KERNEL_BROWSER_FAVOURITE_WORKING_DELETE");
      Ask(cache->DelAllFavourites(this));
      break;
    case kRowBuy:
      action = kActionBuy;
      popup.Show("KERNEL_BROWSER_FAVOURITE_WORKING_BUY");
      Ask(cache->BuyFavourite(this, static_cast<uint32_t>(chosenFavourite)));
      break;
    default: break;
  }
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelFavourite::Choose() {
  // Moves through list, details and actions in turn; in the actions state, choosing runs the
  // selected action.
  switch (state) {
    case kStateList:
      chosenFavourite = static_cast<int>(GetSelectedListValue());
      // A selected value of 0 means no row is chosen (the list is empty, for example), so the
      // state stays on the list.
      if (chosenFavourite != 0) {
        state = kStateDetails;
        ShowDetails();
      }
      break;
    case kStateDetails:
      state = kStateActions;
      ShowActions();
      break;
    default: RunAction(); break;
  }
}

void TBrisvalKernelFavourite::OnKeyRight(uint8_t, uint8_t) { Choose(); }
void TBrisvalKernelFavourite::OnKeySelect(uint8_t, uint8_t) { Choose(); }

void TBrisvalKernelFavourite::OnKeyUp(uint8_t, uint8_t) {
  // The details state shows a menu, not a list, so Up and Down are ignored there.
  if (state == kStateDetails) return;
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelFavourite::OnKeyDown(uint8_t, uint8_t) {
  if (state == kStateDetails) return;
  SelectNextListItem();
  SendScreen();
}

void TBrisvalKernelFavourite::OnKeyLeft(uint8_t longPress, uint8_t) {
  // A long press hands control to the next button, whatever the state.
  if (longPress) {
    if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
    return;
  }
  switch (state) {
    case kStateList:
      if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
      break;
    case kStateDetails:
      state = kStateList;
      // Returns to the list by requesting it again, because Draw resets the state and shows the
      // search popup.
      Draw();
      break;
    default:
      // An action whose answer is still awaited is given up.
      if (action != kActionNone && request != 0) {
        popup.Close();
        CancelRequest();
      }
      // Both the actions state and a cancelled action return to the details of the same favourite.
      state = kStateDetails;
      ShowDetails();
      break;
  }
}

void TBrisvalKernelFavourite::OnKeyHome(uint8_t, uint8_t) {
  // Home always hands control to the next button.
  if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
}

void TBrisvalKernelFavourite::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  tool->OnPresetKey(this, preset, longPress);
}

void TBrisvalKernelFavourite::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame,
                                           uint32_t count) {
  TBrisvalKernelRendererKeys::Print("TBrisvalKernelFavourite", frame, count);
  // Every frame is printed, but keys are routed only while the screen is shown.
  if (shown) TBrisvalKernelRendererKeys::Route(this, frame, count);
}
