#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelPreset;

// An alarm settings screen; it shows nothing until the alarm settings exist.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelAlarm : public TBrisvalKernelButton {
 public:
  TBrisvalKernelAlarm(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                      TBrisvalKernelCache* /*cache*/, TBrisvalKernelPreset* /*preset*/,
                      TBrisvalKernelPlay* /*play*/)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}

  void SetAlarmNumber(int n) { number = static_cast<uint8_t>(n); }
  uint8_t number = 0;

  TBrisvalKernelButtonListener* listener = nullptr;
};
