#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

class TMAWireless;
class TMAWirelessAccessPoint;

// What the Wi-Fi control reports to its owner (the Wi-Fi screen), and the
// owner's way to wait while letting the user cancel.
//
// Threading: called on the controller's loop thread, from inside the Wi-Fi
// control's blocking operations.
class TMAListenerWireless {
 public:
  virtual ~TMAListenerWireless() = default;
  virtual void OnStateChanged(TMAWireless* wireless, const TMAWirelessAccessPoint& current,
                              uint8_t state) = 0;                            // 0
  virtual void OnMessage(TMAWireless* wireless, const TMAString& text) = 0;  // 1
  // level: 0, 25, 50, 75 or 100.
  virtual void OnSignalLevel(TMAWireless* wireless, int level) = 0;  // 2
  // Waits that long; true when the user cancelled.
  virtual bool WaitCancel(TMAWireless* wireless, int milliseconds) = 0;  // 3
  virtual bool OnDongleFailure(TMAWireless* wireless) = 0;               // 4
  virtual void OnProgressStep(TMAWireless* wireless, uint8_t step) = 0;  // 5
};
