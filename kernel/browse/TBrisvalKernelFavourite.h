#pragma once

#include "kernel/browse/TBrisvalKernelSourceStub.h"

class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;

// The favourites screen as it stands until it is built: its entry (at
// index 4 of the top menu) and an empty list.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelFavourite : public TBrisvalKernelSourceStub {
 public:
  static constexpr int kEntryIndex = 4;

  TBrisvalKernelFavourite(TMAEntClient* display, TBrisvalKernelCache* /*cache*/,
                          TBrisvalKernelPlay* /*play*/, TBrisvalKernelUPnP* /*upnp*/,
                          TBrisvalKernelMainTool* tool)
      : TBrisvalKernelSourceStub(display, tool, "KERNEL_BROWSER_FAVOURITE_TITLE", 0x16) {}

  void AddBrowserEntry(TMAList* entries) {
    AddEntry(entries, kEntryIndex);
    Report();
  }
};
