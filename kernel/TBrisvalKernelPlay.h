#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelCache;
class TBrisvalKernelUPnP;

// The play screen, reduced to what the main object needs of it while the
// playback logic is not built: it owns the audio link in the loop (reads and
// drops what the audio engine sends), reports that nothing plays, and keeps
// the operations the main object calls.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelPlay : public TBrisvalKernelButton, public TMAListenerEntClient {
 public:
  TBrisvalKernelPlay(TMAEntClient* display, TMAEntClient* audio, TBrisvalKernelCache* cache,
                     TBrisvalKernelUPnP* upnp, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelButton(display, tool), audio(audio), cache(cache), upnp(upnp) {}

  void Enter(intptr_t) override { layout = kLayoutMenu; }
  void AfterLeave() override {}
  void Draw() override {
    ClearMenu();
    SendScreen();
  }
  void Leave() override {}

  void AddFds(fd_set& set) override {
    master = &set;
    audio->listener = this;
    audio->AddToSet(set);
  }
  void RemoveFds(fd_set& set) override { audio->RemoveFromSet(set); }
  void HandleFds(fd_set& ready) override { audio->OnReadable(ready); }

  void OnReceive(TMAEntClient*, const char*, uint16_t) override {}
  void OnClose(TMAEntClient* client) override {
    if (master != nullptr) client->RemoveFromSet(*master);
  }

  bool IsPlaying() const { return playing != 0; }
  void Stop() { playing = paused = 0; }
  void Replay() {}
  void VolumeUp() {}
  void VolumeDown() {}
  void SetCodecWatchdog(bool /*off*/) {}
  void OnUsbKeyRemoved() {}
  // What the play screen holds: nothing yet.
  bool GetPlayingSource(bool& mediaServerItem, bool& serviceItem, int& itemId, int& backMenuId,
                        TMAString& source) {
    mediaServerItem = serviceItem = false;
    itemId = backMenuId = 0;
    source = "";
    return true;
  }
  void SetButtonListener(TBrisvalKernelButtonListener* l) { owner = l; }

  uint8_t playing = 0;
  uint8_t paused = 0;
  TBrisvalKernelButtonListener* owner = nullptr;

 private:
  TMAEntClient* audio;
  TBrisvalKernelCache* cache;
  TBrisvalKernelUPnP* upnp;
  fd_set* master = nullptr;
};
