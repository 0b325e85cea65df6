#pragma once
// The settings screens' test bench: a sandbox folder that is also the
// working directory's parent (so "../data/sav" and "/root/data/sav" are the
// same files, as on the device), a fake tool that records what the screens
// ask of the main object, a play screen with its links on socket pairs, and
// a button listener that records the screens' reports.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
// directory; removed, and the old working directory restored, at the end.
class SettingsSandbox {
 public:
  SettingsSandbox() {
    char dir[] = "/tmp/settingsXXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    root = dir;
    for (const char* d : {"/root", "/root/bin", "/root/data", "/root/data/conf", "/root/data/sav",
                          "/etc", "/var", "/dev"})
      mkdir((root + d).c_str(), 0755);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd = cwd;
    setenv("BRISVAL_ROOT", root.c_str(), 1);
    if (chdir((root + "/root/bin").c_str()) != 0) std::abort();
  }
  ~SettingsSandbox() {
    if (!oldCwd.empty()) (void)!chdir(oldCwd.c_str());
    unsetenv("BRISVAL_ROOT");
    (void)!std::system(("rm -rf '" + root + "'").c_str());
  }
  // A file of the sandbox by its device path ("/root/data/sav/x").
  std::string Path(const std::string& devicePath) const { return root + devicePath; }
  void Write(const std::string& devicePath, const std::string& text) const {
    std::ofstream(Path(devicePath), std::ios::binary) << text;
  }
  std::string Read(const std::string& devicePath) const {
    std::ifstream in(Path(devicePath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& devicePath) const {
    struct stat st {};
    return lstat(Path(devicePath).c_str(), &st) == 0;
  }

  std::string root;
  std::string oldCwd;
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
