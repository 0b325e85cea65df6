#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/wireless/TMAWirelessAccessPoint.h"

class TBVLanguage;
class TMAListenerWireless;

// The data of the Wi-Fi control and what does not depend on the hardware:
// the network being joined, the key, the address settings, the last scan,
// the link state, and the forwarding to the listener. TMAWifi does the
// scanning, connecting and polling.
//
// Threading: the controller's loop thread only; Scan and Connect block it.
class TMAWireless {
 public:
  // Link states.
  static constexpr uint8_t kIdle = 0;
  static constexpr uint8_t kConnecting = 1;
  static constexpr uint8_t kConnected = 2;
  static constexpr uint8_t kLost = 3;
  static constexpr uint8_t kBack = 4;
  // Results of the diagnostic checks.
  static constexpr uint8_t kCheckPassed = 0;
  static constexpr uint8_t kCheckCancelled = 1;
  static constexpr uint8_t kCheckFailed = 2;

  explicit TMAWireless(TBVLanguage* language);
  virtual ~TMAWireless();
  TMAWireless(const TMAWireless&) = delete;
  TMAWireless& operator=(const TMAWireless&) = delete;

  virtual void SetState(uint8_t newState);                            // 0
  virtual void Report(const TMAString& text);                         // 1
  virtual void SetAccessPoint(const TMAWirelessAccessPoint& record);  // 2
  virtual void ReportSignal(int level);                               // 3
  virtual bool WaitCancel(int milliseconds);                          // 4
  virtual bool ReportDongleFailure();                                 // 5
  virtual TMAString GetKey() const;                                   // 6
  virtual void SetKey(const TMAString& text);                         // 7
  virtual void UseDhcp();                                             // 8
  virtual void UseStaticAddress(const TMAString& ip, const TMAString& netmask,
                                const TMAString& gatewayAddress, const TMAString& dnsAddress);  // 9
  // Disconnects first when not idle; false when no scan record has the id.
  virtual bool ConnectById(uint32_t id);                     // 10
  virtual bool Connect(TMAWirelessAccessPoint& record) = 0;  // 11
  virtual void Disconnect() = 0;                             // 12
  virtual void Scan() = 0;                                   // 13
  virtual bool AddFds(fd_set& master) = 0;                   // 14
  virtual bool RemoveFds(fd_set& master) = 0;                // 15
  virtual bool Poll(fd_set& ready) = 0;                      // 16
  virtual void UpdateSignal() = 0;                           // 17

  // A network name as the display shows it: names are bytes, most often
  // UTF-8, and the display shows Latin-1 ('?' for what it cannot show).
  static TMAString ShownEssid(const TMAString& essid);

  // The scan list: TMAWirelessAccessPoint* in scan order, owned.
  int ScanCount() const { return scanList.count; }
  TMAWirelessAccessPoint* ScanRecord(int index) const {
    return static_cast<TMAWirelessAccessPoint*>(scanList.Get(index));
  }

  TMAWirelessAccessPoint current;
  uint8_t state = kIdle;
  TMAListenerWireless* listener = nullptr;
  uint8_t dhcp = 1;
  TMAString address;
  TMAString netmask;
  TMAString gateway;
  TMAString dns;

 protected:
  void ClearScanList();
  // The translation of a progress key.
  TMAString Text(const char* key) const;

  TMAString key;
  TBVLanguage* language;
  TMAList scanList;
};
