#pragma once

#include "framework/text/TMAString.h"

class TBrisvalKernelMainTool;

// The one listener that the main object tells when a USB key is mounted or
// removed, and at once when it registers (the present state).
//
// Threading: called on the controller's loop thread only.
class TBrisvalKernelUsbKeyListener {
 public:
  // path is a copy of the mount path, empty when the key was removed.
  virtual void OnUsbKey(TBrisvalKernelMainTool* owner, bool mounted, const TMAString& path) = 0;

 protected:
  ~TBrisvalKernelUsbKeyListener() = default;
};
