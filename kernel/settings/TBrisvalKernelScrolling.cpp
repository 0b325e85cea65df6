/*
 * Edits the step and speed in [Scrolling] with the volume keys, writing each change and having the
 * display reload it through Apply. The constructor loads the file once. Enter only snapshots the
 * current values for Cancel, so the fields carry what this screen last wrote. The speed row is
 * shown as a level from SpeedLevel and stepped through DelayOfLevel, which puts an off-ladder
 * delay back on the ladder.
 */
#include "kernel/settings/TBrisvalKernelScrolling.h"

#include "framework/links/ShowLink.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"

TBrisvalKernelScrolling::TBrisvalKernelScrolling(TMAEntClient* display,
                                                 TBrisvalKernelMainTool* tool)
    : TBrisvalKernelLevelForm(display, tool) {
  LoadSettings();
}

// Rounds to the nearest multiple of the step and counts down from 12. 700000 gives
// (700000+50000)/100000 = 7, so level 6; 640000 gives 6, so level 7. Delays at or under one step
// show 12, and delays at or over the maximum show 0.
uint8_t TBrisvalKernelScrolling::SpeedLevel(int delay) {
  if (delay <= kDelayStep) return kMaxSpeedLevel;
  if (delay >= kMaxDelay) return 0;
  return static_cast<uint8_t>(kMaxSpeedLevel + 1 - (delay + kDelayStep / 2) / kDelayStep);
}

void TBrisvalKernelScrolling::LoadSettings() {
  TMAIniFile file(kSettingsFile, true);
  // Shown and stepped as the display uses them: held inside what this
  // screen sets (a step of 300 is 12, not the 44 of its low byte).
  delay = SavedNumbers::kScrollDelayUs.Read(file);
  offset = static_cast<uint8_t>(SavedNumbers::kScrollStep.Read(file));
}

void TBrisvalKernelScrolling::SaveSettings() {
  TMAIniFile file(kSettingsFile, false);
  file.WriteInt("Scrolling", "Delay", delay);
  file.WriteInt("Scrolling", "Offset", offset);
}

void TBrisvalKernelScrolling::BuildForm() {
  layout = kLayoutForm;
  ClearForm();
  SetFormTitle(tool->Translate("KERNEL_CONFIGURATION_SCROLLING_TITLE"));
  SetFormLayout(3);
  AddFormRow(tool->Translate("KERNEL_CONFIGURATION_SCROLLING_PIXEL"), offset, firstRowSelected, 1);
  AddFormRow(tool->Translate("KERNEL_CONFIGURATION_SCROLLING_TIME"), SpeedLevel(delay),
             static_cast<uint8_t>(1 - firstRowSelected), 2);
  AddFormValueRow(tool->Translate("KERNEL_CONFIGURATION_SCROLLING_EXAMPLE_STATIC"),
                  tool->Translate("KERNEL_CONFIGURATION_SCROLLING_EXAMPLE_DYNAMIC"), 3);
  SetFormButton(kBarLeft, tool->Translate("KERNEL_IHM_CANCEL"), kIconLeftArrow);
  SetFormButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  SendScreen();
}

void TBrisvalKernelScrolling::Enter(intptr_t) {
  savedOffset = offset;
  savedDelay = delay;
  firstRowSelected = 1;
}

void TBrisvalKernelScrolling::AfterLeave() {
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelScrolling::Apply() {
  SaveSettings();
  ReloadDisplaySettings();
  BuildForm();
}

void TBrisvalKernelScrolling::OnVolumeUp(uint8_t, uint8_t) {
  if (firstRowSelected) {
    if (offset < kMaxOffset) offset++;
  } else {
    // Steps from the shown level: 650000 shows 6, so Up writes DelayOfLevel(7) = 600000. At level
    // 12 the delay is rewritten as level 12's.
    const uint8_t level = SpeedLevel(delay);
    delay = DelayOfLevel(level < kMaxSpeedLevel ? static_cast<uint8_t>(level + 1) : level);
  }
  Apply();
}

void TBrisvalKernelScrolling::OnVolumeDown(uint8_t, uint8_t) {
  if (firstRowSelected) {
    if (offset > 0) offset--;
  } else {
    const uint8_t level = SpeedLevel(delay);
    delay = DelayOfLevel(level > 0 ? static_cast<uint8_t>(level - 1) : level);
  }
  Apply();
}

// Every change is already written, so Select only confirms.
void TBrisvalKernelScrolling::OnKeySelect(uint8_t, uint8_t) {
  tool->ShowPopup(this, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate("KERNEL_CONFIGURATION_SCROLLING_SUCCESS"));
}

// Writes the entry values back, since each edit was saved at once.
void TBrisvalKernelScrolling::Cancel() {
  offset = savedOffset;
  delay = savedDelay;
  SaveSettings();
  ReloadDisplaySettings();
}
