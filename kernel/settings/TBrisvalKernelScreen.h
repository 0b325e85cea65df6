#pragma once

#include <cstdint>

#include "framework/links/ShowLink.h"
#include "framework/text/SavedNumbers.h"
#include "kernel/settings/TBrisvalKernelLevelForm.h"

// The screen-level settings: contrast (38..62, step 2) and brightness (a
// ladder of fourteen values) of the display, in [Screen] for the normal
// instance and [ScreenLow] for the low instance. The volume keys change the
// selected row; Select confirms; Left and Home put back the values found on
// entry.
//
// The normal instance writes each change and has the display reload it, as
// the scrolling settings do. The low instance never writes the values it is
// editing: the display shows them through a preview command, and [ScreenLow]
// is written once, on Select, so that a power cut mid-edit leaves both
// sections as they were.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelScreen : public TBrisvalKernelLevelForm {
 public:
  static constexpr uint8_t kMinContrast = SavedNumbers::kContrast[0].min;
  static constexpr uint8_t kMaxContrast = SavedNumbers::kContrast[0].max;

  TBrisvalKernelScreen(TMAEntClient* display, TBrisvalKernelMainTool* tool);

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override;

  // [Screen] into contrast and brightness.
  void LoadSettings();
  // contrast and brightness into this instance's section.
  void SaveSettings();
  void BuildForm() override;

  // Shown levels 0..12 and the ladders of the volume keys.
  static uint8_t ContrastLevel(uint8_t contrast);
  static uint8_t BrightnessLevel(uint8_t brightness);
  static uint8_t BrightnessUp(uint8_t brightness);
  static uint8_t BrightnessDown(uint8_t brightness);

  uint8_t contrast = 0;
  uint8_t brightness = 0;
  uint8_t savedContrast = 0;
  uint8_t savedBrightness = 0;
  uint8_t low = 0;

 private:
  const char* Section() const { return low ? "ScreenLow" : "Screen"; }
  // A section's contrast and brightness into contrast and brightness.
  void LoadSection(const char* section);
  // Makes the display show the values being edited.
  void Show();
  void Cancel() override;
  uint8_t committed = 0;
};
