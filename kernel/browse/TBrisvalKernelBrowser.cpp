#include "kernel/browse/TBrisvalKernelBrowser.h"

#include "kernel/TBrisvalKernelMainTool.h"

TBrisvalKernelBrowser::TBrisvalKernelBrowser(TMAEntClient* display, TBrisvalKernelCache* /*cache*/,
                                             TBrisvalKernelPlay* /*play*/, TBrisvalKernelUPnP* /*upnp*/,
                                             TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool) {}

void TBrisvalKernelBrowser::Enter(intptr_t) {
  active = 1;
  layout = kLayoutList;
  tool->SetUsbKeyListener(this);
}

void TBrisvalKernelBrowser::AfterLeave() {
  active = 0;
  tool->SetUsbKeyListener(nullptr);
}

void TBrisvalKernelBrowser::Leave() { child = nullptr; }

void TBrisvalKernelBrowser::BuildTopMenu() {
  const intptr_t keep = GetSelectedListValue();
  ClearList();
  SetListTitle(tool->Translate("KERNEL_BROWSER_TITLE"));
  if (showMediaServers)
    AddListItem(tool->Translate("KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_MENU"), 0, kEntryMediaServers);
  if (showFavourites) AddListItem(tool->Translate("KERNEL_BROWSER_FAVOURITE_TITLE"), 0, kEntryFavourites);
  if (showUsbKey && usbKeyMounted) AddListItem(tool->Translate("KERNEL_BROWSER_USB_TITLE"), 0, kEntryUsbKey);
  if (showConfiguration) {
    AddListItem(tool->Translate("KERNEL_BROWSER_CONFIGURATION_TITLE"), 0, kEntryConfiguration);
    AddListItem(tool->Translate("KERNEL_BROWSER_ECONOMY_TITLE"), 0, kEntryEconomy);
  }
  if (openedFromOutside) {
    openedFromOutside = 0;
  } else if (keep != 0) {
    SelectListValue(keep);
  }
}

void TBrisvalKernelBrowser::Draw() {
  if (!active) return;
  layout = kLayoutList;
  BuildTopMenu();
  SendScreen();
}

void TBrisvalKernelBrowser::OnKeyUp(uint8_t, uint8_t) {
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelBrowser::OnKeyDown(uint8_t, uint8_t) {
  SelectNextListItem();
  SendScreen();
}

void TBrisvalKernelBrowser::OnKeySelect(uint8_t, uint8_t) {
  switch (GetSelectedListValue()) {
    case kEntryConfiguration:
      tool->ShowConfig(this);
      break;
    case kEntryEconomy:
      tool->EnterStandby(this);
      break;
    default:
      break;
  }
}

void TBrisvalKernelBrowser::OnKeyHome(uint8_t, uint8_t) {
  if (owner != nullptr) owner->OnButtonNext(this);
}

void TBrisvalKernelBrowser::OnUsbKey(TBrisvalKernelMainTool*, bool mounted, const TMAString&) {
  usbKeyMounted = mounted ? 1 : 0;
  if (active && child == nullptr) Draw();
}

void TBrisvalKernelBrowser::ShowCurrentSource() { Draw(); }
void TBrisvalKernelBrowser::OpenUsbKey() {}
void TBrisvalKernelBrowser::OpenFavourites() {}
