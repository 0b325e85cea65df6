#pragma once

#include "kernel/TBrisvalKernelButton.h"

// The standby screen. Entering it draws the alarm indicators that the main
// object gave its model (arrows for active alarms, side indicators for
// snoozed ones) and switches the display off; leaving it switches the
// display on again. It takes no keys: the main object wakes the device.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelEconomy : public TBrisvalKernelButton {
 public:
  TBrisvalKernelEconomy(TMAEntClient* display, TBrisvalKernelMainTool* tool);
  ~TBrisvalKernelEconomy() override;

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;

  // The main object, through its tool interface.
  TBrisvalKernelMainTool* owner;
};
