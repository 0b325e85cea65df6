#pragma once

#include <sys/select.h>

#include "framework/net/TMAEntClient.h"
#include "kernel/TBrisvalKernelIHMBuilder.h"
#include "kernel/TBrisvalKernelLinkReader.h"

// The power monitor, reduced to serving the power link while the battery,
// charger and Wi-Fi power handling is not built: the battery counts as
// unmonitored and never low.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelPower : public TBrisvalKernelIHMBuilder {
 public:
  TBrisvalKernelPower(TMAEntClient* display, TMAEntClient* link, TBrisvalKernelMainTool* tool)
      : TBrisvalKernelIHMBuilder(display, tool), reader(link) {}

  void AddFds(fd_set& set) { reader.AddFds(set); }
  void RemoveFds(fd_set& set) { reader.RemoveFds(set); }
  void HandleFds(fd_set& ready) { reader.HandleFds(ready); }

  bool IsLowBattery() const { return false; }
  bool IsBatteryUnmonitored() const { return batteryUnmonitored; }
  void SendWifiOff() {}
  void SendWifiOn() {}
  void SendStandbyOn() {}
  void SendStandbyOff() {}
  void SendDuration() {}

  // Until the power link is served the device counts as on mains power;
  // tests of the standby timer set it.
  bool batteryUnmonitored = true;

 private:
  TBrisvalKernelLinkReader reader;
};
