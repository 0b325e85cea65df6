#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBVLanguage;

// The language screen; it shows nothing until the language choice exists.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelLanguage : public TBrisvalKernelButton {
 public:
  TBrisvalKernelLanguage(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                         TBVLanguage* /*language*/)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}

  TBrisvalKernelButtonListener* listener = nullptr;
};
