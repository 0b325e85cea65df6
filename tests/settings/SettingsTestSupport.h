#pragma once
// The settings screens' test bench: a sandbox folder that is also the
// working directory's parent (so "../data/sav" and "/root/data/sav" are the
// same files, as on the device), a fake tool that records what the screens
// ask of the main object, a play screen with its links on socket pairs, and
// a button listener that records the screens' reports.

#include <string>
#include <vector>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "platform/FakeClock.h"
#include "tests/kernel/KernelLinkPair.h"
#include "tests/kernel/KernelTestSupport.h"
#include "tests/support/TestSandbox.h"

class SettingsTool : public FakeTool {
 public:
  void SetVolumeTarget(TBrisvalKernelButton*, bool on) override {
    volumeTarget = on;
    calls.push_back(std::string("SetVolumeTarget ") + (on ? "on" : "off"));
  }
  void SetLanguage(const TMAString& code) override {
    calls.push_back(std::string("SetLanguage ") + code.GetString());
  }
  TMAString TimeFormat(const TMAString& f) override {
    if (f.GetLength() == 0) return TMAString(format.c_str());
    calls.push_back(std::string("TimeFormat ") + f.GetString());
    return TMAString();
  }
  void OnTimeChanged(const void*) override { calls.push_back("OnTimeChanged"); }
  void UpdateStandbyAlarms(const void*) override { calls.push_back("UpdateStandbyAlarms"); }
  void OnPresetKey(const void*, uint8_t preset, uint8_t) override {
    calls.push_back("OnPresetKey " + std::to_string(preset));
  }
  bool Called(const std::string& call) const {
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) n++;
    return n;
  }

  std::string format = "24";
  bool volumeTarget = false;
};

class ListenerSpy : public TBrisvalKernelButtonListener {
 public:
  void OnButtonFinished(TBrisvalKernelButton* s) override { reports.push_back({"finished", s}); }
  void OnButtonNext(TBrisvalKernelButton* s) override { reports.push_back({"next", s}); }
  struct Report {
    std::string what;
    TBrisvalKernelButton* sender;
  };
  std::vector<Report> reports;
};

// A sandbox root with root/data/{conf,sav}, etc and root/bin as the working
// directory.
class SettingsSandbox : public TestSandbox {
 public:
  SettingsSandbox() : TestSandbox("settings") {
    MakeFolders({"/root/bin", "/root/data/conf", "/root/data/sav", "/etc", "/var", "/dev"});
    Enter("/root/bin");
  }
};

// The links, clients and play screen a settings screen is built with.
struct SettingsBench {
  SettingsSandbox sandbox;
  DisplayCapture display;
  KernelLinkPair audio;
  KernelLinkPair cacheLink;
  KernelLinkPair upnpLink;
  SettingsTool tool;
  FakeClock clock;
  TBrisvalKernelCache cache{&cacheLink.client, &tool, &clock};
  TBrisvalKernelUPnP upnp{&upnpLink.client, &tool, &clock};
  TBrisvalKernelPlay play{&display.client, &audio.client, &cache, &upnp, &tool, &clock};
  ListenerSpy owner;

  // The texts of the TITLE frames sent since the last call.
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    for (const std::string& line : display.Trace())
      if (line.compare(0, 2, "09") == 0) out.push_back(line.substr(line.find('\'')));
    return out;
  }
};
