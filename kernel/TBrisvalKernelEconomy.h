#pragma once

#include "kernel/TBrisvalKernelButton.h"

// The standby screen: entering it switches the display off after the alarm
// indicators are drawn; leaving it switches the display on again.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelEconomy : public TBrisvalKernelButton {
 public:
  TBrisvalKernelEconomy(TMAEntClient* display, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override {
    layout = kLayoutMessage;
    SendMessageIndicators();
  }
  void AfterLeave() override { DisplayOn(); }
  void Draw() override {}
  void Leave() override {}
};
