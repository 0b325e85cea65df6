#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "kernel/TBrisvalKernelTransaction.h"
#include "kernel/TBrisvalKernelWaitPopup.h"

class TBrisvalKernelBrowserListener;
class TBrisvalKernelButtonListener;
class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;
class PlatformClock;
class TBVXMLParser;

// The user's radio-service favourites, from the menu cache: the list, one
// favourite's details, and its actions (buy when offered, delete, delete
// all) with their wait and result popups. A result or an error ends the
// screen (back to the browser). A transaction answer (a purchase's
// screens) is shown as the radio menus show it.
//
// One cache request is outstanding at a time and only its answer is taken
// (matched by id); a request that is replaced, and the one outstanding when
// the screen is left, is cancelled. An action goes out once per choice:
// keys cannot send it again while its answer, or a transaction it brought,
// is awaited.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelFavourite : public TBrisvalKernelButton,
                                public TBrisvalKernelCacheListener,
                                public TBrisvalKernelUPnPListener,
                                public TBrisvalKernelTransaction {
 public:
  static constexpr int kEntryIndex = 4;
  static constexpr uint8_t kEntryIcon = 0x16;
  // States.
  static constexpr int kStateList = 0;
  static constexpr int kStateDetails = 1;
  static constexpr int kStateActions = 2;
  // Actions awaited.
  static constexpr int kActionNone = 0;
  static constexpr int kActionDelete = 1;
  static constexpr int kActionDeleteAll = 2;
  static constexpr int kActionBuy = 3;

  // upnp is kept, not used. clock: the transaction reload's.
  TBrisvalKernelFavourite(TMAEntClient* display, TBrisvalKernelCache* cache,
                          TBrisvalKernelPlay* play, TBrisvalKernelUPnP* upnp,
                          TBrisvalKernelMainTool* tool, PlatformClock* clock);
  ~TBrisvalKernelFavourite() override;

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void HandleFds(fd_set& ready) override;
  bool FilterKey(uint16_t code, uint16_t kind) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyFav(uint8_t, uint8_t) override {}
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;
  void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                     uint8_t requestId) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  // Puts the favourites entry into the browser's entries and reports.
  void AddBrowserEntry(TMAList* entries);
  void SetListButtons(bool nonEmpty);
  void ShowDetails();

  TBrisvalKernelCache* cache;
  TBrisvalKernelPlay* play;
  TBrisvalKernelUPnP* upnp;
  uint8_t shown = 0;
  TBrisvalKernelWaitPopup popup{this, tool};
  int state = kStateList;
  TMAString favouritesDocument;
  int chosenFavourite = 0;
  int action = kActionNone;
  // The id of the request whose answer is awaited; 0 when none.
  uint8_t request = 0;
  TBrisvalKernelButtonListener* buttonListener = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;

 private:
  void Choose();
  void ShowActions();
  void RunAction();
  void Ask(uint8_t id);
  void CancelRequest();
  void ShowResult(ShowLink::PopupIcon icon, const TMAString& text);
  void OnListAnswer(TBVXMLParser& parser, const char* text);
  void OnActionAnswer(TBVXMLParser& parser);
  TMAString ErrorOf(TBVXMLParser& parser);
  // Status of the chosen favourite in the document shown; -1 when absent.
  int ChosenStatus();
};
