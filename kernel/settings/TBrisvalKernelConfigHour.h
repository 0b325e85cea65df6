#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TMATimeZoneList;

// The time-zone screen: the zones of the catalogue with the current one
// selected; Right or Select applies the selected zone and confirms with a
// pop-up, after which the screen closes. The volume keys move in the list.
//
// At construction it settles the device's zone: the selection file
// /root/data/sav/BrisvalTimeZone.ini (created from the set-up file's
// [Kernel] TimeZone, or "France") names the zone applied when
// /etc/localtime is not a link yet.
//
// A catalogue that cannot be read (no zone folder, no list file) ends
// nothing: the screen shows an empty list and the failure pop-up.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelConfigHour : public TBrisvalKernelButton {
 public:
  static constexpr const char* kZoneDirectory = "/root/data/conf/timezone/";
  static constexpr const char* kSelectionFile = "/root/data/sav/BrisvalTimeZone.ini";
  static constexpr const char* kSetupFile = "/root/data/sav/BrisvalSetup.ini";
  static constexpr const char* kDefaultZone = "France";

  TBrisvalKernelConfigHour(TMAEntClient* display, TBrisvalKernelMainTool* tool);
  ~TBrisvalKernelConfigHour() override;
  TBrisvalKernelConfigHour(const TBrisvalKernelConfigHour&) = delete;
  TBrisvalKernelConfigHour& operator=(const TBrisvalKernelConfigHour&) = delete;

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override;

  TMATimeZoneList* zones = nullptr;  // owned; null when the zone folder cannot be read
  TBrisvalKernelButtonListener* listener = nullptr;
  uint8_t zoneApplied = 0;

 private:
  void SettleZone();
  void Failed();
};
