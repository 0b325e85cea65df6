#pragma once

#include <cstdint>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"

class TBrisvalKernelBrowserListener;
class TBrisvalKernelButtonListener;
class TBrisvalKernelUPnP;

// The browser's sub-screen that lists the folders and playable audio files
// of the mounted USB key and hands a chosen file to the browser as a Kind 2
// record (the browser plays it, or gives it to an alarm).
//
// The key is outside input: its names and links are whatever someone put on
// it. Paths are kept in the device's form (mount path, "/", names) and
// normalised, a listed folder is always the mount path or below it and is
// opened name by name from the key's folder (so that a folder swapped for a
// link after it was listed never leads off the key), a link is listed only
// when what it points at lies on the key itself, and one folder shows at
// most kMaxRows entries out of at most kMaxEntriesRead read (a last row says
// when it was cut). No row is shown whose path the engine's play command
// could not carry. Names are shown in Latin-1 (converted when they are
// UTF-8); paths keep the names' own bytes.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelUsbKey : public TBrisvalKernelButton, public TBrisvalKernelUPnPListener {
 public:
  static constexpr int kMaxRows = 1000;
  // The most entries of one folder read for its rows: the rows of a folder
  // with more say that it was cut.
  static constexpr int kMaxEntriesRead = 4 * kMaxRows;
  static constexpr uint8_t kIconFolder = 0x10;
  static constexpr uint8_t kIconFile = 0x11;

  // play and upnp are not used.
  TBrisvalKernelUsbKey(TMAEntClient* display, TBrisvalKernelMainTool* tool);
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

  // The shown name of an accepted file name, or false when the name has no
  // playable suffix.
  static bool AcceptedName(const char* name, TMAString& shown);
  // "/a/./b//c/../d/" -> "/a/b/d": the lexical form every path here takes.
  static TMAString Normalised(const TMAString& path);

  TMAString currentFolder;
  TMAList rows;  // of TBrisvalKernelBrowserSelectedItem*, owned
  uint8_t mounted = 0;
  TMAString mountPath;  // normalised
  uint8_t alarmMode = 0;
  uint8_t alarmNumber = 0;
  // The current folder held more entries than kMaxRows.
  uint8_t folderCut = 0;
  TBrisvalKernelButtonListener* buttonListener = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;

 private:
  void FreeRows();
  bool OnKey(const TMAString& folder) const;
  void UpdateButtons();
  void OpenSelected();
  const TBrisvalKernelBrowserSelectedItem* Selected() const;
};
