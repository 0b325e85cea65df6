#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "kernel/TBrisvalKernelUsbKeyListener.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"

class PlatformClock;
class TBrisvalKernelBeep;
class TBrisvalKernelCache;
class TBrisvalKernelDigitalMedia;
class TBrisvalKernelFavourite;
class TBrisvalKernelPlay;
class TBrisvalKernelPreset;
class TBrisvalKernelRadio;
class TBrisvalKernelUPnP;
class TBrisvalKernelUsbKey;

// The screen from which the user chooses what to play. Its top menu lists
// the radio service's root-menu entries and the entries of the other
// enabled sources (media servers, favourites, USB key, presets, beep) and
// actions (settings, economy); an entry opens its sub-screen as the
// browser's child, and the sub-screen reports the choice back
// (OnItemSelected). The main browser then plays it through the play screen;
// an alarm's browser (no play screen) hands it to its alarm screen.
//
// The top menu is built from the sources' reports: each enabled source adds
// its entries and reports OnEntriesReady; once all have reported (the radio
// service answers through the cache) the menu is drawn.
//
// Owns its six sub-screens and its entries.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelBrowser : public TBrisvalKernelButton,
                              public TBrisvalKernelBrowserListener,
                              public TBrisvalKernelButtonListener,
                              public TBrisvalKernelUsbKeyListener,
                              public TBrisvalKernelUPnPListener {
 public:
  // play: null for an alarm's browser. clock: the sub-screens' clock.
  TBrisvalKernelBrowser(TMAEntClient* display, TBrisvalKernelCache* cache, TBrisvalKernelPlay* play,
                        TBrisvalKernelUPnP* upnp, TBrisvalKernelMainTool* tool,
                        PlatformClock* clock);
  ~TBrisvalKernelBrowser() override;

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void AddFds(fd_set& master) override;
  void RemoveFds(fd_set& master) override;
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;

  // ---- from the sub-screens
  void OnItemSelected(TBrisvalKernelButton* sender,
                      const TBrisvalKernelBrowserSelectedItem* item) override;
  void OnEntriesReady(TBrisvalKernelButton* sender) override;
  void OnRightKey(TBrisvalKernelButton* sender, bool longPress) override;
  void OnButtonFinished(TBrisvalKernelButton* sender) override;
  void OnButtonNext(TBrisvalKernelButton* sender) override;
  void OnUsbKey(TBrisvalKernelMainTool* owner, bool mounted, const TMAString& path) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  // ---- for the main object and the alarm screens
  // Called after Enter and before Draw (Enter clears the alarm mode).
  void SetAlarmContext(uint8_t alarmMode, uint8_t alarmNumber, int sourceKind,
                       const TMAString& sourceText, int stationID);
  void OpenUsbKey();
  void OpenFavourites();
  // Reopens the source that plays (its list, the item selected).
  void ShowCurrentSource();

  // ---- references (not owned) and sub-screens (owned)
  TBrisvalKernelPlay* play;
  TBrisvalKernelCache* cache;
  TBrisvalKernelUPnP* upnp;
  TBrisvalKernelRadio* radio;
  TBrisvalKernelUsbKey* usbKey;
  TBrisvalKernelFavourite* favouriteScreen;
  TBrisvalKernelBeep* beep;
  TBrisvalKernelPreset* presetScreen;
  TBrisvalKernelDigitalMedia* digitalMedia;
  // The favourites sub-screen, as the main object opens it.
  TBrisvalKernelButton* favourites;

  TBrisvalKernelBrowserSelectedItem lastChoice;
  TMAList entries;  // of TBrisvalKernelBrowserEntry*, owned
  TBrisvalKernelButton* rememberedTarget = nullptr;
  int rememberedValue = 0;

  // Which sources have reported since the last Draw.
  uint8_t reportedRadio = 0;
  uint8_t reportedMedia = 0;
  uint8_t reportedUsb = 0;
  uint8_t reportedBeep = 0;
  uint8_t reportedFavourites = 0;
  uint8_t reportedPresets = 0;
  uint8_t entering = 0;
  uint8_t active = 0;

  uint8_t alarmMode = 0;
  uint8_t alarmNumber = 0;
  int alarmSourceKind = 0;
  TMAString alarmSourceText;
  int alarmStationID = 0;

  // The main object, or the alarm screen.
  TBrisvalKernelButtonListener* owner = nullptr;
  // The alarm screen; null in the main browser.
  TBrisvalKernelBrowserListener* alarmListener = nullptr;

  // Enabled sources; all off until the owner sets them.
  uint8_t showServiceMenu = 0;
  uint8_t showPresets = 0;
  uint8_t showUsbKey = 0;
  uint8_t showFavourites = 0;
  uint8_t showBeep = 0;
  uint8_t showConfiguration = 0;  // with economy
  uint8_t showMediaServers = 0;
  // Set by the main object between Enter and Draw when it comes back to the
  // browser from outside: the next Draw selects the settings entry.
  uint8_t openedFromOutside = 0;
  // Last network state that the main object gave; nothing here depends on it.
  uint8_t networkKnown = 0;
  uint8_t networkUp = 0;
  uint8_t usbKeyMounted = 0;

 private:
  void FreeEntries();
  void MediaServersReported();
  bool AllReported() const;
  void BuildTopMenu();
  void UpdateButtons();
  void OpenSelected();
  void AppendEntry(TBrisvalKernelButton* target, int value, const TMAString& text, uint8_t icon);
};
