#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

class PlatformClock;
class TBrisvalKernelButton;
class TBrisvalKernelCache;
class TBrisvalKernelCacheListener;
class TBrisvalKernelMainTool;
class TBrisvalKernelPlayback;
class TBVXMLParser;

// The radio service's transaction screens, for any screen that asks the
// cache for them (the radio menus, the favourites, the play screen): a
// titled screen of text lines or a picture, an optional stream played at
// once, buttons that bind keys (consuming them, or asking the cache for the
// next screen), and an optional reload that asks for the next screen after
// a time. While a transaction is shown the key filter is on and every key is
// first offered to FilterTransactionKey.
//
// A screen that shows them derives from this class and names itself as the
// screen that draws and as the listener of the requests. The answer to a
// request is the screen's like any cache answer (a transaction, an asset to
// play, an error).
//
// The text lines' rows depend on the screen that shows them: the source
// screens (radio menus, favourites) lay out as many rows as the last line
// with text; the play screen always lays out four, line n in row n.
//
// The reload is measured on the monotonic clock, so setting the wall clock
// neither fires nor holds it.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelTransaction {
 public:
  // How the text lines become rows.
  enum class Rows {
    kUpToLastText,  // rows 1 to the last line with text (0 to 4)
    kAllFour,       // always four rows
  };

  // screen draws the transaction; listener takes the answers of the
  // requests; play (may be null) plays a transaction's stream.
  TBrisvalKernelTransaction(TBrisvalKernelButton* screen, TBrisvalKernelCacheListener* listener,
                            TBrisvalKernelCache* cache, TBrisvalKernelPlayback* play,
                            TBrisvalKernelMainTool* tool, PlatformClock* clock,
                            Rows rows = Rows::kUpToLastText);
  virtual ~TBrisvalKernelTransaction() = default;

  // Device key code of a transaction Button value; 0 for none.
  static uint16_t TransactionKeyCode(uint8_t button);
  // Whether a transaction Button of that Mode takes a key event of kind.
  static bool TransactionModeAccepts(uint8_t mode, uint16_t kind);

  // Shows the transaction of a parsed answer (text: the answer itself).
  // False when it does not parse: nothing is shown and the key filter stays
  // as it was.
  bool ShowTransaction(TBVXMLParser& parser, const char* text);
  // Ends the screen: the key filter goes off.
  void EndTransaction();
  // The key filter while a transaction is shown: true when a button took
  // the key. Home and Left are never taken: they always lead out. A request button ends the screen and asks for the next one;
  // the request's id is put in request.
  bool FilterTransactionKey(uint16_t code, uint16_t kind, uint8_t& request);
  // The reload, on every loop pass: when it is due the screen ends and the
  // next one is asked for; true with the request's id in request.
  bool ReloadTransaction(uint8_t& request);

  // The transaction shown, if any.
  uint8_t transactionShown = 0;
  TMAString transactionDocument;
  int transactionID = 0;
  int transactionMenuID = 0;
  uint8_t reload = 0;
  TMAString reloadText;
  int64_t shownAtUs = 0;  // monotonic
  int reloadTime = 0;     // ms

 private:
  uint8_t RequestNext(const TMAString& extra);

  TBrisvalKernelButton* transactionScreen;
  TBrisvalKernelCacheListener* transactionListener;
  TBrisvalKernelCache* transactionCache;
  TBrisvalKernelPlayback* transactionPlay;
  TBrisvalKernelMainTool* transactionTool;
  PlatformClock* transactionClock;
  Rows transactionRows;
};
