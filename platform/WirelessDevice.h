#pragma once

#include <cstdint>
#include <string>

// WirelessDevice: the wireless requests on a network interface (wlan0)
// that the wireless tools do not cover, through one wireless socket.
//
// Device build: libiw (iw_sockets_open, iw_get_basic_config, iw_get_stats,
// iw_sawap_ntop) and the ioctls SIOCGIWAP, SIOCGIFFLAGS and the driver's
// private requests.
//
// Host build: the simulated radio's link file $BRISVAL_ROOT/radio/<ifname>,
// which the sandbox's stand-ins for the wireless tools keep up to date:
//   ap XX:XX:XX:XX:XX:XX   associated access point ("none": not associated)
//   essid HEX              the associated ESSID, hexadecimal ("-": none)
//   quality LEVEL MAX FLAGS   the statistics' quality level, the range's
//                             maximum and the statistics' update flags
//   dongle TEXT            the answer of the driver's private request
// Without the file there is no wireless socket (no driver loaded); a line
// that is missing makes its request fail.
//
// Threading: one thread per object.
class WirelessDevice {
 public:
  // Results of BasicConfig.
  static constexpr int kNoDevice = -19;     // the interface does not exist
  static constexpr int kNotWireless = -95;  // it exists but answers no wireless request

  // Opens the wireless socket (iw_sockets_open).
  WirelessDevice();
  ~WirelessDevice();
  WirelessDevice(const WirelessDevice&) = delete;
  WirelessDevice& operator=(const WirelessDevice&) = delete;

  bool IsOpen() const { return fd >= 0; }

  // iw_get_basic_config: 0 and the ESSID with its "on" flag, or kNoDevice /
  // kNotWireless.
  int BasicConfig(const std::string& ifname, std::string& essid, bool& essidOn);
  // iw_get_stats, without range information (as the device's driver gives
  // no range, max is then 0): the quality level, the range's maximum quality
  // level and the update flags. False when the request fails.
  bool Quality(const std::string& ifname, uint8_t& level, uint8_t& maxLevel, uint8_t& updated);
  // SIOCGIWAP: the associated access point as iw_sawap_ntop writes it
  // (upper-case hexadecimal pairs separated by colons). False on failure.
  bool AccessPoint(const std::string& ifname, std::string& address);
  // A private request of the driver with a 64-byte data block (pointer,
  // length 64, flags = request). On success the block is copied into
  // buffer (exactly 64 bytes, not necessarily terminated).
  bool PrivateRequest(const std::string& ifname, int request, char (&buffer)[64]);
  // SIOCSIWENCODE: sets the encryption key of the given index (1-4) from its
  // hexadecimal text, so that the key never appears on a command line.
  // False when the text is not an even number of hexadecimal digits (at
  // most 32 bytes) or the request fails. Host build: the text goes to
  // $BRISVAL_ROOT/radio/<ifname>.key (mode 0600), where the simulated radio
  // reads it.
  bool SetEncodeKey(const std::string& ifname, int index, const std::string& hexKey);

 private:
  // Host build: the value of the link file's line that starts with key.
  bool HostValue(const std::string& ifname, const std::string& key, std::string& value) const;

  int fd = -1;
};
