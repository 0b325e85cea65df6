/*
 * Drives the wlan0 radio through shell commands, the wireless device interface and files under
 * /etc, and reports progress through the inherited Report and WaitCancel. Scan runs iwlist into a
 * file, records where each cell starts, turns every cell into a TMAWirelessAccessPoint, and
 * rescans to add addresses not yet listed. Connect first disconnects, sets the radio up for the
 * record's security, waits for association, then starts the address script and polls its status
 * file. On any failure or cancel it leaves through Disconnect. Poll, called from the loop once a
 * second, follows losing and regaining the access point and averages the signal. GetNetworkInfo
 * and the Check methods serve diagnostics.
 */
#include "kernel/wireless/TMAWifi.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kernel/wireless/TMAWirelessNetworkInfo.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformShell.h"
#include "platform/WirelessDevice.h"

namespace {

constexpr const char* kInterface = "wlan0";
constexpr const char* kScanFile = "/etc/wifi.res";
constexpr const char* kStatusFile = "/etc/wifi.conx_status";
constexpr const char* kMacFile = "/etc/wifi.macaddress";
constexpr const char* kIpFile = "/etc/ip_local";
constexpr const char* kNetmaskFile = "/etc/wifi.netmask";
constexpr const char* kGatewayFile = "/etc/wifi.gateway";
constexpr const char* kDnsFile = "/etc/wifi.dns";
constexpr const char* kArpingFile = "/etc/wifi.arping";
constexpr const char* kSetIp = "/etc/wifi.setip";
constexpr const char* kUnsetIp = "/etc/wifi.unsetip";
constexpr const char* kCellMark = "          Cell";  // ten blanks, then "Cell"
// This must equal the length of kCellMark: 10 blanks plus "Cell" makes 14.
constexpr int kCellMarkLength = 14;
// The long key form handed to SetWepKey; NormaliseWepKey pads or cuts every WEP key to this
// length.
constexpr int kWepKeyLength = 26;
// The short key form is the first 10 characters of the normalised key.
constexpr int kWepShortLength = 10;
// Scan stops after this many iwlist runs, even while new addresses still appear.
constexpr int kMaxScanPasses = 10;
// Each connection attempt makes at most this many association checks, one second apart.
constexpr int kAssociationChecks = 20;
constexpr int kMatchesNeeded = 3;
// The address stage reads the status file at most this many times, one second apart.
constexpr int kStatusPolls = 20;

bool HasControlByte(const TMAString& text) {
  for (int i = 0; i < text.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(text.GetString()[i]);
    // Any byte below a blank, or DEL, counts, so a value holding one could break its line in the
    // WPA file.
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool IsPrintableAscii(const TMAString& text) {
  for (int i = 0; i < text.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(text.GetString()[i]);
    // Bytes of 0x80 and above fail too, so UTF-8 and Latin-1 names are not printable ASCII here.
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// The first decimal number of a status file ("1\n"); 0 when missing.
int ReadStatus() {
  // At most 9 bytes are read, and atoi stops at the first non-digit, so "1\n" gives 1. A missing
  // file or text that does not start with a number gives 0.
  FILE* f = std::fopen(PlatformPath(kStatusFile).c_str(), "r");
  if (f == nullptr) return 0;
  char text[10] = {};
  const size_t n = std::fread(text, 1, 9, f);
  std::fclose(f);
  text[n] = 0;
  return std::atoi(text);
}

// The progress field of status poll n: 1 to 3 full stops, blank-padded to 3.
TMAString ProgressField(int poll) {
  // Poll 1 gives "..␣", poll 2 gives "...", poll 3 gives ".␣␣", and then the cycle repeats; the
  // field always has 3 characters, so the line keeps its width.
  const int dots = poll % 3 + 1;
  std::string field(static_cast<size_t>(dots), '.');
  field.resize(3, ' ');
  return field.c_str();
}

std::string Trimmed(const TMAString& text) {
  // Only trailing blanks, tabs and line ends are removed; leading ones stay.
  std::string s = text.GetString();
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  return s;
}

}  // namespace

TMAWifi::TMAWifi(TBVLanguage* language, PlatformClock& clock)
    : TMAWireless(language), clock(&clock) {}

TMAWifi::~TMAWifi() {
  // A connection that is still up is torn down before the scan records are freed.
  if (state != kIdle) Disconnect();
  ClearScanList();
}

// This blocks the loop thread outright; unlike WaitCancel, it offers no way to cancel.
void TMAWifi::Pause(int seconds) { sleep(static_cast<unsigned>(seconds)); }

bool TMAWifi::AddFds(fd_set&) { return true; }
bool TMAWifi::RemoveFds(fd_set&) { return true; }

// ------------------------------------------------------------------ scan

bool TMAWifi::SkipTo(FILE* file, const char* text, int length, long limit) {
  // Returns true when the limit or the end of the file comes before the text, and false when the
  // text is found, with the file placed just after it. Every caller reads false as "found".
  int matched = 0;
  for (;;) {
    if (ftell(file) == limit) return true;
    const int c = std::fgetc(file);
    if (c == EOF) return true;
    if (c == static_cast<unsigned char>(text[matched])) {
      if (++matched == length) return false;
    } else {
      matched = 0;
    }
  }
}

// Reads up to maximum characters and stops at a NUL or line feed, which is consumed; buffer needs
// room for maximum + 1. It returns true only on reaching the end of the file, so a value that ends
// the file without a line feed counts as not read.
bool TMAWifi::ReadToken(FILE* file, char* buffer, int maximum) {
  int n = 0;
  bool atEnd = false;
  while (n < maximum) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      atEnd = true;
      break;
    }
    if (c == 0 || c == '\n') break;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  return atEnd;
}

// cellOffsets gets the position just after each "          Cell" mark, up to kMaxCells cells; a
// scan file that cannot be opened leaves cellCount at 0.
void TMAWifi::IndexScanCells() {
  cellCount = 0;
  FILE* f = std::fopen(PlatformPath(kScanFile).c_str(), "rb");
  if (f == nullptr) return;
  long size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::rewind(f);
  while (cellCount < kMaxCells && !SkipTo(f, kCellMark, kCellMarkLength, size))
    cellOffsets[cellCount++] = std::ftell(f);
  std::fclose(f);
}

TMAString TMAWifi::UnescapeEssid(const std::string& printed) {
  auto hexValue = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  // The scanner prints every byte that is not printable ASCII, and a
  // backslash that would read as the start of that form, as "\xNN"; any
  // other backslash is itself.
  std::string name;
  // A decoded name is cut off at kMaxEssidLength bytes.
  for (size_t i = 0; i < printed.size() && name.size() < kMaxEssidLength; i++) {
    // All four characters must be present and both digits valid. "a\x41b" gives "aAb", while "\x4"
    // at the end, or "\xg1", is copied as it stands.
    if (printed[i] == '\\' && i + 3 < printed.size() && printed[i + 1] == 'x') {
      const int high = hexValue(printed[i + 2]);
      const int low = hexValue(printed[i + 3]);
      if (high >= 0 && low >= 0) {
        name += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    name += printed[i];
  }
  // A name stops at its first NUL, as every text does here: a hidden
  // network that reports its name as NUL bytes has an empty name.
  return name.c_str();
}

// Succeeds only when the label turns up before the limit and its value is read before the end of
// the file.
bool TMAWifi::ReadCellValue(FILE* file, const char* label, char* value, int maximum, long limit) {
  if (SkipTo(file, label, static_cast<int>(std::strlen(label)), limit)) return false;
  return !ReadToken(file, value, maximum);
}

// limit stops each search at the next cell's mark, so a label from a later cell is never taken;
// the last cell runs to the end of the file. The labels are sought in a fixed order, each search
// going forward from the one before, so one that is missing or comes earlier fails the whole cell.
bool TMAWifi::ReadCell(FILE* file, int index, TMAWirelessAccessPoint& record) {
  if (index < 0 || index >= cellCount) return false;
  long limit = 0;
  if (index + 1 < cellCount) {
    limit = cellOffsets[index + 1] + 1;
  } else {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    limit = std::ftell(file);
  }
  if (std::fseek(file, cellOffsets[index], SEEK_SET) != 0) return false;
  // Each buffer has one byte more than the maximum its read is given, for the ending NUL.
  char address[66], essid[kEssidFieldMax + 1], channel[12], signal[5], encryption[12];
  if (!ReadCellValue(file, "Address: ", address, 65, limit)) return false;
  if (!ReadCellValue(file, "ESSID:", essid, kEssidFieldMax, limit)) return false;
  if (!ReadCellValue(file, "Channel ", channel, 11, limit)) return false;
  if (!ReadCellValue(file, "SignalStrength=", signal, 4, limit)) return false;
  if (!ReadCellValue(file, "Encryption key:", encryption, 11, limit)) return false;
  record.address = address;
  const int essidLength = static_cast<int>(std::strlen(essid));
  // The scanner quotes the name, so its first and last characters are dropped: "\"Home\"" of
  // length 6 gives "Home". A value shorter than 2 characters gives an empty name.
  if (essidLength < 2)
    record.essid = "";
  else
    record.essid = UnescapeEssid(std::string(essid + 1, static_cast<size_t>(essidLength - 2)));
  // atoi keeps only the leading digits, and the result is cut to 8 bits.
  record.channel = static_cast<uint8_t>(std::atoi(channel));
  record.signal = static_cast<uint8_t>(std::atoi(signal));
  if (std::strcmp(encryption, "off") == 0) {
    record.secured = 0;
    record.security = "";
    return true;
  }
  record.secured = 1;
  const long mark = std::ftell(file);
  // An rsn_ie entry in the cell means WPA.
  if (!SkipTo(file, "Extra:rsn_ie", 12, limit)) {
    record.security = "WPA";
    return true;
  }
  // The failed search above moved to the limit, so the file goes back to the mark before the
  // wpa_ie search. No wpa_ie either means WEP.
  std::fseek(file, mark, SEEK_SET);
  record.security = SkipTo(file, "Extra:wpa_ie", 12, limit) ? "WEP" : "WPA";
  return true;
}

void TMAWifi::Scan() {
  // The failure of any of these shell commands is ignored; a scan file that cannot be read is
  // reported below.
  ClearScanList();
  Report(Text("WIRELESS_SEARCH"));
  const std::vector<std::string> iwlist{"iwlist", kInterface, "scan"};
  (void)PlatformShell::RunFixed("ifconfig wlan0 up");
  (void)PlatformShell::RunFixed("iwpriv wlan0 set_Region 1");
  (void)PlatformShell::RunToFile(iwlist, kScanFile, false);
  IndexScanCells();
  // The count starts at the cells of the first file; an int, so that more
  // than 255 networks seen over the passes are still counted right.
  int count = cellCount;
  FILE* f = std::fopen(PlatformPath(kScanFile).c_str(), "rb");
  if (f == nullptr) {
    Report(Text("WIRELESS_SEARCH_FAILED"));
    Pause(1);
    Report(Text("WIRELESS_EMPTY"));
    return;
  }
  bool more = true;
  // Pass 0 adds every readable cell. On later passes, each readable cell first clears more and
  // sets it again only when its address is not yet listed; only such cells are added. A pass with
  // no readable cell leaves more as it was.
  for (int pass = 0; pass < kMaxScanPasses && more; pass++) {
    Report(Text("WIRELESS_SEARCH"));
    for (int i = 0; i < cellCount; i++) {
      TMAWirelessAccessPoint cell;
      if (!ReadCell(f, i, cell)) continue;
      if (pass > 0) {
        more = false;
        bool known = false;
        for (int j = 0; j < scanList.count && !known; j++)
          known = ScanRecord(j)->address == cell.address;
        if (known) continue;
        more = true;
        count++;
      }
      auto* record = new TMAWirelessAccessPoint(cell);
      // ids are 1-based positions in scanList at the time each record is added.
      record->id = static_cast<uint32_t>(scanList.count + 1);
      scanList.Add(record);
    }
    std::fclose(f);
    f = nullptr;
    // A new iwlist run and a new index are made only when another pass follows.
    if (more && pass + 1 < kMaxScanPasses) {
      (void)PlatformShell::RunToFile(iwlist, kScanFile, false);
      IndexScanCells();
      f = std::fopen(PlatformPath(kScanFile).c_str(), "rb");
      if (f == nullptr) {
        Report(Text("WIRELESS_SEARCH_FAILED"));
        more = false;
        Pause(1);
      }
    }
  }
  if (f != nullptr) std::fclose(f);
  TMAString found;
  found.SetInt(count);
  // Counts of 0 and 1 take the singular text: 1 gives "1" plus WIRELESS_FOUND_ONE.
  Report(found + Text(count < 2 ? "WIRELESS_FOUND_ONE" : "WIRELESS_FOUND"));
  Report(Text("WIRELESS_EMPTY"));
}

// ------------------------------------------------------------------ connect

void TMAWifi::NormaliseWepKey() {
  // The key is cut or padded with '0' to 26 characters: "1234567890" becomes those 10 digits
  // followed by 16 zeros.
  std::string k = key.GetString();
  if (k.size() > static_cast<size_t>(kWepKeyLength))
    k.resize(kWepKeyLength);
  else
    k.resize(kWepKeyLength, '0');
  key = k.c_str();
}

void TMAWifi::SetWepKey(bool longForm) {
  const std::string k = key.GetString();
  // The key always goes to key index 1, as 26 characters in the long form or as the first 10 in
  // the short one.
  WirelessDevice device;
  (void)device.SetEncodeKey(kInterface, 1, longForm ? k : k.substr(0, kWepShortLength));
}

void TMAWifi::PrepareRadio(int auth, bool keyOn) {
  (void)PlatformShell::RunFixed("ifconfig wlan0 up");
  (void)PlatformShell::RunFixed("iwpriv wlan0 set_Region 1");
  (void)PlatformShell::RunFixed(auth == 0 ? "iwpriv wlan0 set_auth 0" : "iwpriv wlan0 set_auth 1");
  (void)PlatformShell::RunFixed(keyOn ? "iwconfig wlan0 key on" : "iwconfig wlan0 key off");
  (void)PlatformShell::RunFixed(keyOn ? "iwconfig wlan0 enc on" : "iwconfig wlan0 enc off");
}

// Always returns false, so callers can return its result as Connect's result.
bool TMAWifi::Cancelled() {
  Report(Text("WIRELESS_CANCEL"));
  Disconnect();
  return false;
}

bool TMAWifi::IsAllowedEssidValue(const TMAString& essid) {
  // iwconfig reads these words as commands, not as names.
  const char* e = essid.GetString();
  return strcasecmp(e, "off") != 0 && strcasecmp(e, "any") != 0 && strcasecmp(e, "on") != 0 &&
         std::strcmp(e, "--") != 0;
}

bool TMAWifi::Connect(TMAWirelessAccessPoint& record) {
  // Any earlier connection ends first, so wpa_supplicant and the address script start from the
  // idle state.
  Disconnect();
  SetAccessPoint(record);
  SetState(kConnecting);
  Report(Text("WIRELESS_INITDONGLE"));

  Security security = Security::kOpen;
  if (record.secured && record.security == "WEP") security = Security::kWep;
  if (record.secured && record.security == "WPA") security = Security::kWpa;

  bool shortKey = false;
  switch (security) {
    case Security::kOpen:
      Report(Text("WIRELESS_NOSECURITY"));
      PrepareRadio(0, false);
      break;
    case Security::kWep:
      Report(Text("WIRELESS_WEPSECURITY"));
      PrepareRadio(1, true);
      NormaliseWepKey();
      // After normalising, this is true when characters 10 to 25 are all '0', that is, a key of at
      // most 10 characters or one already padded with zeros.
      shortKey = std::strcmp(key.GetString() + kWepShortLength, "0000000000000000") == 0;
      SetWepKey(!shortKey);
      break;
    case Security::kWpa:
      Report(Text("WIRELESS_WPASECURITY"));
      (void)PlatformShell::RunFixed("iwpriv wlan0 set_auth 0");
      (void)WriteWpaConfig(key, record.essid, record.address);
      break;
  }

  bool connected = false;
  for (int attempt = 0; attempt < 4 && !connected; attempt++) {
    // The first form is the short one for a key of 10 digits and '0'
    // padding, else the long one; attempts 2 and 3 use the other.
    const bool longForm = attempt < 2 ? !shortKey : shortKey;
    if (attempt > 0) {
      // An open network gets one attempt. A WPA network gets one too: a
      // WEP attempt with a key made from the pass phrase would hand part of
      // it to whatever answers with that name, over a weaker link.
      if (security != Security::kWep) break;
      // Later WEP attempts switch between set_auth 0 and set_auth 1, beginning with 0: attempt 0
      // used 1 in the switch above, then attempts 1, 2 and 3 use 0, 1 and 0.
      PrepareRadio(attempt % 2 == 0 ? 1 : 0, true);
      SetWepKey(longForm);
    }

    TMAString message;
    int status = 0;
    if (security == Security::kWpa) {
      message = Text("WIRELESS_WPACONNECTION");
      Report(message);
      // status is the result of starting wpa_supplicant; for WPA no wait follows before the
      // association checks.
      status =
          PlatformShell::Start({"/root/bin/wpa_supplicant", "-w", "-P", "/etc/wpa_supplicant.pid",
                                "-iwlan0", "-c/etc/wpa_supplicant.conf", "-D", "zydas"});
    } else {
      message = Text(security == Security::kOpen ? "WIRELESS_CONNECTION"
                     : longForm                  ? "WIRELESS_WEP128CONNECTION"
                                                 : "WIRELESS_WEP64CONNECTION");
      Report(message);
      (void)PlatformShell::RunFixed("ifconfig wlan0 up");
      (void)PlatformShell::RunFixed("iwpriv wlan0 set_Region 1");
      std::vector<std::string> argv{"iwconfig", kInterface, "essid"};
      if (!IsAllowedEssidValue(record.essid)) argv.push_back("--");
      argv.push_back(record.essid.GetString());
      status = PlatformShell::Run(argv);
      // A one-second wait after a successful essid command gives the user a chance to cancel.
      if (status == 0 && WaitCancel(1000)) return Cancelled();
    }
    // A failed command ends Connect at once, without trying another WEP form.
    if (status != 0) {
      Report(Text("WIRELESS_DISCONNECTION"));
      Disconnect();
      return false;
    }

    // Association: three matching checks in a row, at most 20 checks.
    int matches = 0;
    // matches is reset by every mismatch, so 3 checks in a row must agree. The results no, yes,
    // yes, yes finish at check 4; at worst 20 checks take about 20 seconds.
    for (int check = 1; check <= kAssociationChecks && matches < kMatchesNeeded; check++) {
      const bool match = GetCurrentEssid() == record.essid && GetCurrentAddress() == record.address;
      matches = match ? matches + 1 : 0;
      if (matches < kMatchesNeeded && WaitCancel(1000)) return Cancelled();
      // Odd checks show the network's name and even checks show the attempt's message.
      Report(check % 2 == 1 ? ShownEssid(record.essid) : message);
    }
    // With too few matches the next attempt follows; only WEP goes on, since the others stop at
    // the top of the loop.
    if (matches < kMatchesNeeded) continue;

    // Address stage.
    int poll = 1;
    (void)PlatformShell::Run({kUnsetIp, kInterface});
    const TMAString text = Text(dhcp ? "WIRELESS_DHCP" : "WIRELESS_CONFIG_NETWORK");
    Report(text + ProgressField(poll) + ".  ");
    // With DHCP the script gets "1"; otherwise it gets "0" and the stored address, netmask,
    // gateway and DNS.
    if (dhcp)
      (void)PlatformShell::Run({kSetIp, kInterface, "1"});
    else
      (void)PlatformShell::Run({kSetIp, kInterface, "0", address.GetString(), netmask.GetString(),
                                gateway.GetString(), dns.GetString()});
    // The status file is read up to 20 times, one second apart; any non-zero value means
    // connected.
    while (!connected && poll <= kStatusPolls) {
      connected = ReadStatus() != 0;
      if (connected) break;
      Report(text + ProgressField(poll));
      ReportSignal(0);
      if (WaitCancel(1000)) return Cancelled();
      poll++;
    }
  }

  if (!connected) {
    Report(Text("WIRELESS_DISCONNECTION"));
    Disconnect();
    return false;
  }
  (void)PlatformShell::RunFixed("ifconfig wlan0 mtu 1500");
  Report(Text("WIRELESS_CONNECTED"));
  Pause(1);
  // The average restarts, so the first report after connecting comes from two fresh samples.
  qualitySum = 0;
  sampleCount = 0;
  SetState(kConnected);
  UpdateSignal();
  return true;
}

int TMAWifi::WriteWpaConfig(const TMAString& passPhrase, const TMAString& essid,
                            const TMAString& bssid) {
  // Returns 0 when the file is written and -1 otherwise; Connect ignores the result.
  const std::string path = PlatformPath(kWpaConfigFile);
  if (HasControlByte(passPhrase) || HasControlByte(bssid)) {
    // A value that would leave its line is never written; nor is an older
    // network's file left for wpa_supplicant to read.
    unlink(path.c_str());
    return -1;
  }
  // The quoted form carries printable ASCII only: a name with any other
  // byte (a line feed, UTF-8, Latin-1) goes in the hexadecimal form.
  std::string ssid;
  if (!IsPrintableAscii(essid)) {
    // Each byte becomes two lowercase hex digits with no quotes: "A\n" is written as 410a.
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < essid.GetLength(); i++) {
      const unsigned char c = static_cast<unsigned char>(essid.GetString()[i]);
      ssid += kHex[c >> 4];
      ssid += kHex[c & 15];
    }
  } else {
    ssid = std::string("\"") + essid.GetString() + "\"";
  }
  std::string text = "ctrl_interface=/var/run/wpa_supplicant\nnetwork={\n";
  text += "\tssid=" + ssid + "\n";
  text += std::string("\tbssid=") + bssid.GetString() + "\n";
  text += "\tpairwise=CCMP TKIP\n";
  text += std::string("\tpsk=\"") + passPhrase.GetString() + "\"\n";
  text += "\tgroup=CCMP TKIP WEP104 WEP40\n\tkey_mgmt=WPA-PSK\n\tproto=WPA RSN\n\tpriority=2\n}\n";
  // The pass phrase is for the file's owner only.
  const bool written = AtomicFile::Save(path, text, true);
  // The local copy of the text, pass phrase included, is overwritten with NUL bytes before it goes
  // away.
  std::fill(text.begin(), text.end(), '\0');
  return written ? 0 : -1;
}

void TMAWifi::Disconnect() {
  (void)PlatformShell::RunQuiet({"killall", "wpa_supplicant"});
  (void)PlatformShell::Run({kUnsetIp, kInterface});
  SetState(kIdle);
}

// ------------------------------------------------------------------ poll and signal

bool TMAWifi::Poll(fd_set&) {
  // The checks run when this call falls in a later second than the previous call; lastPoll moves
  // on every call.
  const time_t now = static_cast<time_t>(clock->MonotonicUs() / 1000000);
  if (now >= lastPoll + 1) {
    // A failed dongle is disconnected and its interface brought down before the listener is told.
    if (IsDongleFailed() != 0) {
      Disconnect();
      (void)PlatformShell::RunFixed("ifconfig wlan0 down");
      (void)ReportDongleFailure();
    }
    // While connecting, no state or signal is touched. A changed access point address turns
    // Connected or Back into Lost, and seeing the same address again turns Lost into Back.
    if (state != kConnecting) {
      const bool same = current.address == GetCurrentAddress();
      if ((state == kConnected || state == kBack) && !same)
        SetState(kLost);
      else if (state == kLost && same)
        SetState(kBack);
      if (state == kConnected || state == kBack)
        UpdateSignal();
      else
        ReportSignal(0);
    }
  }
  lastPoll = now;
  return true;
}

void TMAWifi::UpdateSignal() {
  WirelessDevice device;
  uint8_t sample = 0;
  if (device.IsOpen()) sample = static_cast<uint8_t>(MeasureQuality(kInterface));
  AverageQuality(sample);
}

int TMAWifi::MeasureQuality(const std::string& ifname) {
  WirelessDevice device;
  std::string essid;
  bool essidOn = false;
  if (device.BasicConfig(ifname, essid, essidOn) != 0) return 0;
  uint8_t level = 0, max = 0, updated = 0;
  if (!device.Quality(ifname, level, max, updated)) return 0;
  // With no maximum, the raw level is returned unchanged.
  if (max == 0) return level;
  // Both values are read as negative numbers stored in 8 bits: the result is (level − 256) × 100 /
  // (max − 256). Otherwise a level of 40 with a maximum of 70 gives 57.
  if ((updated & 0x08) != 0 || level > max) return (level * 100 - 25600) / (max - 256);
  return level * 100 / max;
}

void TMAWifi::AverageQuality(uint8_t sample) {
  // The sum is kept to 8 bits, so it wraps once two samples add up to more than 255.
  qualitySum = static_cast<uint8_t>(qualitySum + sample);
  if (++sampleCount < 2) return;
  // A level is reported after every second sample from the mean of the pair: 30 and 50 give a mean
  // of 40, which reports 75. A mean below 25 still reports 25.
  const int mean = (qualitySum >> 1) & 0x7F;
  const int level = mean < 25 ? 25 : mean < 36 ? 50 : mean < 60 ? 75 : 100;
  qualitySum = 0;
  sampleCount = 0;
  ReportSignal(level);
}

int TMAWifi::IsDongleFailed() {
  WirelessDevice device;
  if (!device.IsOpen()) return 0;
  char buffer[64];
  // Returns the number at the start of the driver's reply; 0 when the device cannot be opened or
  // the request fails.
  if (!device.PrivateRequest(kInterface, kDonglePrivateRequest, buffer)) return 0;
  // At most 64 bytes, whether or not the driver ended them.
  const std::string text(buffer, strnlen(buffer, sizeof buffer));
  return std::atoi(text.c_str());
}

TMAString TMAWifi::GetCurrentAddress() {
  WirelessDevice device;
  // "Error" and "Empty" stand in for an address when the device cannot be opened or reports no
  // access point.
  if (!device.IsOpen()) return "Error";
  std::string address;
  if (!device.AccessPoint(kInterface, address)) return "Empty";
  return address.c_str();
}

TMAString TMAWifi::GetCurrentEssid() {
  WirelessDevice device;
  std::string essid;
  bool on = false;
  // An empty name comes back when the configuration cannot be read or the ESSID is switched off.
  if (device.BasicConfig(kInterface, essid, on) != 0 || !on) return "";
  TMAString result;
  // SetData keeps the name's full length, bytes that are not printable included.
  result.SetData(essid.data(), static_cast<int>(essid.size()));
  return result;
}

// ------------------------------------------------------------------ diagnostic

TMAString TMAWifi::ReadTextFile(const char* path) {
  // At most 255 bytes are read, and the text stops at its first NUL; a missing file gives an empty
  // text.
  FILE* f = std::fopen(PlatformPath(path).c_str(), "rb");
  if (f == nullptr) return "";
  char text[256] = {};
  const size_t n = std::fread(text, 1, 255, f);
  std::fclose(f);
  TMAString result;
  result.SetData(text, static_cast<int>(strnlen(text, n)));
  return result;
}

uint8_t TMAWifi::GetNetworkInfo(TMAWirelessNetworkInfo* info) {
  // A null info fails; otherwise every field is filled, and the check always passes.
  if (info == nullptr) return kCheckFailed;
  // The MAC and the address values come from files the address script writes; the network fields
  // come from the current record.
  info->macAddress = ReadTextFile(kMacFile);
  info->essid = current.essid;
  info->apAddress = current.address;
  info->secured = current.secured;
  info->security = current.security;
  info->key = GetKey();
  info->dhcp = dhcp;
  info->ipAddress = ReadTextFile(kIpFile);
  info->netmask = ReadTextFile(kNetmaskFile);
  info->gateway = ReadTextFile(kGatewayFile);
  info->dns = ReadTextFile(kDnsFile);
  return kCheckPassed;
}

uint8_t TMAWifi::CheckDiscovery() {
  // This runs a full, blocking Scan, then passes only when the current network shows up with both
  // its name and its address.
  Scan();
  if (WaitCancel(0)) return kCheckCancelled;
  if (current.essid.GetLength() == 0) return kCheckFailed;
  for (int i = 0; i < scanList.count; i++) {
    const TMAWirelessAccessPoint* r = ScanRecord(i);
    if (r->essid == current.essid && r->address == current.address) return kCheckPassed;
  }
  return kCheckFailed;
}

uint8_t TMAWifi::CheckPairing() {
  // Passes while the radio reports the same access point address as the current record.
  return GetCurrentAddress() == current.address ? kCheckPassed : kCheckFailed;
}

// Passes only with DHCP on and a status of exactly 1.
uint8_t TMAWifi::CheckDhcp() { return dhcp && ReadStatus() == 1 ? kCheckPassed : kCheckFailed; }

uint8_t TMAWifi::CheckGateway() {
  // The gateway comes from a file a script wrote: only a dotted IPv4
  // address is handed to arping, never a word it could take as an option.
  const std::string gatewayAddress = Trimmed(ReadTextFile(kGatewayFile));
  in_addr parsed{};
  int replies = 0;
  if (inet_pton(AF_INET, gatewayAddress.c_str(), &parsed) == 1) {
    (void)PlatformShell::RunToFile({"arping", "-I", kInterface, "-c", "1", gatewayAddress},
                                   kArpingFile, true);
    FILE* f = std::fopen(PlatformPath(kArpingFile).c_str(), "r");
    if (f != nullptr) {
      char line[256];
      // The count after the last line that starts with "Received" is kept; output with no such
      // line leaves 0.
      while (std::fgets(line, sizeof line, f) != nullptr) {
        char first[32] = {}, second[32] = {};
        if (std::sscanf(line, "%31s %31s", first, second) == 2 &&
            std::strcmp(first, "Received") == 0)
          replies = std::atoi(second);
      }
      std::fclose(f);
    }
  }
  // The arping file is overwritten with the reply count alone: 0 when the gateway was not a dotted
  // address or nothing was received. The result is then read back from that file.
  FILE* out = std::fopen(PlatformPath(kArpingFile).c_str(), "w");
  if (out != nullptr) {
    std::fprintf(out, "%d\n", replies);
    std::fclose(out);
  }
  return std::atoi(Trimmed(ReadTextFile(kArpingFile)).c_str()) > 0 ? kCheckPassed : kCheckFailed;
}
