#pragma once

class TBrisvalKernelBrowserSelectedItem;
class TBrisvalKernelButton;

// How a source sub-screen reports to the browser (or to an alarm screen
// that uses a browser to choose its source): a choice was made, the
// sub-screen has added its top-menu entries, the Right key.
//
// Threading: called on the controller's loop thread only.
class TBrisvalKernelBrowserListener {
 public:
  // item lives only for the call; a receiver that needs it later copies it.
  virtual void OnItemSelected(TBrisvalKernelButton* sender,
                              const TBrisvalKernelBrowserSelectedItem* item) = 0;
  virtual void OnEntriesReady(TBrisvalKernelButton* /*sender*/) {}
  virtual void OnRightKey(TBrisvalKernelButton* /*sender*/, bool /*longPress*/) {}

 protected:
  ~TBrisvalKernelBrowserListener() = default;
};
