#pragma once

#include <cstdint>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"

class TBrisvalKernelBrowserListener;
class TBrisvalKernelButtonListener;
class TBrisvalKernelPlayback;
class TBrisvalKernelUPnP;

// The browser's sub-screen that lists the folders and playable audio files
// of the mounted USB key and hands a chosen file to the browser as a Kind 2
// record (the browser plays it, or gives it to an alarm).
//
// What a folder shows is the key's listing (TBrisvalKernelKeyFolder): only
// what lies on the key, names in Latin-1. Paths are kept in the device's
// form (mount path, "/", names) and normalised, and a listed folder is
// always the mount path or below it. The listing is read from the key's
// folder as it was opened at the plug, which the play screen is given (so
// that the next file after a key's file is read from the same folder);
// while that folder is not the one at this screen's mount path (no key, or
// one this screen was not told of yet) nothing is listed.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelUsbKey : public TBrisvalKernelButton, public TBrisvalKernelUPnPListener {
 public:
  static constexpr uint8_t kIconFolder = 0x10;
  static constexpr uint8_t kIconFile = 0x11;

  // play gives the key's folder (keySource); upnp is not used.
  TBrisvalKernelUsbKey(TMAEntClient* display, const TBrisvalKernelPlayback* play,
                       TBrisvalKernelMainTool* tool);
  ~TBrisvalKernelUsbKey() override;

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override {}
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyFav(uint8_t, uint8_t) override {}
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  void SetMountState(bool plugged, const TMAString& path);
  // Appends the USB-key entry while a key is mounted; reports in any case.
  void AddBrowserEntry(TMAList* entries);
  // Lists folder (the mount path when folder is not on the key) and selects
  // the row whose path is select.
  void ListDirectory(const TMAString& folder, const TMAString& select);
  // Shows the folder that held the file item names, the file's row
  // selected while it is still listed (else the first row).
  void ReopenItem(const TBrisvalKernelBrowserSelectedItem& item);
  void SetAlarmMode(uint8_t flag, uint8_t number);

  // "/a/./b//c/../d/" -> "/a/b/d": the lexical form every path here takes.
  static TMAString Normalised(const TMAString& path);

  TMAString currentFolder;
  TMAList rows;  // of TBrisvalKernelBrowserSelectedItem*, owned
  uint8_t mounted = 0;
  TMAString mountPath;  // normalised
  uint8_t alarmMode = 0;
  uint8_t alarmNumber = 0;
  // The current folder held more entries than its rows.
  uint8_t folderCut = 0;
  TBrisvalKernelButtonListener* buttonListener = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;
  // Where the key's folder is taken from: the play screen the browser was
  // given, or the one an alarm's screen sets (its browser plays nothing, so
  // it is given none). Null: nothing is listed.
  const TBrisvalKernelPlayback* keySource;

 private:
  void FreeRows();
  bool OnKey(const TMAString& folder) const;
  void UpdateButtons();
  void OpenSelected();
  const TBrisvalKernelBrowserSelectedItem* Selected() const;
};
