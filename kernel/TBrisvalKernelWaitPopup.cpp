/*
 * Shows and closes one screen's waiting popup through the main object. A flag records whether it
 * is up, so Close acts only once per Show or MarkOpen.
 */
#include "kernel/TBrisvalKernelWaitPopup.h"

#include "kernel/TBrisvalKernelMainTool.h"

TBrisvalKernelWaitPopup::TBrisvalKernelWaitPopup(TBrisvalKernelIHMBuilder* ownerScreen,
                                                 TBrisvalKernelMainTool* mainTool)
    : owner(ownerScreen), tool(mainTool) {}

void TBrisvalKernelWaitPopup::Show(const char* key) {
  // The flag is set even when tool is null, so IsOpen reports what was asked.
  open = true;
  if (tool != nullptr)
    tool->ShowPopup(nullptr, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
                    tool->Translate(key));
}

void TBrisvalKernelWaitPopup::Close() {
  if (!open) return;
  open = false;
  if (tool != nullptr) tool->ClosePopup(owner);
}
