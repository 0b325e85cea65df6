#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelUsbKeyListener.h"

class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;

// The source browser as it stands before the source screens exist: a top
// menu of the sources the main object enabled, navigated with Up and Down.
// Settings and economy are reachable; the source entries open nothing yet.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelBrowser : public TBrisvalKernelButton, public TBrisvalKernelUsbKeyListener {
 public:
  // Top-menu entries.
  enum Entry : intptr_t {
    kEntryRadio = 1,
    kEntryMediaServers,
    kEntryFavourites,
    kEntryUsbKey,
    kEntryConfiguration,
    kEntryEconomy,
  };

  TBrisvalKernelBrowser(TMAEntClient* display, TBrisvalKernelCache* cache, TBrisvalKernelPlay* play,
                        TBrisvalKernelUPnP* upnp, TBrisvalKernelMainTool* tool);

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;

  void OnUsbKey(TBrisvalKernelMainTool* owner, bool mounted, const TMAString& path) override;

  void ShowCurrentSource();
  void OpenUsbKey();
  void OpenFavourites();

  // Top-menu flags that the main object sets at start-up.
  uint8_t showServiceMenu = 0;
  uint8_t showMediaServers = 0;
  uint8_t showFavourites = 0;
  uint8_t showUsbKey = 0;
  uint8_t showConfiguration = 0;
  uint8_t showPresets = 0;
  uint8_t alarmEntries = 0;
  // Set between Enter and Draw when the browser is opened from outside.
  uint8_t openedFromOutside = 0;
  uint8_t networkKnown = 0;
  uint8_t networkUp = 0;
  TBrisvalKernelButtonListener* owner = nullptr;
  // The favourites sub-screen; none until the source screens exist.
  TBrisvalKernelButton* favourites = nullptr;
  uint8_t usbKeyMounted = 0;

 private:
  void BuildTopMenu();
  uint8_t active = 0;
};
