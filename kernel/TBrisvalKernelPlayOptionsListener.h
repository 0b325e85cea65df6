#pragma once

// What the play screen's options (TBrisvalKernelPlayOptions) ask of the
// play screen beyond drawing and playing: its main display, the volume
// keys, its wait popup and leaving it.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelPlayOptionsListener {
 public:
  virtual ~TBrisvalKernelPlayOptionsListener() = default;

  // Fills the model of the main display (SendScreen sends it).
  virtual void DrawMain() = 0;
  // Takes the volume keys (true) or gives them back (false).
  virtual void TakeVolumeKeys(bool on) = 0;
  // Shows the popup the play screen closes when the cache answers.
  virtual void ShowZapPopup(const char* key) = 0;
  virtual void CloseZapPopup() = 0;
  // The key leaves the play screen, as on its main display.
  virtual void OnOptionsLeaveScreen() = 0;
};
