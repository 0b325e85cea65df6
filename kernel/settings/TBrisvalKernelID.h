#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

// The identity page: product, software version and country from the
// read-only version file, and the Wi-Fi MAC address. Both files are read
// anew at every Draw. Right, Left and Select leave; Home asks for the next
// main screen.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelID : public TBrisvalKernelButton {
 public:
  static constexpr const char* kMacFile = "/etc/wifi.macaddress";
  static constexpr const char* kVersionFile = "../data/conf/BrisvalVersion.ini";

  TBrisvalKernelID(TMAEntClient* display, TBrisvalKernelMainTool* tool);

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override;
  void Leave() override {}
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;

  TBrisvalKernelButtonListener* listener = nullptr;
};
