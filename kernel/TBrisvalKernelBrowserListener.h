#pragma once

class TBrisvalKernelBrowserSelectedItem;

// How a source sub-screen reports to the browser (or to an alarm screen
// that uses a browser to choose its source).
//
// Threading: called on the controller's loop thread only.
class TBrisvalKernelBrowserListener {
 public:
  virtual void OnItemSelected(TBrisvalKernelBrowserSelectedItem* item) = 0;
  virtual void OnBackToMenu(bool /*flag*/) {}
  virtual void OnRightKey(bool /*flag*/) {}

 protected:
  ~TBrisvalKernelBrowserListener() = default;
};
