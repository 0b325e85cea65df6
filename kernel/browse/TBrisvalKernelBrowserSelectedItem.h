#pragma once

// The record of a chosen source item that a sub-screen passes to its
// browser. The controller core reads none of its fields; the browsing
// screens give it its content.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelBrowserSelectedItem {
 public:
  virtual ~TBrisvalKernelBrowserSelectedItem() = default;
};
