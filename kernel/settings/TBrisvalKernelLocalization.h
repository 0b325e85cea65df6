#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelCache;

// The localization screen; it shows nothing until the localization choice exists.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelLocalization : public TBrisvalKernelButton {
 public:
  TBrisvalKernelLocalization(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                             TBrisvalKernelCache* /*cache*/)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}

  TBrisvalKernelButtonListener* listener = nullptr;
};
