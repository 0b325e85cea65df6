#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

#include "framework/text/TMAString.h"

// The time settings screen; until it exists the clock format is the 24-hour one.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelConfigTime : public TBrisvalKernelButton {
 public:
  TBrisvalKernelConfigTime(TMAEntClient* display, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}

  // The stored time format, "12" or "24".
  TMAString GetFormat() const { return TMAString("24"); }

  TBrisvalKernelButtonListener* listener = nullptr;
};
