#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelCache.h"

class TBrisvalKernelCache;
class TBVLanguage;

// The Wi-Fi screen as it stands before the network set-up exists: Start
// finishes the set-up on the next loop pass, tells the menu cache and the
// main object that the network is up (the host's network is always there)
// and reports to the owner.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelWifi : public TBrisvalKernelButton {
 public:
  TBrisvalKernelWifi(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                     TBrisvalKernelCache* cache, TBVLanguage* /*language*/)
      : TBrisvalKernelButton(display, tool), cache(cache) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  // Opened from the settings: a titled page that Left and Home leave.
  void Draw() override {
    layout = kLayoutList;
    ClearList();
    SetListTitle(tool->Translate("KERNEL_CONFIGURATION_WIFI"));
    SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
    SendScreen();
  }
  void Leave() override { finishPending = 0; }
  void OnKeyLeft(uint8_t, uint8_t) override {
    if (owner != nullptr) owner->OnButtonFinished(this);
  }
  void OnKeyHome(uint8_t, uint8_t) override {
    if (owner != nullptr) owner->OnButtonNext(this);
  }
  void HandleFds(fd_set&) override {
    if (!finishPending) return;
    finishPending = 0;
    // The cache and the main object (which tells the UPnP program and the
    // update agent) learn together that the network is up.
    if (cache != nullptr) cache->SetNetworkState(true);
    if (tool != nullptr) tool->SetNetworkState(true);
    if (owner != nullptr) owner->OnButtonFinished(this);
  }

  // Starts (or, with resume, resumes) the network set-up.
  void Start(int resume, int /*unused*/) {
    lastResume = resume;
    finishPending = 1;
  }

  TBrisvalKernelButtonListener* owner = nullptr;
  int lastResume = 0;

 private:
  TBrisvalKernelCache* cache;
  uint8_t finishPending = 0;
};
