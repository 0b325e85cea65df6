#pragma once

#include <cstdint>

#include "framework/links/ShowLink.h"
#include "framework/text/SavedNumbers.h"
#include "kernel/settings/TBrisvalKernelLevelForm.h"

// The scrolling settings: the step (dots per move, 0..12) and the speed
// (delay between moves, 100000..1300000 us) of the display's scrolling text
// lines, in [Scrolling] of the display's settings file. The volume keys
// change the selected row; every change is written and the display reloads
// it at once, so the example line shows it. Select confirms; Left and Home
// put back the values found on entry.
//
// The speed moves on a ladder of thirteen delays, one level per key. A file
// may hold a delay off the ladder (an older device's factory value): the row
// shows the nearest level, and the first key writes a delay of the ladder,
// one level on from that one. A value outside the ranges is shown and
// stepped from the nearer end.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelScrolling : public TBrisvalKernelLevelForm {
 public:
  static constexpr uint8_t kMaxOffset = SavedNumbers::kScrollStep.max;
  static constexpr int kDelayStep = SavedNumbers::kScrollDelayUs.min;
  static constexpr int kMaxDelay = SavedNumbers::kScrollDelayUs.max;
  static constexpr uint8_t kMaxSpeedLevel = 12;

  TBrisvalKernelScrolling(TMAEntClient* display, TBrisvalKernelMainTool* tool);

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override;

  void LoadSettings();
  void SaveSettings();
  void BuildForm() override;

  // The shown level (0..12) of a delay: 1300000 shows 0, 100000 shows 12;
  // a delay off the ladder shows the nearest level.
  static uint8_t SpeedLevel(int delay);
  // The ladder's delay of a level (0..12).
  static int DelayOfLevel(uint8_t level) { return (kMaxSpeedLevel + 1 - level) * kDelayStep; }

  uint8_t offset = 0;
  int delay = 0;
  uint8_t savedOffset = 0;
  int savedDelay = 0;

 private:
  void Cancel() override;
  void Apply();
};
