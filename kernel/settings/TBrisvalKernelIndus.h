#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/settings/TBrisvalKernelIndusFlash.h"

class TBrisvalKernelLanguage;
class TBrisvalKernelPlay;
class TBrisvalKernelWifi;
class TBVLanguage;

// TBrisvalKernelIndus: the factory test. It runs when a USB key whose root
// holds the test description BrisvalIndus.ini is plugged while the device
// is still in its first-use wizard. The description selects the test groups
// (audio, Wi-Fi and sticker, keys, firmware update); each has a page of its
// own, with texts from BrisvalIndusLanguage.ini on the key, and each step's
// result also goes to standard error. The last page stays: the test has no
// way out.
//
// File names in the description are taken relative to the key only: a name
// that is absolute, holds "..", or leads out of the key through a link is
// no file. Every file of the key (description, texts, pictures, sound,
// firmware) is opened as the engine opens the key's files, walked from the
// key's root at each open and taken only when it is a regular file
// (ConfinedFile), so the key changing after the names were checked never
// leads a read off it. The description and the texts are read only up to
// TMAIniFile::kMaxKeyFileSize bytes: a larger description counts as none,
// larger texts as missing ones. The factory server is tried a bounded
// number of times and its reply awaited for a bounded time; Left gives up
// at every wait.
//
// Threading: the controller's loop thread only. The Wi-Fi join, the server
// exchange and the firmware writing block the loop.
class TBrisvalKernelIndus : public TBrisvalKernelButton,
                            public TBrisvalKernelButtonListener,
                            public TMAListenerEntClient {
 public:
  enum Group { kWifiAndSticker, kAudio, kJoystick, kKeypad, kVolumeAndLeds, kUpdate, kGroups };
  static constexpr int kKeys = 17;

  TBrisvalKernelIndus(TMAEntClient* display, TBrisvalKernelMainTool* tool, TBrisvalKernelWifi* wifi,
                      TBrisvalKernelLanguage* language, TBrisvalKernelPlay* play);
  ~TBrisvalKernelIndus() override;

  void Enter(intptr_t) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;

  void OnKeyUp(uint8_t, uint8_t) override { OnTestKey(0); }
  void OnKeyDown(uint8_t, uint8_t) override { OnTestKey(1); }
  void OnKeyLeft(uint8_t, uint8_t) override { OnTestKey(2); }
  void OnKeyRight(uint8_t, uint8_t) override;
  void OnKeySelect(uint8_t, uint8_t) override;
  void OnKeyHome(uint8_t, uint8_t) override { OnTestKey(9); }
  void OnKeyFav(uint8_t, uint8_t) override { OnTestKey(10); }
  void OnKeyPreset(uint8_t preset, uint8_t, uint8_t) override;
  void OnVolumeUp(uint8_t, uint8_t) override { OnTestKey(15); }
  void OnVolumeDown(uint8_t, uint8_t) override { OnTestKey(16); }

  void OnButtonFinished(TBrisvalKernelButton*) override { Continue(); }
  void OnButtonNext(TBrisvalKernelButton*) override {}
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient*) override {}

  // The file on the key that a description value names: "/mnt/" + value.
  // Empty value: true with path "" (no file). False (path "") when the
  // value is absolute, holds a ".." part or a control character, is longer
  // than 255 characters, or does not end on the key when walked as each
  // open of it walks it (through a link off the key, a dangling one too, or
  // past too many links). A name missing from a folder of the key is
  // accepted: no file is there.
  static bool KeyFileName(const std::string& value, std::string& path);

  // Identifies the device to the factory server and awaits its reply, within
  // the bounds below; false when the server could not be reached, did not
  // answer in time, answered with something else, or the operator pressed
  // Left.
  bool ExchangeWithServer();

  TBrisvalKernelButtonListener* owner = nullptr;
  uint8_t active = 0;  // a description with a test was read (never cleared)
  uint8_t probed = 0;  // the key was looked at since the last AfterLeave
  uint8_t loaded = 0;
  int step = 5;
  uint8_t remaining = 0;
  std::array<uint8_t, kGroups> groups{};
  uint8_t confirmWifi = 0, confirmAudio = 0;
  uint8_t stickerPending = 0, stickerRequested = 0;
  int keysPassed = 0, keysExpected = 0;
  std::array<uint8_t, kKeys> keyDone{};
  std::array<std::string, kKeys> pictures;
  int volumeUpPresses = 0, volumeDownPresses = 0;
  uint8_t ledOn = 1, lcdOn = 1;
  std::string serverAddress, apName, mac, soundFile;
  int serverPort = 0, operatorId = 0;
  uint32_t serverValue = 0;
  uint8_t serverReplied = 0;
  TMAEntClient server;
  TBrisvalKernelIndusFlash flash;

  // Bounds of the server exchange.
  int connectAttempts = 10;  // one second apart
  int replyMilliseconds = 10000;

 private:
  TMAString Text(const char* key) const;
  void Console(const char* key) const;
  void ShowPage(const char* title, const char* text, const char* centre, const char* right,
                const TMAString& suffix = TMAString(""));
  void LoadFactoryIni();
  void CopyWifiSettings(const class TMAIniFile& description);
  void NextTestStep();
  void RunTestStep();
  void RunWifiTest();
  void RunAudioTest();
  void PrintSticker();
  void Continue();
  void FlashAll();
  void EndActions();
  void OnTestKey(int key);
  void ToggleLcd();
  void RemoveFactoryWifi();

  TBrisvalKernelWifi* wifi;
  TBrisvalKernelPlay* play;
  TBVLanguage* texts = nullptr;
  TMAString audioButton;
};
