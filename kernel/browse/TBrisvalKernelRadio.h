#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/TBrisvalKernelTransaction.h"
#include "kernel/TBrisvalKernelWaitPopup.h"
#include "platform/PlatformClock.h"

class TBrisvalKernelBrowserListener;
class TBrisvalKernelButtonListener;
class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;
class TBVXMLAuthenticationParser;
class TBVXMLParser;

// The browser's sub-screen that walks the radio service's menus through the
// menu cache: lists menus, keeps the history of the menus above the one
// shown so that Left walks back up, hands an opened station to the browser,
// and shows the service's transaction screens (text lines or a picture,
// keys bound by the document, an optional stream and reload). It also lists
// the root menu as the browser's top-menu entries and looks a station's
// name up for an alarm's browser.
//
// One cache request is outstanding at most in the sense that only the first
// answer after a request is taken; the screen never checks the answer's id
// (the cache client hands it only answers to its own requests).
//
// Threading: the controller's loop thread only.
class TBrisvalKernelRadio : public TBrisvalKernelButton,
                            public TBrisvalKernelCacheListener,
                            public TBrisvalKernelUPnPListener,
                            public TBrisvalKernelTransaction {
 public:
  static constexpr int kHistorySize = TBrisvalKernelBrowserSelectedItem::kHistorySize;
  static constexpr int kMaxDepth = TBrisvalKernelBrowserSelectedItem::kMaxDepth;
  static constexpr uint8_t kIconStation = 2;

  // clock: what the transaction reload is timed with.
  TBrisvalKernelRadio(TMAEntClient* display, TBrisvalKernelCache* cache, TBrisvalKernelPlay* play,
                      TBrisvalKernelUPnP* upnp, TBrisvalKernelMainTool* tool, PlatformClock* clock);
  ~TBrisvalKernelRadio() override;

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void AddFds(fd_set&) override {}
  void RemoveFds(fd_set&) override {}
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

  // ---- for the browser
  // Looks a station up to tell the browser its name (a Kind 0 record).
  void OpenMenu(int menuID);
  // Requests the root menu and appends one entry per item to entries (a
  // TMAList of TBrisvalKernelBrowserEntry*), then reports OnEntriesReady.
  void ListRootMenus(TMAList* entries);
  // Reopens the menu that listed the station of item, the station selected.
  void ReopenItem(const TBrisvalKernelBrowserSelectedItem& item);
  void CancelPending();
  void SetAlarmMode(uint8_t flag, uint8_t number);
  void CloseWaitPopup();

  // The display's glyph of a service item by its IconID.
  static uint8_t IconFor(int iconID);
  // The text of a service error: the Title translated when the Code is the
  // cache program's own (its Titles are language keys), else as it came.
  static TMAString ErrorText(TBrisvalKernelMainTool* tool, const TBVXMLAuthenticationParser& error);

  // ---- state, readable by the browser and tests
  TBrisvalKernelCache* cache;
  TBrisvalKernelPlay* play;
  TMAList* entries = nullptr;
  TMAList rows;  // of TBrisvalKernelBrowserSelectedItem*, owned
  int previousMenu = 0;
  int currentMenu = 0;
  uint8_t goingBack = 0;
  uint8_t listOnly = 0;
  uint8_t firstLevel = 0;
  TBrisvalKernelWaitPopup waitPopup{this, tool};
  uint8_t shown = 0;
  uint8_t request = 0;
  uint32_t history[kHistorySize] = {};
  uint8_t depth = 0;
  uint8_t alarmMode = 0;
  uint8_t alarmNumber = 0;
  uint8_t itemRequested = 0;
  int menuToOpen = 0;
  TBrisvalKernelButtonListener* buttonListener = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;

 private:
  void FreeRows();
  // Adds a level to the history; at its full depth the oldest level below
  // the root is dropped, so that the history never leaves its array.
  void PushHistory(uint32_t menuID);
  void OnMenuNode(TBVXMLParser& parser);
  void OnMenuAsset(TBVXMLParser& parser, const char* text);
  void OpenSelectedRow();
  void UpdateButtons();
};
