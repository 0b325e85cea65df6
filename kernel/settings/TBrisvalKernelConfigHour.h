#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

// The time-zone screen; it shows nothing until the time-zone list exists.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelConfigHour : public TBrisvalKernelButton {
 public:
  TBrisvalKernelConfigHour(TMAEntClient* display, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}

  TBrisvalKernelButtonListener* listener = nullptr;
};
