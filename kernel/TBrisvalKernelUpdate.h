#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/links/ReceiveQueue.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

// The update screen and the controller's client of the update link (the
// firmware update agent BrisvalUpdate, 127.0.0.1:2010).
//
// As a screen it is a child of the configuration menu: a list of the two
// sources of an update (the USB key, the update server). To open it, the
// menu sets `listener` to itself, makes the screen its child and calls
// Enter(0) and Draw(); Left then reports OnButtonFinished, Home
// OnButtonNext, and a result popup's end reports OnButtonFinished too.
//
// As the link's client it answers the agent's offers (accepted at boot when
// idle; later ones silently, when the user has been away, the check then
// waiting for the next key: HasPendingCheck, StartPendingCheck), confirms
// flashing once the agent found the images ready, shows the progress and
// the results, and reboots the device after a successful flash. A low
// battery refuses every check and cancels a ready update. An update started
// by an offer takes the display without being opened by the menu (the main
// object then makes it the current screen); once it ends without a reboot
// the source menu comes back; after a flash the screen stays at 100 % for
// the restart (Left, Home or a preset key leave it, should it not come).
//
// While a check or an update runs the device is busy (keys are ignored) and
// the backlight is held.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelUpdate : public TBrisvalKernelButton, public TMAListenerEntClient {
 public:
  // updateState
  static constexpr int kIdle = 0;
  static constexpr int kChecking = 1;
  static constexpr int kUpdating = 2;
  // updateOrigin
  static constexpr int kOriginNone = 0;
  static constexpr int kOriginUsbKey = 1;
  static constexpr int kOriginServer = 2;
  static constexpr int kOriginOffer = 3;
  // The two list entries' values.
  static constexpr intptr_t kItemUsbKey = 1;
  static constexpr intptr_t kItemServer = 2;
  // The centre icon of the checking and updating screens.
  static constexpr uint8_t kIconWait = 30;

  TBrisvalKernelUpdate(TMAEntClient* display, TMAEntClient* link, TBrisvalKernelMainTool* owner);
  ~TBrisvalKernelUpdate() override;
  TBrisvalKernelUpdate(const TBrisvalKernelUpdate&) = delete;
  TBrisvalKernelUpdate& operator=(const TBrisvalKernelUpdate&) = delete;

  // ---- TBrisvalKernelButton
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void AddFds(fd_set& set) override;
  void RemoveFds(fd_set& set) override;
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;

  // ---- TMAListenerEntClient
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;

  // One 6-byte record of the agent.
  void OnUpdateMessage(uint8_t command, uint8_t a, uint8_t b);
  // NETWORK up or down to the agent (the main object's SetNetworkState).
  void SetNetworkState(bool up);
  // A silently accepted offer waits for the user's next key; the main loop
  // then starts its check.
  bool HasPendingCheck() const { return checkOnNextKey; }
  void StartPendingCheck();
  // A check or an update is running (not one that waits for a key): the
  // idle timers and alarms leave the display to it.
  bool InProgress() const { return updateState != kIdle && !checkOnNextKey; }

  TMAEntClient* updateLink;
  TBrisvalKernelMainTool* owner;
  int updateState = kIdle;
  int updateOrigin = kOriginNone;
  bool checkOnNextKey = false;
  // Set by the configuration menu when it opens this screen.
  TBrisvalKernelButtonListener* listener = nullptr;
  // This screen is on the display: its own list, or a check or an update.
  bool shown = false;
  // The configuration menu opened it (Enter) and has not closed it (Leave).
  bool entered = false;
  // The agent wrote the images: the device restarts.
  bool flashed = false;

 private:
  void Send(uint8_t command, uint8_t b);
  // An offer's flash is over and this screen waits for the restart: Left,
  // Home and the preset keys leave it.
  bool LeftAfterFlash() const;
  void StartCheck();
  void ShowWaitScreen(const char* titleKey, bool gauge);
  void Popup(ShowLink::PopupIcon icon, int mode, const char* key);
  void OnOffer(uint8_t b);
  void OnStatus(uint8_t b);
  void OnFlashResult(uint8_t b);
  void OnProgress(uint8_t a, uint8_t b);

  ReceiveQueue queue;
  fd_set* master = nullptr;
};
