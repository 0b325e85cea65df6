// wifiradio: the simulated radio of a host sandbox. One program stands in
// for the wireless tools, wpa_supplicant, arping, killall and the two
// platform scripts that configure wlan0; it is installed under each of
// their names and acts on the name it is called by (the last part of
// argv[0]), so a call costs one small process and no interpreter.
//
//   wifiradio --install FAKEBIN   copies itself to FAKEBIN/lib/wifiradio and
//                                 links every stand-in's name to that copy
//   wifiradio refresh             re-reads the neighbourhood after a test
//                                 changed it (an access point out of range
//                                 drops its association)
//   iwlist wlan0 scan, iwconfig wlan0 essid NAME, ... as the real tools
//
// It answers from $BRISVAL_ROOT/radio/neighbourhood.json (the access points
// in range: ESSID, BSSID, channel, signal, quality, security open / WEP /
// WPA, key, in_range, gateway_replies, and what their DHCP server hands
// out, "dhcp": null for one that never answers), keeps the interface's
// state in radio/state.json and rewrites the link file radio/wlan0, which
// the platform layer of a host build reads in place of the wireless
// ioctls. Every call is appended to var/radio.log as one JSON line with its
// argument vector.
//
// It associates only as the real radio would: an open network with
// encryption off, a WEP network with encryption on and its key (set through
// the platform layer into radio/wlan0.key), a WPA network only through
// wpa_supplicant with the right pass phrase in its configuration file.
//
// Threading: a single-threaded program; calls of several programs at once
// are serialised by an exclusive lock on radio/.lock for the whole call.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/wifiradio/RadioJson.h"

namespace {

const char* const kIface = "wlan0";
const char* const kStandIns[] = {"iwlist",  "iwconfig",     "iwpriv", "ifconfig",
                                 "wpa_supplicant", "killall", "arping", "wifi.setip",
                                 "wifi.unsetip"};
const char* const kAddressFiles[] = {"/etc/ip_local", "/etc/wifi.netmask", "/etc/wifi.gateway",
                                     "/etc/wifi.dns"};

using Args = std::vector<std::string>;

std::string ReadFile(const std::string& path, bool* found = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (found != nullptr) *found = static_cast<bool>(in);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the file whole: a reader sees the old or the new text, never part.
bool ReplaceFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << text)) return false;
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}

std::string Strip(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Hexadecimal pairs to bytes, blanks between pairs allowed; false on any
// other text.
bool FromHex(const std::string& hex, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < hex.size()) {
    if (hex[i] == ' ' || hex[i] == '\t' || hex[i] == '\n' || hex[i] == '\r') {
      i++;
      continue;
    }
    if (i + 1 >= hex.size()) return false;
    const char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    if (end != pair + 2 || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') return false;
    out += static_cast<char>(v);
    i += 2;
  }
  return true;
}

// A number or string of the neighbourhood as text ("dongle": "1" or 1).
std::string AsText(const RadioJson& v, const std::string& fallback) {
  if (v.kind == RadioJson::Kind::kString) return v.string;
  if (v.kind == RadioJson::Kind::kNumber) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v.number));
    return text;
  }
  return v.kind == RadioJson::Kind::kNull ? fallback : v.Dump();
}

class Radio {
 public:
  explicit Radio(const std::string& sandboxRoot) : root(sandboxRoot), radio(root + "/radio") {}

  // The sandbox file of an absolute device path.
  std::string Path(const std::string& devicePath) const {
    size_t from = 0;
    while (from < devicePath.size() && devicePath[from] == '/') from++;
    return root + "/" + devicePath.substr(from);
  }

  void Log(const Args& argv) const {
    std::string line = "{\"argv\": [";
    for (size_t i = 0; i < argv.size(); i++) line += (i ? ", " : "") + RadioJson::Quote(argv[i]);
    line += "]}\n";
    const int fd = open(Path("/var/radio.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                        0644);
    if (fd < 0) return;
    // One write with O_APPEND: lines of calls at once never mix.
    const ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
  }

  void LoadNeighbourhood() {
    if (!RadioJson::Parse(ReadFile(radio + "/neighbourhood.json"), hood)) hood = RadioJson();
    inRange.clear();
    for (const RadioJson& ap : hood["access_points"].items)
      if (ap.kind == RadioJson::Kind::kObject && ap["in_range"].Truth(true)) inRange.push_back(&ap);
  }

  // Takes the lock and reads the state; the lock is held until Save.
  bool Lock() {
    mkdir(radio.c_str(), 0755);
    lockFd = open((radio + "/.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (lockFd < 0) return false;
    while (flock(lockFd, LOCK_EX) != 0)
      if (errno != EINTR) return false;
    RadioJson s;
    RadioJson::Parse(ReadFile(radio + "/state.json"), s);
    up = s["up"].Truth(false);
    auth = static_cast<int>(s["auth"].Number(0));
    keyOn = s["key_on"].Truth(false);
    encOn = s["enc_on"].Truth(false);
    supplicant = s["supplicant"].Truth(false);
    const RadioJson& a = s["associated"];
    associated = a.kind == RadioJson::Kind::kObject;
    if (associated) {
      assocBssid = a["bssid"].Text();
      assocEssidHex = a["essid"].Text();
      assocBy = a["by"].Text();
    }
    return true;
  }

  void Save() {
    if (Associated() == nullptr) associated = false;
    RadioJson s;
    s.kind = RadioJson::Kind::kObject;
    s.members["up"] = RadioJson::Of(up);
    s.members["auth"] = RadioJson::Of(static_cast<double>(auth));
    s.members["key_on"] = RadioJson::Of(keyOn);
    s.members["enc_on"] = RadioJson::Of(encOn);
    s.members["supplicant"] = RadioJson::Of(supplicant);
    if (associated) {
      RadioJson a;
      a.kind = RadioJson::Kind::kObject;
      a.members["bssid"] = RadioJson::Of(assocBssid);
      a.members["essid"] = RadioJson::Of(assocEssidHex);
      a.members["by"] = RadioJson::Of(assocBy);
      s.members["associated"] = a;
    } else {
      s.members["associated"] = RadioJson::Null();
    }
    ReplaceFile(radio + "/state.json", s.Dump());
    WriteLink();
    if (lockFd >= 0) close(lockFd);
    lockFd = -1;
  }

  int Run(const std::string& name, const Args& args) {
    if (name == "iwlist") return Iwlist(args);
    if (name == "ifconfig") return Ifconfig(args);
    if (name == "iwpriv") return Iwpriv(args);
    if (name == "iwconfig") return Iwconfig(args);
    if (name == "wpa_supplicant") return WpaSupplicant(args);
    if (name == "killall") return Killall(args);
    if (name == "wifi.setip") return SetIp(args);
    if (name == "wifi.unsetip") return UnsetIp();
    if (name == "arping") return Arping(args);
    return 0;  // refresh: the state is checked against the neighbourhood
  }

 private:
  // The access point in range the interface is associated with, if any.
  const RadioJson* Associated() const {
    if (!associated) return nullptr;
    for (const RadioJson* ap : inRange)
      if (Upper((*ap)["bssid"].Text()) == Upper(assocBssid)) return ap;
    return nullptr;
  }

  void Associate(const RadioJson& ap, const std::string& essid, const char* by) {
    associated = true;
    assocBssid = ap["bssid"].Text();
    assocEssidHex = Hex(essid);
    assocBy = by;
  }

  void WriteLink() const {
    std::string text;
    const RadioJson* ap = Associated();
    if (ap != nullptr) {
      const double quality = (*ap).Has("quality") ? (*ap)["quality"].Number(0)
                                                  : (*ap)["signal"].Number(0);
      text = "ap " + Upper((*ap)["bssid"].Text()) + "\nessid " + assocEssidHex + "\nquality " +
             std::to_string(static_cast<long long>(quality)) + " 0 0\n";
    } else {
      text = "ap none\nessid -\nquality 0 0 0\n";
    }
    text += "dongle " + AsText(hood["dongle"], "0") + "\n";
    ReplaceFile(radio + "/" + kIface, text);
  }

  // As iwlist prints an ESSID: printable bytes as they are, others \xNN.
  static std::string EscapeEssid(const std::string& raw) {
    std::string out;
    for (const unsigned char b : raw) {
      if (b >= 32 && b < 127 && b != '\\') {
        out += static_cast<char>(b);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    }
    return out;
  }

  static void PrintCell(int n, const RadioJson& ap) {
    const std::string security = ap["security"].Text("open");
    const int channel = static_cast<int>(ap["channel"].Number(1));
    std::printf("          Cell %02d - Address: %s\n", n, Upper(ap["bssid"].Text()).c_str());
    std::printf("                    ESSID:\"%s\"\n", EscapeEssid(ap["essid"].Text()).c_str());
    std::printf("                    Protocol:IEEE 802.11bg\n");
    std::printf("                    Mode:Master\n");
    std::printf("                    Frequency:%.3f GHz (Channel %d)\n", 2.407 + 0.005 * channel,
                channel);
    std::printf("                    Extra: SignalStrength=%d\n",
                static_cast<int>(ap["signal"].Number(0)));
    std::printf("                    Encryption key:%s\n", security == "open" ? "off" : "on");
    std::printf("                    Bit Rates:1 Mb/s; 2 Mb/s; 5.5 Mb/s; 11 Mb/s; 6 Mb/s\n");
    std::printf("                              9 Mb/s; 12 Mb/s; 18 Mb/s; 24 Mb/s; 36 Mb/s\n");
    std::printf("                              48 Mb/s; 54 Mb/s\n");
    if (security == "WPA") {
      std::printf("                    Extra:wpa_ie=dd160050f20101000050f20201000050f20201000050f202\n");
      std::printf("                    Extra:rsn_ie=30140100000fac020100000fac040100000fac020000\n");
    }
  }

  int Iwlist(const Args& args) const {
    if (args.size() < 2 || args[0] != kIface || args[1] != "scan") return 1;
    if (!up) {
      std::fputs("wlan0     Interface doesn't support scanning : Network is down\n", stderr);
      return 255;
    }
    if (inRange.empty()) {
      std::fputs("wlan0     No scan results\n\n", stdout);
      return 0;
    }
    std::fputs("wlan0     Scan completed :\n", stdout);
    int n = 1;
    for (const RadioJson* ap : inRange) PrintCell(n++, *ap);
    std::fputs("\n", stdout);
    return 0;
  }

  int Ifconfig(const Args& args) {
    if (args.empty() || args[0] != kIface) return 1;
    if (args.size() == 2 && args[1] == "up") {
      up = true;
    } else if (args.size() == 2 && args[1] == "down") {
      up = false;
      associated = false;
    }
    return 0;
  }

  int Iwpriv(const Args& args) {
    if (args.size() == 3 && args[0] == kIface && args[1] == "set_auth") {
      char* end = nullptr;
      const long v = std::strtol(args[2].c_str(), &end, 10);
      if (args[2].empty() || *end != '\0') return 1;
      auth = static_cast<int>(v);
    }
    return 0;
  }

  std::string WepKey() const { return Upper(Strip(ReadFile(radio + "/" + kIface + ".key"))); }

  int Iwconfig(const Args& args) {
    if (args.empty() || args[0] != kIface) return 1;
    const Args rest(args.begin() + 1, args.end());
    if (rest.size() == 2 && (rest[0] == "key" || rest[0] == "enc") &&
        (rest[1] == "on" || rest[1] == "off")) {
      (rest[0] == "key" ? keyOn : encOn) = rest[1] == "on";
      return 0;
    }
    if (rest.size() < 2 || rest[0] != "essid") return 0;
    Args value(rest.begin() + 1, rest.end());
    if (value[0] == "--") value.erase(value.begin());
    if (value.size() != 1) return 1;
    const std::string& raw = value[0];
    if (raw.size() > 32) {
      std::fputs("Error for wireless request \"Set ESSID\" (8B1A) :\n"
                 "    SET failed on device wlan0 ; Argument list too long.\n",
                 stderr);
      return 255;
    }
    associated = false;
    const RadioJson* best = nullptr;
    const bool encrypted = keyOn && encOn;
    for (const RadioJson* ap : inRange) {
      if ((*ap)["essid"].Text() != raw) continue;
      const std::string security = (*ap)["security"].Text("open");
      if (security == "open" && encrypted) continue;
      if (security == "WEP" &&
          !(encrypted && WepKey() == Upper(AsText((*ap)["key"], ""))))
        continue;
      if (security == "WPA") continue;
      if (best == nullptr || (*ap)["signal"].Number(0) > (*best)["signal"].Number(0)) best = ap;
    }
    if (best != nullptr && up) Associate(*best, raw, "iwconfig");
    return 0;
  }

  // The network block of a wpa_supplicant configuration, key by key.
  static RadioJson ParseWpaConfig(const std::string& text) {
    RadioJson net;
    net.kind = RadioJson::Kind::kObject;
    bool inside = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      line = Strip(line);
      if (line == "network={") {
        inside = true;
      } else if (line == "}") {
        inside = false;
      } else if (inside && line.find('=') != std::string::npos) {
        const size_t eq = line.find('=');
        net.members[line.substr(0, eq)] = RadioJson::Of(line.substr(eq + 1));
      }
    }
    return net;
  }

  int WpaSupplicant(const Args& args) {
    std::string conf;
    for (const std::string& a : args)
      if (a.compare(0, 2, "-c") == 0) conf = a.substr(2);
    supplicant = true;
    ReplaceFile(Path("/etc/wpa_supplicant.pid"), std::to_string(getpid()) + "\n");
    bool found = false;
    const std::string text = ReadFile(Path(conf.empty() ? "/etc/wpa_supplicant.conf" : conf), &found);
    if (!found) return 0;  // it starts, and never associates
    const RadioJson net = ParseWpaConfig(text);
    const std::string ssid = net["ssid"].Text();
    std::string ssidRaw;
    if (ssid.size() >= 2 && ssid.front() == '"' && ssid.back() == '"') {
      ssidRaw = ssid.substr(1, ssid.size() - 2);
    } else if (!FromHex(ssid, ssidRaw)) {
      return 0;
    }
    const std::string psk = net["psk"].Text();
    if (psk.size() < 2 || psk.front() != '"' || psk.back() != '"') return 0;
    const std::string passPhrase = psk.substr(1, psk.size() - 2);
    for (const RadioJson* ap : inRange) {
      if ((*ap)["security"].Text() == "WPA" &&
          Upper((*ap)["bssid"].Text()) == Upper(net["bssid"].Text()) &&
          (*ap)["essid"].Text() == ssidRaw && (*ap)["key"].kind == RadioJson::Kind::kString &&
          passPhrase == (*ap)["key"].string)
        Associate(*ap, ssidRaw, "wpa_supplicant");
    }
    return 0;
  }

  int Killall(const Args& args) {
    if (args.size() != 1 || args[0] != "wpa_supplicant") return 1;
    if (!supplicant) {
      std::fputs("wpa_supplicant: no process found\n", stderr);
      return 1;
    }
    supplicant = false;
    if (associated && assocBy == "wpa_supplicant") associated = false;
    unlink(Path("/etc/wpa_supplicant.pid").c_str());
    return 0;
  }

  void WriteDeviceFile(const char* devicePath, const std::string& text) const {
    std::ofstream(Path(devicePath), std::ios::binary | std::ios::trunc) << text;
  }

  int SetIp(const Args& args) {
    if (args.size() < 2 || args[0] != kIface) return 1;
    const RadioJson* ap = Associated();
    Args values;
    std::string status;
    if (args[1] == "1") {
      const RadioJson* dhcp = ap != nullptr ? &(*ap)["dhcp"] : nullptr;
      if (dhcp == nullptr || dhcp->kind != RadioJson::Kind::kObject || dhcp->members.empty()) {
        WriteDeviceFile("/etc/wifi.conx_status", "0\n");
        return 1;
      }
      for (const char* key : {"address", "netmask", "gateway", "dns"})
        values.push_back(AsText((*dhcp)[key], ""));
      status = "1";
    } else if (args[1] == "0" && args.size() == 6) {
      if (ap == nullptr) {
        WriteDeviceFile("/etc/wifi.conx_status", "0\n");
        return 1;
      }
      values.assign(args.begin() + 2, args.end());
      status = "2";
    } else {
      return 1;
    }
    for (size_t i = 0; i < values.size(); i++) WriteDeviceFile(kAddressFiles[i], values[i] + "\n");
    WriteDeviceFile("/etc/wifi.conx_status", status + "\n");
    return 0;
  }

  int UnsetIp() const {
    for (const char* file : kAddressFiles) unlink(Path(file).c_str());
    unlink(Path("/etc/wifi.conx_status").c_str());
    return 0;
  }

  int Arping(const Args& args) const {
    const std::string target = args.empty() ? "" : args.back();
    const RadioJson* ap = Associated();
    bool hasGateway = false;
    std::string gateway;
    if (ap != nullptr) {
      const RadioJson& dhcp = (*ap)["dhcp"];
      const RadioJson& g = dhcp.Has("gateway") ? dhcp["gateway"] : (*ap)["gateway"];
      hasGateway = g.kind == RadioJson::Kind::kString;
      gateway = g.Text();
    }
    const std::string source = Strip(ReadFile(Path("/etc/ip_local")));
    std::printf("ARPING %s from %s %s\n", target.c_str(), source.empty() ? "0.0.0.0" : source.c_str(),
                kIface);
    const bool replies = ap != nullptr && hasGateway && target == gateway &&
                         (*ap)["gateway_replies"].Truth(true);
    if (replies) std::printf("Unicast reply from %s [02:42:AC:11:00:FE]  1.042ms\n", target.c_str());
    std::printf("Sent 1 probes (1 broadcast(s))\n");
    std::printf("Received %d response(s)\n", replies ? 1 : 0);
    return replies ? 0 : 1;
  }

  const std::string root;
  const std::string radio;
  RadioJson hood;
  std::vector<const RadioJson*> inRange;
  int lockFd = -1;

  bool up = false;
  int auth = 0;
  bool keyOn = false;
  bool encOn = false;
  bool supplicant = false;
  bool associated = false;
  std::string assocBssid;
  std::string assocEssidHex;  // the ESSID given, in hexadecimal
  std::string assocBy;        // "iwconfig" or "wpa_supplicant"
};

// Copies this program to fakebin/lib/wifiradio and links each stand-in's
// name to it. A copy, not a link into the build: a test that replaces one
// stand-in with a script of its own must not write through to the build.
int Install(const std::string& fakebin) {
  const std::string lib = fakebin + "/lib";
  mkdir(fakebin.c_str(), 0755);
  mkdir(lib.c_str(), 0755);
  bool found = false;
  const std::string self = ReadFile("/proc/self/exe", &found);
  const std::string copy = lib + "/wifiradio";
  if (!found || self.empty() || !ReplaceFile(copy, self) || chmod(copy.c_str(), 0755) != 0) {
    std::fprintf(stderr, "wifiradio: cannot install into %s: %s\n", fakebin.c_str(),
                 std::strerror(errno));
    return 1;
  }
  for (const char* name : kStandIns) {
    const std::string link = fakebin + "/" + name;
    unlink(link.c_str());
    if (symlink("lib/wifiradio", link.c_str()) != 0) {
      std::fprintf(stderr, "wifiradio: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argc > 0 ? argv[0] : "";
  name = name.substr(name.find_last_of('/') + 1);
  Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (name == "wifiradio") {
    if (args.size() == 2 && args[0] == "--install") return Install(args[1]);
    name = args.empty() ? "" : args[0];
    if (!args.empty()) args.erase(args.begin());
  }
  bool known = name == "refresh";
  for (const char* standIn : kStandIns) known = known || name == standIn;
  const char* root = std::getenv("BRISVAL_ROOT");
  if (!known || root == nullptr || root[0] == '\0' || std::strcmp(root, "/") == 0) {
    std::fputs("wifiradio: unknown command\n", stderr);
    return 127;
  }
  Radio radio(root);
  Args logged{name};
  logged.insert(logged.end(), args.begin(), args.end());
  radio.Log(logged);
  radio.LoadNeighbourhood();
  if (!radio.Lock()) {
    std::fprintf(stderr, "wifiradio: cannot lock the radio's state: %s\n", std::strerror(errno));
    return 1;
  }
  const int status = radio.Run(name, args);
  radio.Save();
  return status;
}
