#pragma once
// The play screen's test bench: the screen on socket pairs for its audio,
// cache and UPnP links, a display capture, a fake clock, and a main tool
// that records volume-key, preset, standby and key-filter calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelLinkPair.h"
#include "KernelTestSupport.h"
#include "framework/links/AudioLink.h"
#include "framework/links/UPnPLink.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "platform/FakeClock.h"

class PlayTool : public FakeTool {
 public:
  void SetVolumeTarget(TBrisvalKernelButton*, bool on) override {
    calls.push_back(std::string("SetVolumeTarget ") + (on ? "on" : "off"));
  }
  void OnPresetKey(const void*, uint8_t preset, uint8_t longPress) override {
    calls.push_back("OnPresetKey " + std::to_string(preset) + " " + std::to_string(longPress));
  }
  void EnterStandby(const void*) override { calls.push_back("EnterStandby"); }
  void EnableKeyFilter(const void*, bool on) override {
    calls.push_back(std::string("EnableKeyFilter ") + (on ? "on" : "off"));
  }
  // How many recorded calls begin with prefix.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

class PlayTest : public ::testing::Test {
 protected:
  PlayTest() {
    play.AddFds(audio.master);
    audio.Drain();
  }

  // A renderer request as the UPnP program sends it.
  void Renderer(uint8_t command, uint8_t b = 0) {
    upnpLink.Send(UPnPLink::EncodeRendererRequest(command, b));
  }
  void Renderer(const ControlFrameWriter& frame) { upnpLink.Send(frame); }
  void SetUri(const std::string& uri, const std::string& title = "T",
              const std::string& artist = "") {
    UPnPLink::SetUriRequest r;
    r.uri = uri;
    r.title = title;
    r.artist = artist;
    Renderer(UPnPLink::EncodeSetUri(r));
  }
  // The B of every VOLUME frame sent to the audio engine since the last call.
  std::vector<int> Volumes() {
    std::vector<int> out;
    for (const auto& f : audio.Frames())
      if (f[2] == AudioLink::BV_IPC_AUDIO_TYPE_VOLUME) out.push_back(f[1]);
    return out;
  }

  DisplayCapture display;
  KernelLinkPair audio;
  KernelLinkPair cacheLink;
  KernelLinkPair upnpLink;
  PlayTool tool;
  FakeClock clock;
  TBrisvalKernelCache cache{&cacheLink.client, &tool, &clock};
  TBrisvalKernelUPnP upnp{&upnpLink.client, &tool, &clock};
  TBrisvalKernelPlay play{&display.client, &audio.client, &cache, &upnp, &tool, &clock};
};
