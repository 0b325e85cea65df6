#pragma once

#include <cstdint>

#include "framework/text/TMAList.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelUPnPListener.h"

class TBrisvalKernelBrowserListener;
class TBrisvalKernelButtonListener;
class TBrisvalKernelUPnP;

// The alarm browser's sub-screen for the beep, the sound file shipped with
// the device. Opening its top-menu entry chooses it at once (the browser
// calls OnKeyRight): the browser receives a Kind 4 record.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelBeep : public TBrisvalKernelButton, public TBrisvalKernelUPnPListener {
 public:
  static constexpr const char* kBeepPath = "/root/data/conf/default_alarm.mp3";

  TBrisvalKernelBeep(TMAEntClient* display, TBrisvalKernelMainTool* tool);

  void Enter(intptr_t arg) override;
  void AfterLeave() override {}
  void Draw() override;
  void Leave() override;
  void OnKeyUp(uint8_t, uint8_t) override {}
  void OnKeyDown(uint8_t, uint8_t) override {}
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyFav(uint8_t, uint8_t) override {}
  void OnKeyPreset(uint8_t, uint8_t, uint8_t) override {}
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  // Appends the beep entry to the browser's entries and reports.
  void AddBrowserEntry(TMAList* entries);
  void SetAlarmMode(uint8_t flag, uint8_t number);

  uint8_t alarmMode = 0;
  uint8_t alarmNumber = 0;
  TBrisvalKernelButtonListener* buttonListener = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;

 private:
  void Choose();
};
