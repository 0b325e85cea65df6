/*
 * Standby screen: Enter picks the message layout and sends the indicators; AfterLeave switches the
 * display back on; Draw and Leave do nothing.
 */
#include "kernel/TBrisvalKernelEconomy.h"

TBrisvalKernelEconomy::TBrisvalKernelEconomy(TMAEntClient* display, TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool), owner(tool) {}

TBrisvalKernelEconomy::~TBrisvalKernelEconomy() = default;

void TBrisvalKernelEconomy::Enter(intptr_t) {
  layout = kLayoutMessage;
  // The indicators, then the display off, in one go.
  SendMessageIndicators();
}

void TBrisvalKernelEconomy::AfterLeave() { DisplayOn(); }

void TBrisvalKernelEconomy::Draw() {}

void TBrisvalKernelEconomy::Leave() {}
