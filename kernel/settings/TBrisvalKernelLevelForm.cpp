/*
 * Gives the two-row level forms their shared key handling: drawing takes the volume keys and
 * leaving gives them back, Up and Down swap the selected row, and Left and Home first restore the
 * entry values through Cancel, then tell the listener.
 */
#include "kernel/settings/TBrisvalKernelLevelForm.h"

#include "kernel/TBrisvalKernelMainTool.h"

void TBrisvalKernelLevelForm::Draw() {
  BuildForm();
  tool->SetVolumeTarget(this, true);
}

void TBrisvalKernelLevelForm::Leave() { tool->SetVolumeTarget(this, false); }

void TBrisvalKernelLevelForm::OnKeyUp(uint8_t, uint8_t) {
  // There are only two rows, so Up and Down both flip the flag between 1 and 0.
  firstRowSelected = static_cast<uint8_t>(1 - firstRowSelected);
  BuildForm();
}

void TBrisvalKernelLevelForm::OnKeyDown(uint8_t l, uint8_t k) { OnKeyUp(l, k); }

void TBrisvalKernelLevelForm::OnKeyLeft(uint8_t, uint8_t) {
  Cancel();
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelLevelForm::OnKeyHome(uint8_t, uint8_t) {
  Cancel();
  if (listener != nullptr) listener->OnButtonNext(this);
}
