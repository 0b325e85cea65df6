#pragma once

#include <cstdint>
#include <ctime>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/wireless/TMAListenerWireless.h"
#include "kernel/wireless/TMAWirelessAccessPoint.h"
#include "platform/PlatformClock.h"

class PlatformClock;
class TBrisvalKernelCache;
class TBVLanguage;
class TMAWifi;
class TMAWirelessNetworkInfo;

// The Wi-Fi screen, and the owner of the controller's network state: it
// owns the Wi-Fi control (TMAWifi) and is its listener, keeps the chosen
// network, the address settings and one key per network in
// ../data/sav/BrisvalWifi.ini (mode 0600), runs the set-up pages
// (access-point list, WEP key format, key entry, help, DHCP question,
// address, mask, gateway and DNS), shows a connection's progress in
// pop-ups, reports the network up or down to the cache client and the main
// object, drives the network icon and reconnects on its own after a loss.
//
// Opening it: as a child screen (set owner, Enter, then Draw: it scans and
// shows the access-point list), or with Start (connect with the saved
// settings, or scan first). It tells its owner through OnButtonFinished
// when it is done (after the closing pop-up of a connection, or Left on the
// list). HandleFds must run after every loop pass, whichever screen is
// current.
//
// Threading: the controller's loop thread only; a scan and a connection
// block it (keys are read meanwhile only for the cancel key).
class TBrisvalKernelWifi : public TBrisvalKernelButton, public TMAListenerWireless {
 public:
  // Pages.
  static constexpr int kPageList = 1;
  static constexpr int kPageWepFormat = 2;
  static constexpr int kPageKey = 3;
  static constexpr int kPageHelp = 4;
  static constexpr int kPageDhcp = 5;
  static constexpr int kPageIp = 6;
  static constexpr int kPageMask = 7;
  static constexpr int kPageGateway = 8;
  static constexpr int kPageDns = 9;
  static constexpr int kPageConnection = 11;

  static constexpr const char* kSettingsFile = "../data/sav/BrisvalWifi.ini";
  static constexpr int kLossReportDelay = 2;
  static constexpr int kReconnectDelay = 1800;
  static constexpr int kReconnects = 4;

  // clock: for the timers.
  TBrisvalKernelWifi(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                     TBrisvalKernelCache* cache, TBVLanguage* language, PlatformClock& clock);
  ~TBrisvalKernelWifi() override;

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
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override;

  void OnStateChanged(TMAWireless* wireless, const TMAWirelessAccessPoint& current,
                      uint8_t state) override;
  void OnMessage(TMAWireless* wireless, const TMAString& text) override;
  void OnSignalLevel(TMAWireless* wireless, int level) override;
  bool WaitCancel(TMAWireless* wireless, int milliseconds) override;
  bool OnDongleFailure(TMAWireless* wireless) override;
  void OnProgressStep(TMAWireless* wireless, uint8_t step) override;

  // Connects with the saved settings (scanFirst 0), or scans and connects
  // once for every access point that bears the saved name (scanFirst 1);
  // reportNotFound: a pop-up when none does, else the list is shown.
  void Start(int reportNotFound, int scanFirst);
  void LoadSettings();
  void SaveSettings();
  void ConnectSaved();
  bool IsSavedApVisible();
  void SetDisconnectedMode(uint8_t on) { disconnectedMode = on; }

  // For the network diagnostic.
  uint8_t GetNetworkInfo(TMAWirelessNetworkInfo* info);
  uint8_t CheckDiscovery();
  uint8_t CheckPairing();
  uint8_t CheckDhcp();
  uint8_t CheckGateway();

  // Pages.
  void ShowAccessPointList();
  void ShowWepFormatPage();
  void ShowKeyPage();
  void ShowHelpPage();
  void ShowDhcpPage();
  void ShowIpPage();
  void ShowMaskPage();
  void ShowGatewayPage();
  void ShowDnsPage();

  // Texts.
  static TMAString HexToText(const TMAString& hex);
  static TMAString TextToHex(const TMAString& text);
  // "192.168.001.010" -> "192.168.1.10"; shorter than 15 characters: "".
  static TMAString NormalizeAddress(const TMAString& entry);
  // The settings section of a network: "AP-" and the name, each byte the
  // file cannot hold (control bytes, '%', '[' and ']') written as %XX, so
  // that two names never share a section.
  static TMAString KeySection(const TMAString& essid);

  TBrisvalKernelButtonListener* owner = nullptr;
  uint8_t disconnectedMode = 0;
  uint8_t connectSucceeded = 0;

  // State, readable by the tests.
  TMAWifi* wifi;
  int page = 0;
  TMAWirelessAccessPoint chosen;
  uint8_t dhcp = 1;
  TMAString ipAddress, mask, gateway, dns;
  TMAString lastMessage;
  uint8_t networkUp = 0;
  int lastLevel = 0;
  time_t downTime = 0;
  time_t reconnectTime = 0;
  int reconnectsLeft = kReconnects;
  uint8_t connecting = 0;
  uint8_t wepAlphanumeric = 0;
  uint8_t stepGauge = 0;
  uint8_t scanGauge = 0;
  time_t markerTime = 0;

 private:
  void OnAccessPointChosen();
  void OnDhcpChosen();
  void SaveKey();
  // Steps 2, 3, 4 and 6 of a connection with the saved settings.
  void ConnectChosen();
  void NetworkDown();
  void SendLevelIcon(int level);
  void UpDown(bool up);
  // Page 3, 6-9: the input keys.
  void InputUpDown(bool up);
  void InputLeft();
  // Stores the entered address of pages 6-9 and moves on.
  void StoreAddressPage();
  TMAString Translate(const char* key);
  void SetBarIcons(bool menu);
  time_t Now();

  TBrisvalKernelCache* cache;
  PlatformClock* clock;
};
