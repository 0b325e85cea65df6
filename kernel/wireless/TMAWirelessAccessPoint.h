#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// One access point of a scan: the record the scan list owns, and the copy
// kept as the network being joined.
//
// Threading: belongs to its owner (the controller's loop thread).
class TMAWirelessAccessPoint {
 public:
  TMAString essid;    // network name, without the scan output's quotes
  TMAString address;  // BSSID as the scan output prints it
  uint8_t channel = 0;
  TMAString security;   // empty (open), "WEP" or "WPA"
  uint8_t secured = 0;  // 0 open, 1 encryption on
  uint8_t signal = 0;   // the scan's SignalStrength value (low 8 bits)
  uint32_t id = 0;      // 1-based position in the scan list when it was added
};
