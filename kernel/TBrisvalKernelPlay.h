#pragma once

#include <cstdint>
#include <ctime>
#include <sys/select.h>

#include "framework/net/TMAEntClient.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/TBrisvalKernelPlayback.h"
#include "kernel/TBrisvalKernelPlaybackListener.h"
#include "kernel/TBrisvalKernelPlayOptions.h"
#include "kernel/TBrisvalKernelPlayOptionsListener.h"
#include "kernel/TBrisvalKernelRendererBridge.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "kernel/TBrisvalKernelWaitPopup.h"

class TBrisvalKernelCache;
class TBrisvalKernelUPnP;

// The play screen: the main display of what plays (title, second line,
// position clock, the bottom bar), the keys, the zapping popup and the
// screen's timers. What plays is the playback it is built on
// (TBrisvalKernelPlayback: the audio link, the item, zapping, volume),
// whose operations the other screens and the main object call through this
// object; the UPnP renderer's requests go to its renderer bridge
// (TBrisvalKernelRendererBridge).
//
// It keeps working while another screen is current: the playback's events
// update the state, and a change is drawn only while the screen is active
// (the end-of-item paths draw in any case).
//
// Threading: the controller's loop thread only. HandleFds serves the audio
// link; every callback runs inside the loop pass that read its bytes.
class TBrisvalKernelPlay : public TBrisvalKernelButton,
                           public TBrisvalKernelPlayback,
                           public TBrisvalKernelPlaybackListener,
                           public TBrisvalKernelCacheListener,
                           public TBrisvalKernelUPnPListener,
                           public TBrisvalKernelPlayOptionsListener {
 public:
  // clock: the clock every time of this screen comes from.
  TBrisvalKernelPlay(TMAEntClient* display, TMAEntClient* audio, TBrisvalKernelCache* cache,
                     TBrisvalKernelUPnP* upnp, TBrisvalKernelMainTool* tool, PlatformClock* clock);
  ~TBrisvalKernelPlay() override;

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void AddFds(fd_set& master) override;
  void RemoveFds(fd_set& master) override;
  void HandleFds(fd_set& ready) override;
  bool FilterKey(uint16_t code, uint16_t kind) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyFav(uint8_t longPress, uint8_t kind4) override;
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;
  void OnVolumeUp(uint8_t longPress, uint8_t kind4) override;
  void OnVolumeDown(uint8_t longPress, uint8_t kind4) override;

  // ---- cache answers and UPnP frames
  void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                     uint8_t requestId) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  // ---- what the playback tells the screen
  void OnPlaybackChanged() override { Draw(); }
  void OnPlaybackStarted() override;
  void OnZapStarted() override;
  void OnItemEndZapping() override;
  void OnItemEnded() override { options.OnItemEnded(); }
  void OnItemTimeChanged() override { options.RefreshBookmarkAction(); }
  void OnSeekStepsVoid() override;
  void OnClockRunning(uint8_t h, uint8_t m, uint8_t s) override;
  uint32_t OnClockHeld(uint32_t position, uint32_t total) override;
  void OnClockTotal() override;

  // ---- for the other screens and the main object (the rest is the playback's)
  void OnUsbKeyRemoved();
  void SetButtonListener(TBrisvalKernelButtonListener* listener) { owner = listener; }
  // The volume keys of the main object: in seek mode they move the target.
  void VolumeUp();
  void VolumeDown();
  // Makes this screen the target of the volume keys (true) or gives them
  // back (false); remembered so that leaving the screen always gives them
  // back.
  void TakeVolumeKeys(bool on) override;

  // Fills the model of the main display (nothing while a list or a 4-s
  // screen covers it); SendScreen sends it.
  void DrawMain() override;
  void ShowZapPopup(const char* key) override { zapPopup.Show(key); }
  void CloseZapPopup() override { zapPopup.Close(); }
  void OnOptionsLeaveScreen() override {
    if (owner != nullptr) owner->OnButtonFinished(this);
  }

  // ---- the options, equaliser, sleep timer, seek, favourite, bookmark and
  // transaction screens, whose state is their own: the const view reads
  // it, the other reaches only their operations.
  const TBrisvalKernelPlayOptions& Options() const { return options; }
  TBrisvalKernelPlayOptions& Options() { return options; }

 private:
  bool active = false;
  TBrisvalKernelButtonListener* owner = nullptr;
  // The popup this screen must close itself (zapping, a favourite on its way).
  TBrisvalKernelWaitPopup zapPopup{this, TBrisvalKernelButton::tool};
  TBrisvalKernelPlayOptions options;
  TBrisvalKernelRendererBridge renderer;
  bool volumeKeysTaken = false;
};
