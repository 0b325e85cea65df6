#pragma once

#include "kernel/browse/TBrisvalKernelSourceStub.h"

class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;

// The media-server screen as it stands until it is built: its entry (at
// index 2 of the top menu) and an empty list.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelDigitalMedia : public TBrisvalKernelSourceStub {
 public:
  static constexpr int kEntryIndex = 2;

  TBrisvalKernelDigitalMedia(TMAEntClient* display, TBrisvalKernelUPnP* /*upnp*/,
                             TBrisvalKernelPlay* /*play*/, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelSourceStub(display, tool, "KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_MENU", 0x5b) {
  }

  void AddBrowserEntry(TMAList* entries) {
    AddEntry(entries, kEntryIndex);
    Report();
  }
  void CloseLoadingPopup() {}
  void ShowPlayingServer() { Draw(); }
};
