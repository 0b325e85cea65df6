#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"

class TBrisvalKernelCache;
class TBrisvalKernelWifi;

// The network diagnostic as it stands before the checks exist: a titled,
// empty page that Left leaves and Home leaves for the browser.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelDiagnostic : public TBrisvalKernelButton {
 public:
  TBrisvalKernelDiagnostic(TMAEntClient* display, TBrisvalKernelWifi* /*wifi*/,
                           TBrisvalKernelMainTool* tool, TBrisvalKernelCache* /*cache*/)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {
    layout = kLayoutList;
    ClearList();
    SetListTitle(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_TITLE"));
    SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
    SendScreen();
  }
  void Leave() override {}
  void OnKeyLeft(uint8_t, uint8_t) override {
    if (owner != nullptr) owner->OnButtonFinished(this);
  }
  void OnKeyHome(uint8_t, uint8_t) override {
    if (owner != nullptr) owner->OnButtonNext(this);
  }

  TBrisvalKernelButtonListener* owner = nullptr;
};
