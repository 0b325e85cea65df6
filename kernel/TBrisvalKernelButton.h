#pragma once

#include <cstdint>
#include <sys/select.h>

#include "kernel/TBrisvalKernelIHMBuilder.h"

// The base of every screen of the controller: the screen model and display
// writer, an optional open child screen, and the fixed interface through
// which the main object and the key dispatcher drive a screen. A key goes
// to the deepest open child (the Route* operations).
//
// Activation: the caller makes a screen current with Enter (reset its state,
// register what it listens to, choose its layout) and then Draw (fill the
// model and send it). Leave tidies up before another screen takes over;
// AfterLeave follows it, and is also called when a timed popup that the
// screen opened closes. AddFds, RemoveFds and HandleFds let a screen that
// owns connections or timers take part in the loop.
//
// The child is not owned: the main object owns and deletes every screen.
//
// Threading: used by the controller's loop thread only.
class TBrisvalKernelButton : public TBrisvalKernelIHMBuilder {
 public:
  TBrisvalKernelButton(TMAEntClient* display, TBrisvalKernelMainTool* tool);
  ~TBrisvalKernelButton() override;

  // arg: 0, -1, a step value, or the address of the owner or parent screen.
  virtual void Enter(intptr_t arg) = 0;
  virtual void AfterLeave() = 0;
  virtual void Draw() = 0;
  virtual void Leave() = 0;
  virtual void AddFds(fd_set& /*master*/) {}
  virtual void RemoveFds(fd_set& /*master*/) {}
  virtual void HandleFds(fd_set& /*ready*/) {}
  // True when the screen consumed the key.
  virtual bool FilterKey(uint16_t /*code*/, uint16_t /*kind*/) { return false; }
  virtual void OnKeyUp(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnKeyDown(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnKeyRight(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnKeyLeft(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnKeySelect(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnKeyHome(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnKeyFav(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnKeyPreset(uint8_t /*preset*/, uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnVolumeUp(uint8_t /*longPress*/, uint8_t /*kind4*/) {}
  virtual void OnVolumeDown(uint8_t /*longPress*/, uint8_t /*kind4*/) {}

  // The screen at the end of the child chain that starts here.
  static TBrisvalKernelButton* Deepest(TBrisvalKernelButton* screen);

  // Key routing: the slot is called on the deepest child of screen.
  static void RouteKeyUp(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteKeyDown(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteKeyRight(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteKeyLeft(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteKeySelect(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteKeyHome(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteKeyFav(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteKeyPreset(TBrisvalKernelButton* screen, uint8_t preset, uint8_t longPress,
                             uint8_t kind4);
  static void RouteVolumeUp(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  static void RouteVolumeDown(TBrisvalKernelButton* screen, uint8_t longPress, uint8_t kind4);
  // The raw key goes to the child's FilterKey, or the screen's own when it
  // has no child; a grandchild is never asked.
  static bool RouteFilterKey(TBrisvalKernelButton* screen, uint16_t code, uint16_t kind);

  // The sub-screen open inside this one; null when none.
  TBrisvalKernelButton* child = nullptr;
};
