/*
 * Answers wireless queries for an interface in one of two ways. On the device it uses a libiw
 * socket; in a host build it reads key-and-value lines from a link file for each interface under
 * the sandbox root. The constructor decides availability: fd is either the socket or an open
 * descriptor on wlan0's link file, and every query fails at once while fd is negative. Each host
 * query goes through HostValue, which opens and scans the file named by ifname anew, so lines
 * rewritten by other programs show at the next call. SetEncodeKey writes instead: a key file
 * beside the link file, or SIOCSIWENCODE.
 */
#include "platform/WirelessDevice.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iwlib.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

namespace {

// The link file of a host build: "$BRISVAL_ROOT/radio/<ifname>".
std::string LinkFile(const std::string& ifname) {
  // Names that are empty, hold a slash or start with a dot are refused, so the path stays inside
  // the radio directory. The empty result makes every caller fail.
  if (ifname.empty() || ifname.find('/') != std::string::npos || ifname[0] == '.') return "";
  return PlatformRoot() + "/radio/" + ifname;
}

bool FromHex(const std::string& hex, std::string& out) {
  // Turns pairs of hexadecimal digits into bytes: "4142" gives "AB". An odd length fails, and "4G"
  // fails because strtol stops after one character, so end is not pair + 2. An empty text gives an
  // empty result and true.
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    if (end != pair + 2) return false;
    out += static_cast<char>(v);
  }
  return true;
}

}  // namespace

WirelessDevice::WirelessDevice() {
  if constexpr (kBrisvalHostBuild) {
    // No link file: no wireless driver, as iw_sockets_open fails then.
    const std::string file = LinkFile("wlan0");
    fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    fd = iw_sockets_open();
  }
}

WirelessDevice::~WirelessDevice() {
  if (fd < 0) return;
  if constexpr (kBrisvalHostBuild)
    close(fd);
  else
    iw_sockets_close(fd);
}

bool WirelessDevice::HostValue(const std::string& ifname, const std::string& key,
                               std::string& value) const {
  const std::string path = LinkFile(ifname);
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char line[512];
  bool found = false;
  // The first line that starts with the key and one space wins, and later lines with that key are
  // ignored. A line holding the key alone, with no space, does not match.
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.compare(0, key.size() + 1, key + " ") == 0) {
      value = text.substr(key.size() + 1);
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

int WirelessDevice::BasicConfig(const std::string& ifname, std::string& essid, bool& essidOn) {
  essid.clear();
  essidOn = false;
  if (fd < 0) return kNoDevice;
  if constexpr (kBrisvalHostBuild) {
    std::string hex;
    if (!HostValue(ifname, "essid", hex)) return kNotWireless;
    // "-" means no ESSID: success, with an empty essid and essidOn false.
    if (hex == "-") return 0;
    if (!FromHex(hex, essid)) return kNotWireless;
    essidOn = true;
    return 0;
  } else {
    wireless_config config;
    std::memset(&config, 0, sizeof config);
    // When the wireless request fails, SIOCGIFFLAGS tells whether the interface exists at all: its
    // failure gives kNoDevice and its success gives kNotWireless. Copying at most IFNAMSIZ - 1
    // characters into the zeroed request keeps the name terminated.
    if (iw_get_basic_config(fd, ifname.c_str(), &config) < 0) {
      ifreq request;
      std::memset(&request, 0, sizeof request);
      std::strncpy(request.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
      return ioctl(fd, SIOCGIFFLAGS, &request) < 0 ? kNoDevice : kNotWireless;
    }
    if (config.has_essid && config.essid_on) {
      // The ESSID field need not be terminated, so strnlen bounds it by the field's size.
      const size_t len = strnlen(config.essid, sizeof config.essid);
      essid.assign(config.essid, len);
      essidOn = true;
    }
    return 0;
  }
}

bool WirelessDevice::Quality(const std::string& ifname, uint8_t& level, uint8_t& maxLevel,
                             uint8_t& updated) {
  level = maxLevel = updated = 0;
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    std::string text;
    if (!HostValue(ifname, "quality", text)) return false;
    unsigned l = 0, m = 0, u = 0;
    // All three numbers must be present; the casts below keep only the low byte of a value above
    // 255.
    if (std::sscanf(text.c_str(), "%u %u %u", &l, &m, &u) != 3) return false;
    level = static_cast<uint8_t>(l);
    maxLevel = static_cast<uint8_t>(m);
    updated = static_cast<uint8_t>(u);
    return true;
  } else {
    iwstats stats;
    iwrange range;
    std::memset(&stats, 0, sizeof stats);
    std::memset(&range, 0, sizeof range);
    if (iw_get_stats(fd, ifname.c_str(), &stats, &range, 0) < 0) return false;
    level = stats.qual.level;
    maxLevel = range.max_qual.level;
    updated = stats.qual.updated;
    return true;
  }
}

bool WirelessDevice::AccessPoint(const std::string& ifname, std::string& address) {
  address.clear();
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    std::string text;
    // "none" counts as not associated: failure, with an empty address.
    if (!HostValue(ifname, "ap", text) || text == "none") return false;
    address = text;
    return true;
  } else {
    iwreq request;
    std::memset(&request, 0, sizeof request);
    if (iw_get_ext(fd, ifname.c_str(), SIOCGIWAP, &request) < 0) return false;
    char text[32];
    iw_sawap_ntop(&request.u.ap_addr, text);
    address = text;
    return true;
  }
}

bool WirelessDevice::PrivateRequest(const std::string& ifname, int request, char (&buffer)[64]) {
  std::memset(buffer, 0, sizeof buffer);
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    (void)request;
    std::string text;
    if (!HostValue(ifname, "dongle", text)) return false;
    // Copies at most 64 bytes. A shorter text leaves the zeroed rest of buffer, so it ends in
    // zeros.
    std::memcpy(buffer, text.data(), std::min(text.size(), sizeof buffer));
    return true;
  } else {
    iwreq wrq;
    std::memset(&wrq, 0, sizeof wrq);
    // The driver writes its answer through the pointer, and the length tells it may use all 64
    // bytes. The request number also goes in as the flags.
    wrq.u.data.pointer = buffer;
    wrq.u.data.length = sizeof buffer;
    wrq.u.data.flags = static_cast<uint16_t>(request);
    return iw_get_ext(fd, ifname.c_str(), request, &wrq) >= 0;
  }
}

bool WirelessDevice::SetEncodeKey(const std::string& ifname, int index, const std::string& hexKey) {
  std::string bytes;
  // Up to 64 digits decode to at most 32 bytes, which is all the device path copies into its key
  // buffer.
  if (fd < 0 || hexKey.empty() || hexKey.size() > 64 || !FromHex(hexKey, bytes)) return false;
  // This check also rejects characters that strtol would accept inside a pair, such as a leading
  // sign or space.
  for (char c : hexKey)
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  if constexpr (kBrisvalHostBuild) {
    (void)index;
    const std::string path = LinkFile(ifname);
    if (path.empty()) return false;
    const std::string keyPath = path + ".key";
    // O_NOFOLLOW refuses a symbolic link at the key path. The mode passed to open applies only
    // when the file is created, so fchmod sets 0600 on a file that already existed as well.
    const int out =
        open(keyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return false;
    // Success needs one write of the whole text; a short write counts as failure.
    const bool written = fchmod(out, 0600) == 0 && write(out, hexKey.data(), hexKey.size()) ==
                                                       static_cast<ssize_t>(hexKey.size());
    close(out);
    return written;
  } else {
    unsigned char key[IW_ENCODING_TOKEN_MAX];
    std::memcpy(key, bytes.data(), bytes.size());
    iwreq wrq;
    std::memset(&wrq, 0, sizeof wrq);
    wrq.u.data.pointer = key;
    wrq.u.data.length = static_cast<uint16_t>(bytes.size());
    // Only the bits under IW_ENCODE_INDEX are kept from index.
    wrq.u.data.flags = static_cast<uint16_t>(index & IW_ENCODE_INDEX);
    const bool done = iw_set_ext(fd, ifname.c_str(), SIOCSIWENCODE, &wrq) >= 0;
    // The key's copy on the stack is cleared after the request, whatever its result.
    std::memset(key, 0, sizeof key);
    return done;
  }
}
