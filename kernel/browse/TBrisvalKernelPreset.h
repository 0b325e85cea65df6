#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;

// The preset screen as it stands before presets can be played: it takes a
// preset key and finishes on the next loop pass, so that its owner returns
// to the screen the key came from.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelPreset : public TBrisvalKernelButton {
 public:
  TBrisvalKernelPreset(TMAEntClient* display, TBrisvalKernelCache* /*cache*/, TBrisvalKernelPlay* /*play*/,
                       TBrisvalKernelUPnP* /*upnp*/, TBrisvalKernelMainTool* tool)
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
  void OnKeyPreset(uint8_t preset, uint8_t, uint8_t) override { number = preset; }

  void SetReturnScreen(TBrisvalKernelButton* screen) { returnScreen = screen; }
  TBrisvalKernelButton* GetReturnScreen() const { return returnScreen; }
  void NextPreset() { number = static_cast<uint8_t>(number >= 8 ? 1 : number + 1); }
  void PreviousPreset() { number = static_cast<uint8_t>(number <= 1 ? 8 : number - 1); }

  TBrisvalKernelButtonListener* owner = nullptr;
  uint8_t number = 1;

 private:
  TBrisvalKernelButton* returnScreen = nullptr;
  uint8_t finishPending = 0;
};
