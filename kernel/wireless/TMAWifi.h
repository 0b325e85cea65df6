#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "kernel/wireless/TMAWireless.h"
#include "platform/PlatformClock.h"

class PlatformClock;
class TMAWirelessNetworkInfo;

// The driver of the Wi-Fi interface wlan0: scans for access points, joins
// one (open, WEP or WPA-PSK through wpa_supplicant), gets the address by
// DHCP or from fixed values, watches the association once a second,
// measures the signal and answers the network diagnostic's checks.
//
// It runs the wireless tools and the two platform scripts (/etc/wifi.setip,
// /etc/wifi.unsetip) through PlatformShell, every value that comes from the
// air or the user as one argument of its own, never through a shell; keys
// never appear on a command line: the WEP key is set by the encoding
// request of the platform layer, the WPA pass phrase travels in
// /etc/wpa_supplicant.conf (mode 0600). The association, the statistics
// and the dongle's state come from WirelessDevice.
//
// Threading: the controller's loop thread only. Scan and Connect block it
// for their whole duration (one-second waits through the listener's
// WaitCancel, which lets the user cancel a connection).
class TMAWifi : public TMAWireless {
 public:
  static constexpr int kMaxCells = 128;
  // The scan's ESSID field: its two quotes and a name of at most 32 bytes,
  // each printed as "\xNN" in the longest case.
  static constexpr int kEssidFieldMax = 2 + 4 * 32;
  // A name read from the scan keeps at most this many bytes.
  static constexpr size_t kMaxEssidLength = 63;
  static constexpr int kDonglePrivateRequest = 0x8BF0;
  // wpa_supplicant's configuration, written at each join (it holds the
  // pass phrase).
  static constexpr const char* kWpaConfigFile = "/etc/wpa_supplicant.conf";

  // clock: for the once-a-second poll.
  TMAWifi(TBVLanguage* language, PlatformClock& clock);
  ~TMAWifi() override;

  bool Connect(TMAWirelessAccessPoint& record) override;
  void Disconnect() override;
  void Scan() override;
  bool AddFds(fd_set& master) override;
  bool RemoveFds(fd_set& master) override;
  bool Poll(fd_set& ready) override;
  void UpdateSignal() override;

  // Network diagnostic. GetNetworkInfo: 2 without a record, else 0.
  uint8_t GetNetworkInfo(TMAWirelessNetworkInfo* info);
  uint8_t CheckDiscovery();
  uint8_t CheckPairing();
  uint8_t CheckDhcp();
  uint8_t CheckGateway();

  // Helpers, public for the tests.
  void IndexScanCells();
  // The network name of the scan's ESSID field without its quotes: each
  // "\xNN" the scanner printed becomes the byte it stands for.
  static TMAString UnescapeEssid(const std::string& printed);
  // Reads one indexed cell into record; false when a field is missing.
  bool ReadCell(FILE* file, int index, TMAWirelessAccessPoint& record);
  // True when text was NOT found before end of file or the limit.
  static bool SkipTo(FILE* file, const char* text, int length, long limit);
  // Reads up to a NUL, a line feed or end of file, at most maximum
  // characters, into buffer (maximum + 1 bytes, always terminated); true
  // when it stopped at end of file.
  static bool ReadToken(FILE* file, char* buffer, int maximum);
  // 0, or -1 when the file cannot be created or a value cannot be written
  // within its line (the old file is then removed).
  int WriteWpaConfig(const TMAString& passPhrase, const TMAString& essid, const TMAString& bssid);
  int IsDongleFailed();
  TMAString GetCurrentAddress();
  TMAString GetCurrentEssid();
  int MeasureQuality(const std::string& ifname);
  void AverageQuality(uint8_t sample);
  static TMAString ReadTextFile(const char* path);
  // The key forms of WEP: the key member is padded with '0' or cut to 26
  // characters; the long form is all of it, the short form its first 10.
  void NormaliseWepKey();
  static bool IsAllowedEssidValue(const TMAString& essid);

  int cellCount = 0;
  long cellOffsets[kMaxCells] = {};
  uint8_t qualitySum = 0;
  uint8_t sampleCount = 0;
  time_t lastPoll = 0;

 protected:
  // Plain waits that the user cannot cancel (tests make them instant).
  virtual void Pause(int seconds);

 private:
  enum class Security { kOpen, kWep, kWpa };
  // Runs the commands that prepare an open or WEP attempt.
  void PrepareRadio(int auth, bool keyOn);
  // Sets the WEP key in its long (26 digits) or short (10 digits) form.
  void SetWepKey(bool longForm);
  // Report CANCEL, Disconnect: the end of a cancelled connection.
  bool Cancelled();
  bool ReadCellValue(FILE* file, const char* label, char* value, int maximum, long limit);

  PlatformClock* clock;
};
