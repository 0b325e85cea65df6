#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelConfigHour;
class TBrisvalKernelLanguage;
class TBrisvalKernelLocalization;
class TBrisvalKernelWifi;

// The first-use wizard as it stands before its steps exist: the device
// counts as set up (the running flag stays clear) and the wizard finishes on
// the first loop pass after it is entered.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelWizard : public TBrisvalKernelButton {
 public:
  TBrisvalKernelWizard(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                       TBrisvalKernelWifi* /*wifi*/, TBrisvalKernelConfigHour* /*configHour*/,
                       TBrisvalKernelLanguage* /*language*/,
                       TBrisvalKernelLocalization* /*localization*/)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override { finishPending = 1; }
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override { finishPending = 0; }
  void HandleFds(fd_set&) override {
    if (!finishPending) return;
    finishPending = 0;
    if (owner != nullptr) owner->OnButtonFinished(this);
  }

  // Set while the wizard shows its first-use steps.
  uint8_t running = 0;
  TBrisvalKernelButtonListener* owner = nullptr;

 private:
  uint8_t finishPending = 0;
};
