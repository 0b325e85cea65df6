#pragma once

class TBrisvalKernelButton;

// How a screen tells its owner that it has finished, or asks for the next
// main screen. The main object implements it for the top-level screens;
// screens with sub-screens implement it for their children.
//
// Threading: called on the controller's loop thread only.
class TBrisvalKernelButtonListener {
 public:
  virtual void OnButtonFinished(TBrisvalKernelButton* sender) = 0;
  virtual void OnButtonNext(TBrisvalKernelButton* /*sender*/) {}

 protected:
  ~TBrisvalKernelButtonListener() = default;
};
