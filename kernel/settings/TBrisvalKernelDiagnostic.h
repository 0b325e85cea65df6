#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCacheListener.h"

class TBrisvalKernelCache;
class TBrisvalKernelWifi;
class TMAWirelessNetworkInfo;

// The network diagnostic: checks step by step whether the device reaches
// the radio service. The Wi-Fi link (the access point is seen, the device
// is associated, DHCP answered, the gateway answers), the name look-up of
// the service's host, a TCP connection to its port 80, and a request to the
// service through the menu cache. Each step's result is an icon on a row of
// a list; a second page details the Wi-Fi checks.
//
// Opening it: set owner, Enter, then Draw (which runs the whole diagnostic
// at once; the service step's answer comes later through the cache link).
// Left on the result page tells the owner through OnButtonFinished.
//
// Threading: the controller's loop thread only; Draw blocks it (scan, ARP
// request, look-up, connections, one-second waits for the cancel key).
class TBrisvalKernelDiagnostic : public TBrisvalKernelButton, public TBrisvalKernelCacheListener {
 public:
  // Results.
  static constexpr uint8_t kNotRun = 255;
  static constexpr uint8_t kPassed = 0;
  static constexpr uint8_t kCancelled = 1;
  static constexpr uint8_t kFailed = 2;
  // Indexes of the results.
  enum Result { kWifi, kDns, kServer, kFirewall, kPairing, kDiscovery, kDhcp, kGateway };
  static constexpr uint32_t kServiceMenuId = 0x47414944;
  static constexpr uint16_t kFirewallPort = 80;

  TBrisvalKernelDiagnostic(TMAEntClient* display, TBrisvalKernelWifi* wifi,
                           TBrisvalKernelMainTool* tool, TBrisvalKernelCache* cache);
  ~TBrisvalKernelDiagnostic() override;

  void Enter(intptr_t arg) override;
  void AfterLeave() override {}
  void Draw() override;
  void Leave() override {}
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;

  void OnCacheAnswer(TBrisvalKernelCache* from, const char* text, uint16_t length,
                     uint8_t requestId) override;

  void RunDiagnostic();
  void ShowResultPage(uint8_t selectRow, uint8_t details, uint8_t send);
  void ShowWifiDetails();
  // Waits 1 s for the cancel key; true (and result := 1) when it came.
  bool WaitOrCancel(uint8_t& result);
  void CheckWifi();
  void CheckDns();
  void CheckFirewall();
  void CheckServer();
  // The radio service's host name: the saved one, else the factory one.
  static TMAString ServiceHost();

  TBrisvalKernelButtonListener* owner = nullptr;
  uint8_t results[8];
  uint8_t pendingRequest = 0;
  uint8_t detailsShown = 0;
  TMAString resolvedAddress;
  TMAWirelessNetworkInfo* info;

 private:
  void ChangeRow(bool down);

  TBrisvalKernelWifi* wifi;
  TBrisvalKernelCache* cache;
};
