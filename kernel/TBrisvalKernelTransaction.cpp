/*
 * Shows a service's transaction document as a menu on the screen, binds the document's buttons to
 * keys and reloads it after its reload time. ShowTransaction parses, draws and records the
 * document's ids and reload data; FilterTransactionKey and ReloadTransaction act only while it is
 * shown, and RequestNext ends the transaction before asking the cache for the next document. The
 * text is stored because each key parses it again.
 */
#include "kernel/TBrisvalKernelTransaction.h"

#include "framework/service/TBVXMLButtonsParser.h"
#include "framework/service/TBVXMLObjectParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlayback.h"
#include "platform/PlatformClock.h"

namespace {

using Tool = TBrisvalKernelMainTool;

}  // namespace

TBrisvalKernelTransaction::TBrisvalKernelTransaction(
    TBrisvalKernelButton* screen, TBrisvalKernelCacheListener* listener, TBrisvalKernelCache* cache,
    TBrisvalKernelPlayback* play, TBrisvalKernelMainTool* tool, PlatformClock* clock, Rows rows)
    : transactionScreen(screen),
      transactionListener(listener),
      transactionCache(cache),
      transactionPlay(play),
      transactionTool(tool),
      transactionClock(clock),
      transactionRows(rows) {}

uint16_t TBrisvalKernelTransaction::TransactionKeyCode(uint8_t button) {
  // Button 0 is Home, buttons 1..8 the preset keys, then Fav, Up, Down,
  // Left, Right, Select.
  static constexpr uint16_t kAfterPresets[6] = {Tool::kKeyFav,  Tool::kKeyUp,    Tool::kKeyDown,
                                                Tool::kKeyLeft, Tool::kKeyRight, Tool::kKeySelect};
  if (button == 0) return Tool::kKeyHome;
  if (button <= 8) return static_cast<uint16_t>(Tool::kKeyPreset1 + button - 1);
  // Buttons 9..14 map to Fav through Select; button 15 and above return 0.
  return button < 15 ? kAfterPresets[button - 9] : 0;
}

bool TBrisvalKernelTransaction::TransactionModeAccepts(uint8_t mode, uint16_t kind) {
  switch (mode) {
    // Mode 1 accepts kKind1 and kKind8, mode 2 only kKindLong, mode 3 all three; any other mode no
    // key.
    case 1: return kind == Tool::kKind1 || kind == Tool::kKind8;
    case 2: return kind == Tool::kKindLong;
    case 3: return kind == Tool::kKind1 || kind == Tool::kKindLong || kind == Tool::kKind8;
    default: return false;
  }
}

bool TBrisvalKernelTransaction::ShowTransaction(TBVXMLParser& parser, const char* text) {
  TBVXMLTransactionParser* t = parser.GetTransactionParser();
  if (t == nullptr || !t->Parse()) return false;
  TBrisvalKernelButton& screen = *transactionScreen;
  // The text is kept for FilterTransactionKey, which parses it again on each key.
  transactionDocument = text;
  transactionTool->EnableKeyFilter(&screen, true);
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutMenu;
  screen.ClearMenu();
  screen.SetMenuTitle(t->title);
  if (t->hasImage) screen.SetMenuDocument(transactionDocument);
  if (t->hasAudioStream && transactionPlay != nullptr)
    transactionPlay->SendStreamDocument(transactionDocument);
  if (t->hasTextLines) {
    int n = 0;
    if (transactionRows == Rows::kAllFour) {
      n = TBVXMLObjectParser::kTextLineCount;
    } else {
      for (int p = 1; p <= TBVXMLObjectParser::kTextLineCount; p++)
        if (t->textLines[p - 1].GetLength() > 0) n = p;
    }
    screen.SetMenuLayout(static_cast<uint8_t>(n));
    for (int p = 1; p <= n; p++)
      screen.AddMenuItem(t->textLines[p - 1], static_cast<uint8_t>(p),
                         ShowLink::kMenuRowCentred | ShowLink::kMenuRowScrolls);
  }
  // The centre bar button is set empty.
  screen.SetMenuButton(TBrisvalKernelIHMBuilder::kBarCentre, TMAString(), ShowLink::kNoIcon);
  screen.SendScreen();
  transactionShown = 1;
  transactionID = t->transactionID;
  transactionMenuID = t->menuID;
  reload = t->hasReload ? 1 : 0;
  reloadText = t->reloadExtraData;
  reloadTime = t->reloadTime;
  // The show time starts the reload countdown ReloadTransaction measures.
  shownAtUs = transactionClock->MonotonicUs();
  return true;
}

void TBrisvalKernelTransaction::EndTransaction() {
  transactionTool->EnableKeyFilter(transactionScreen, false);
  transactionShown = 0;
}

uint8_t TBrisvalKernelTransaction::RequestNext(const TMAString& extra) {
  // The transaction ends even when there is no cache and 0 is returned.
  EndTransaction();
  if (transactionCache == nullptr) return 0;
  return transactionCache->RequestTransaction(transactionListener,
                                              static_cast<uint32_t>(transactionID),
                                              static_cast<uint32_t>(transactionMenuID), extra);
}

bool TBrisvalKernelTransaction::FilterTransactionKey(uint16_t code, uint16_t kind,
                                                     uint8_t& request) {
  if (!transactionShown) return false;
  // A service document may bind keys, but never the way out: Home and Left
  // keep their own meaning whatever the buttons say.
  if (code == Tool::kKeyHome || code == Tool::kKeyLeft) return false;
  TBVXMLParser parser;
  if (!parser.Parse(transactionDocument) ||
      parser.GetContentType() != TBVXMLObjectParser::kTransaction)
    return false;
  TBVXMLTransactionParser* t = parser.GetTransactionParser();
  // A document without buttons lets every key through.
  if (!t->Parse() || !t->hasButtons || t->buttons == nullptr) return false;
  TBVXMLButtonsParser* buttons = t->buttons;
  uint8_t type = 0, button = 0, mode = 0;
  TMAString extra;
  for (int i = 0; i < buttons->count; i++) {
    if (!(i == 0 ? buttons->FirstButton(&type, &button, &mode, extra)
                 : buttons->NextButton(&type, &button, &mode, extra)))
      continue;
    // The first button matching both mode and key wins; buttons that fail to read are skipped.
    if (!TransactionModeAccepts(mode, kind) || TransactionKeyCode(button) != code) continue;
    // Only a request button asks for the next document, yet any matched button swallows the key.
    if (type == TBVXMLButtonsParser::kTypeRequest) request = RequestNext(extra);
    return true;
  }
  return false;
}

bool TBrisvalKernelTransaction::ReloadTransaction(uint8_t& request) {
  if (!transactionShown || !reload) return false;
  // Measured on the monotonic clock in 64 bits: a clock set by the service
  // or a long-shown screen does not fire or stall the reload.
  const int64_t elapsed = transactionClock->MonotonicUs() - shownAtUs;
  // The reload time is in milliseconds: 5000 waits until more than 5,000,000 µs have passed, and
  // the wake-up is asked for 1 µs after that point.
  if (elapsed <= int64_t(reloadTime) * 1000) {
    transactionTool->WakeAt(shownAtUs + int64_t(reloadTime) * 1000 + 1);
    return false;
  }
  // The reload asks for the next document with the reload's extra data, ending this one.
  request = RequestNext(reloadText);
  return true;
}
