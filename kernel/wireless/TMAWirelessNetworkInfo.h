#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// What the network diagnostic shows of the Wi-Fi link: filled by
// TMAWifi::GetNetworkInfo, owned by the caller.
//
// Threading: belongs to its owner.
class TMAWirelessNetworkInfo {
 public:
  TMAString macAddress;  // the device's own
  TMAString essid;
  TMAString apAddress;
  uint8_t secured = 0;
  TMAString security;
  TMAString key;
  uint8_t dhcp = 0;
  TMAString ipAddress;
  TMAString netmask;
  TMAString gateway;
  TMAString dns;
};
