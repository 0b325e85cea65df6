#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "platform/PlatformClock.h"

class PlatformClock;
class TBrisvalKernelBrowserListener;
class TBrisvalKernelButtonListener;
class TBrisvalKernelUPnP;
class TBrisvalKernelBrowserSelectedItem;

// The screen of the UPnP media servers: the servers the UPnP program has
// found, a server's containers page by page (the UPnP program keeps the
// listing; this screen shows one page and asks for the next or previous
// one when the selection moves past an end), a search by the criteria the
// server supports, a jump by letter while Up or Down is held, and a chosen
// track handed to the browser as a Kind 5 record.
//
// Every request goes through the controller's UPnP client, which keeps one
// open at a time; keys that would make a request do nothing while one is
// open, except those that leave the screen (Home, a long Left, the preset
// keys), so that a server that never answers cannot hold the user here.
//
// The list model owns the rows; this screen owns the record behind each row
// and frees it as soon as its row is gone (a paged scroll drops rows of the
// previous page).
//
// Threading: the controller's loop thread only.
class TBrisvalKernelDigitalMedia : public TBrisvalKernelButton, public TBrisvalKernelUPnPListener {
 public:
  static constexpr int kEntryIndex = 2;
  static constexpr uint8_t kEntryIcon = 0x5b;
  static constexpr int64_t kHoldStepUs = 2 * 1000 * 1000;
  static constexpr int64_t kInputRestoreUs = 1000 * 1000;
  // Pages that the page request (one byte on the link) can name.
  static constexpr uint32_t kMaxRequestPage = 255;
  static constexpr int kCriterionNone = 5;

  // play is not used. clock: the clock of the hold and input timers.
  TBrisvalKernelDigitalMedia(TMAEntClient* display, TBrisvalKernelUPnP* upnp,
                             TBrisvalKernelMainTool* tool, PlatformClock* clock);
  ~TBrisvalKernelDigitalMedia() override;

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyFav(uint8_t, uint8_t) override {}
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  // Puts the media-server entry into the browser's entries and reports.
  void AddBrowserEntry(TMAList* entries);
  void CloseLoadingPopup();
  // Reopens the listing of the track that plays.
  void ShowPlayingServer();
  void ShowSearchMenu();
  void SetLetterFromTitle();
  void SendListScreen();

  // State as the algorithms name it (readable by tests).
  TBrisvalKernelUPnP* upnp;
  uint8_t loading = 0;
  uint8_t shown = 0;
  uint8_t serverListMode = 0;
  uint8_t freshEntry = 0;
  uint8_t depth = 0;
  // The page as received: kept whole, so that the counter of a listing of
  // more than 256 pages stays right.
  uint32_t page = 0;
  uint32_t entries = 0;
  uint32_t previousEntries = 0;
  uint32_t total = 0;
  uint8_t goingDown = 0;
  uint8_t goingUp = 0;
  uint32_t focus = 0;
  int64_t holdStartUs = 0;
  int64_t letterDeadlineUs = 0;
  int64_t inputDeadlineUs = 0;
  uint8_t canSearchArtist = 0;
  uint8_t canSearchTitle = 0;
  uint8_t canSearchAlbum = 0;
  uint8_t canSearchGenre = 0;
  uint8_t searchMenu = 0;
  uint8_t searchMode = 0;
  TMAString searchText;
  int criterion = kCriterionNone;
  uint8_t jumpPending = 0;
  uint32_t jumpIndex = 0;
  uint32_t currentDevice = 0;
  TBrisvalKernelButtonListener* buttonListener = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;
  TMAString openedTitle;
  TMAString serverName;

 private:
  struct ServerRow;

  bool InInput() const;
  bool Paged() const { return entries != total; }
  int64_t Now();
  void ShowLoading(const char* key);
  void ShowError(const char* key);
  // Frees every record whose row the list model no longer holds.
  void DropOrphanRecords();
  void FreeAllRecords();
  const TBrisvalKernelBrowserSelectedItem* SelectedRecord() const;
  void TrackFocus();
  void PlainDown();
  void PlainUp();
  void Move(bool down, uint8_t longPress, uint8_t kind4);
  void OpenSelected();
  void ChooseServer();
  // fromMenu: the criterion comes from the search menu's selected row;
  // otherwise it stays (back from a result).
  void StartSearchInput(bool fromMenu);
  void InputSelect();

  void OnServerList(const uint8_t* frame, uint32_t count);
  void OnPage(const uint8_t* frame, uint32_t count);
  void OnSearchCaps(const uint8_t* frame, uint32_t count);
  void OnJump(const uint8_t* frame, uint32_t count);
  void OnPlayItem(const uint8_t* frame, uint32_t count);

  TMAList records;     // of TBrisvalKernelBrowserSelectedItem*, owned
  TMAList serverRows;  // of ServerRow*, owned
  uint8_t wrappedUp = 0;
  PlatformClock* clock;
};
