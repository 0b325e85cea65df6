#pragma once
// A sandbox for the Wi-Fi tests: the simulated radio (tools/wifiradio)
// under the names of the tools it stands in for, a neighbourhood written by
// the test, and the working directory at root/bin (so that ../data/sav is
// the sandbox's).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/wireless/TMAListenerWireless.h"
#include "kernel/wireless/TMAWifi.h"
#include "kernel/wireless/TMAWirelessAccessPoint.h"
#include "tests/support/TestSandbox.h"

class WifiTestSandbox : public TestSandbox {
 public:
  WifiTestSandbox() : TestSandbox("wifitest") {
    MakeFolders({"etc", "var", "radio", "root/bin", "root/data/sav"});
    Shell("'" BRISVAL_RADIO_TOOL "' --install '" + Path("fakebin") + "'");
    Write("radio/wlan0", "ap none\nessid -\nquality 0 0 0\ndongle 0\n");
    Write("etc/wifi.macaddress", "02:42:56:00:00:01");
    Enter("root/bin");
  }

  static void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  }
  // Replaces a stand-in with a shell script of the test.
  void StandIn(const std::string& name, const std::string& script) const {
    unlink(Path("fakebin/" + name).c_str());  // a link to the radio: not written through
    Write("fakebin/" + name, "#!/bin/sh\n" + script);
    chmod(Path("fakebin/" + name).c_str(), 0755);
  }
  // The simulated radio re-reads its neighbourhood.
  void Refresh() const {
    Shell("BRISVAL_ROOT='" + Root() + "' '" + Path("fakebin/lib/wifiradio") + "' refresh");
  }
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
