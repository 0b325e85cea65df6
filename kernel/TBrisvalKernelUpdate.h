#pragma once

#include <sys/select.h>

#include "framework/net/TMAEntClient.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelLinkReader.h"

// The update screen, reduced to serving the update link while the update
// dialogue is not built; records that arrive are read and dropped.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelUpdate : public TBrisvalKernelButton {
 public:
  TBrisvalKernelUpdate(TMAEntClient* display, TMAEntClient* link, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelButton(display, tool), reader(link) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  // Opened from the settings: a titled page that Left and Home leave.
  void Draw() override {
    layout = kLayoutList;
    ClearList();
    SetListTitle(tool->Translate("KERNEL_CONFIGURATION_UPDATE"));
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
  void AddFds(fd_set& set) override { reader.AddFds(set); }
  void RemoveFds(fd_set& set) override { reader.RemoveFds(set); }
  void HandleFds(fd_set& ready) override { reader.HandleFds(ready); }

  void SetNetworkState(bool /*up*/) {}
  // A check that waits for the next key; none yet.
  bool CheckWaitingForKey() const { return false; }
  void StartWaitingCheck() {}

  TBrisvalKernelButtonListener* owner = nullptr;

 private:
  TBrisvalKernelLinkReader reader;
};
