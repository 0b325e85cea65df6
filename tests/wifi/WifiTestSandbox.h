#pragma once
// A sandbox for the Wi-Fi tests: the simulated radio (tools/wifiradio)
// under the names of the tools it stands in for, a neighbourhood written by
// the test, and the working directory at root/bin (so that ../data/sav is
// the sandbox's).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/wireless/TMAListenerWireless.h"
#include "kernel/wireless/TMAWifi.h"
#include "kernel/wireless/TMAWirelessAccessPoint.h"

class WifiTestSandbox {
 public:
  WifiTestSandbox() {
    char dir[] = "/tmp/wifitestXXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    root = dir;
    Shell("mkdir -p '" + root + "'/etc '" + root + "'/var '" + root + "'/radio '" + root +
          "'/root/bin '" + root +
          "'/root/data/sav && '" BRISVAL_RADIO_TOOL "' --install '" + root + "/fakebin'");
    Write("radio/wlan0", "ap none\nessid -\nquality 0 0 0\ndongle 0\n");
    Write("etc/wifi.macaddress", "02:42:56:00:00:01");
    setenv("BRISVAL_ROOT", root.c_str(), 1);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd = cwd;
    if (chdir((root + "/root/bin").c_str()) != 0) std::abort();
  }
  ~WifiTestSandbox() {
    if (chdir(oldCwd.c_str()) != 0) std::abort();
    unsetenv("BRISVAL_ROOT");
    Shell("rm -rf '" + root + "'");
  }

  static void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  }
  void Write(const std::string& relative, const std::string& text) const {
    std::ofstream(root + "/" + relative, std::ios::binary) << text;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& relative) const {
    struct stat st {};
    return stat((root + "/" + relative).c_str(), &st) == 0;
  }
  int Mode(const std::string& relative) const {
    struct stat st {};
    return stat((root + "/" + relative).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777)
                                                           : -1;
  }
  // Replaces a stand-in with a shell script of the test.
  void StandIn(const std::string& name, const std::string& script) const {
    unlink((root + "/fakebin/" + name).c_str());  // a link to the radio: not written through
    Write("fakebin/" + name, "#!/bin/sh\n" + script);
    chmod((root + "/fakebin/" + name).c_str(), 0755);
  }
  // The simulated radio re-reads its neighbourhood.
  void Refresh() const {
    Shell("BRISVAL_ROOT='" + root + "' '" + root + "/fakebin/lib/wifiradio' refresh");
  }

  std::string root;
  std::string oldCwd;
};

// One access point of a neighbourhood, as JSON.
inline std::string AccessPointJson(const std::string& essid, const std::string& bssid,
                                   const std::string& security, const std::string& key,
                                   int signal = 60, bool dhcp = true, bool inRange = true) {
  std::string j = "{\"essid\": \"" + essid + "\", \"bssid\": \"" + bssid +
                  "\", \"channel\": 6, \"signal\": " + std::to_string(signal) +
                  ", \"quality\": 50, \"security\": \"" + security + "\", \"key\": \"" + key +
                  "\", \"in_range\": " + (inRange ? "true" : "false") + ", \"dhcp\": ";
  j += dhcp ? "{\"address\": \"10.77.0.20\", \"netmask\": \"255.255.255.0\", \"gateway\": "
              "\"10.77.0.1\", \"dns\": \"10.77.0.1\"}"
            : "null";
  return j + "}";
}

inline std::string Neighbourhood(const std::vector<std::string>& aps,
                                 const std::string& dongle = "0") {
  std::string j = "{\"dongle\": \"" + dongle + "\", \"access_points\": [";
  for (size_t i = 0; i < aps.size(); i++) j += (i ? ", " : "") + aps[i];
  return j + "]}";
}

// A listener that records what the control reports; waits are instant and
// the user cancels after a given number of waits (never by default).
class RecordingListener : public TMAListenerWireless {
 public:
  void OnStateChanged(TMAWireless*, const TMAWirelessAccessPoint&, uint8_t state) override {
    states.push_back(state);
  }
  void OnMessage(TMAWireless*, const TMAString& text) override {
    messages.push_back(text.GetString());
  }
  void OnSignalLevel(TMAWireless*, int level) override { levels.push_back(level); }
  bool WaitCancel(TMAWireless*, int) override { return ++waits == cancelAtWait; }
  bool OnDongleFailure(TMAWireless*) override {
    dongleFailures++;
    return true;
  }
  void OnProgressStep(TMAWireless*, uint8_t) override {}

  std::vector<int> states;
  std::vector<std::string> messages;
  std::vector<int> levels;
  int waits = 0;
  int cancelAtWait = -1;
  int dongleFailures = 0;
};

// The control with its plain pauses made instant.
class InstantWifi : public TMAWifi {
 public:
  using TMAWifi::TMAWifi;
  int pauses = 0;

 protected:
  void Pause(int) override { pauses++; }
};
