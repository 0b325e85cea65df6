#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

// The shape the display's settings screens share: a form of two level rows.
// Up and Down move between the rows; the screen takes the volume keys while
// it is drawn, and they change the selected row; Left and Home put back the
// values found on entry and finish (Home towards the next screen). What the
// rows hold and how a change reaches the display is the screen's own.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelLevelForm : public TBrisvalKernelButton {
 public:
  // The display's settings file, which both screens edit.
  static constexpr const char* kSettingsFile = "/root/data/sav/BrisvalShow.ini";

  void Draw() override;
  void Leave() override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;

  // Draws the form with the values being edited.
  virtual void BuildForm() = 0;

  TBrisvalKernelButtonListener* listener = nullptr;

 protected:
  using TBrisvalKernelButton::TBrisvalKernelButton;
  // Puts back the values found on entry.
  virtual void Cancel() = 0;

  uint8_t firstRowSelected = 1;
};
