#pragma once

#include <cstdint>
#include <ctime>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "platform/PlatformClock.h"

// The reset page: asks YES / NO and, on YES, returns the device to its
// factory settings: every saved settings file goes except the set-up file,
// a one-byte reset marker is left, and the device reboots about 3 s later
// (the menu serves HandleFds meanwhile; keys are not taken).
//
// The factory files under /root/data/conf are never written: the set-up
// file simply stays where it is.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelReset : public TBrisvalKernelButton {
 public:
  static constexpr const char* kSavedDir = "/root/data/sav";
  static constexpr const char* kSetupName = "BrisvalSetup.ini";
  static constexpr const char* kMarkerFile = "/root/data/sav/BrisvalReset.ini";
  static constexpr int64_t kRebootDelayUs = 3000000;

  // clock: the reboot delay's clock (null: the system's).
  TBrisvalKernelReset(TMAEntClient* display, TBrisvalKernelMainTool* tool, PlatformClock& clock);

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override;
  void Leave() override {}
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;

  // Right or Select: NO finishes, YES resets.
  void RunReset();
  // Removes every file of the saved-settings folder but the set-up file.
  static void RemoveSavedSettings();

  TBrisvalKernelButtonListener* listener = nullptr;
  // Monotonic microseconds of the reboot; 0 when none is due.
  int64_t rebootAtUs = 0;

 private:
  PlatformClock* clock;
};
