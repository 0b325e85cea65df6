#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelLanguage;
class TBrisvalKernelPlay;
class TBrisvalKernelWifi;

// The factory test screen as it stands before the test exists: looking for
// the test files marks that it looked and never finds them.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelIndus : public TBrisvalKernelButton {
 public:
  TBrisvalKernelIndus(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                      TBrisvalKernelWifi* /*wifi*/, TBrisvalKernelLanguage* /*language*/,
                      TBrisvalKernelPlay* /*play*/)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override { looked = 1; }
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}

  uint8_t found = 0;
  uint8_t looked = 0;
  TBrisvalKernelButtonListener* owner = nullptr;
};
