#pragma once

#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelSourceStub.h"

class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;

// The USB-key browser as it stands until it is built: its entry (appended
// while a key is mounted) and an empty list.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelUsbKey : public TBrisvalKernelSourceStub {
 public:
  TBrisvalKernelUsbKey(TMAEntClient* display, TBrisvalKernelPlay* /*play*/,
                       TBrisvalKernelUPnP* /*upnp*/, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelSourceStub(display, tool, "KERNEL_BROWSER_USB_TITLE", 0x10) {}

  void AddBrowserEntry(TMAList* entries) {
    if (mounted) AddEntry(entries, -1);
    Report();
  }
  void SetMountState(bool plugged, const TMAString& path) {
    mounted = plugged ? 1 : 0;
    mountPath = path;
  }
  void ReopenItem(const TBrisvalKernelBrowserSelectedItem&) { Draw(); }

  uint8_t mounted = 0;
  TMAString mountPath;
};
