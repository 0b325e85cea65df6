#pragma once

#include "framework/text/TMAString.h"

class TBrisvalKernelIHMBuilder;
class TBrisvalKernelMainTool;

// A popup that a screen opens while it waits for an answer (the cache's,
// the UPnP program's) and must close itself: it stays up (plain mode) until
// Close. It remembers whether it is up, so that a screen closes only what it
// opened, once. A screen that opens another popup of its own that it must
// also close (an error, a "working" note) marks it with MarkOpen.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelWaitPopup {
 public:
  // owner: the screen whose popups these are (named when closing them).
  TBrisvalKernelWaitPopup(TBrisvalKernelIHMBuilder* owner, TBrisvalKernelMainTool* tool);

  // Shows the translation of key with the waiting icon, no listener.
  void Show(const char* key = "KERNEL_BROWSER_SEARCH_RADIO");
  // Closes the popup when this screen has one up.
  void Close();
  void MarkOpen() { open = true; }
  // The popup went away by itself (a screen change closes every popup).
  void Forget() { open = false; }
  bool IsOpen() const { return open; }

 private:
  TBrisvalKernelIHMBuilder* owner;
  TBrisvalKernelMainTool* tool;
  bool open = false;
};
