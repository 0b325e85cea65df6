/*
 * Runs the Wi-Fi set-up wizard and keeps the connection going afterwards, on top of a TMAWifi it
 * owns and listens to. The page field routes every key and every listener callback. The list of
 * scanned networks leads to the WEP format, key, help, DHCP and four address pages, and the last
 * of these connects and saves. Settings live in one file, with each network's key in its own
 * section named by KeySection. HandleFds, run by the loop, fires the second-based timers for
 * reconnection, delayed loss reports and input markers, then polls the control, whose state
 * callbacks drive the network icon, the cache and the tool's network state.
 */
#include "kernel/settings/TBrisvalKernelWifi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/wireless/TMAWifi.h"
#include "platform/PlatformPath.h"

namespace {

// The stored WEP key when none is set, and the pad that an alphanumeric key's hex is written over.
constexpr const char* kEmptyWepKey = "00000000000000000000000000";
constexpr const char* kEmptyAddress = "000.000.000.000";

// A saved address as the address editor shows and edits it: four groups of
// three digits, each at most 255, between dots; anything else (a text
// written by hand, a cut line, control bytes) is the empty address.
TMAString SavedAddress(const TMAString& text) {
  const char* s = text.GetString();
  // Four three-digit groups and three dots make 15 characters.
  if (text.GetLength() != 15) return kEmptyAddress;
  for (int group = 0; group < 4; group++) {
    const char* d = s + group * 4;
    if (group < 3 && d[3] != '.') return kEmptyAddress;
    for (int i = 0; i < 3; i++)
      if (d[i] < '0' || d[i] > '9') return kEmptyAddress;
    // Each group is read as a number: 192 passes, while 256 makes the whole text the empty
    // address.
    if ((d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0') > 255) return kEmptyAddress;
  }
  return text;
}
constexpr uint8_t kIconOpen = 0;
constexpr uint8_t kIconWep = 19;
constexpr uint8_t kIconSecured = 25;
constexpr uint8_t kIconScan = 30;

// Only the exact levels 50, 75 and 100 have their own icon; any other level, 0 or 60 included,
// shows the 25 icon.
ShowLink::NetworkIcon LevelIcon(int level) {
  switch (level) {
    case 50: return ShowLink::NetworkIcon::kLevel50;
    case 75: return ShowLink::NetworkIcon::kLevel75;
    case 100: return ShowLink::NetworkIcon::kLevel100;
    default: return ShowLink::NetworkIcon::kLevel25;
  }
}

// -1 marks a character that is not a hex digit, and HexToText stops there.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TBrisvalKernelWifi::TBrisvalKernelWifi(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                                       TBrisvalKernelCache* cache, TBVLanguage* language,
                                       PlatformClock& clock)
    : TBrisvalKernelButton(display, tool), cache(cache), clock(&clock) {
  // The control is created before the settings load and reports back to this object through its
  // listener.
  wifi = new TMAWifi(language, clock);
  wifi->listener = this;
  LoadSettings();
}

TBrisvalKernelWifi::~TBrisvalKernelWifi() {
  // The control disconnects when it is not idle; nobody listens any more.
  wifi->listener = nullptr;
  delete wifi;
}

// Timers measure elapsed seconds: the monotonic clock, which does not jump
// when the wall clock is set.
time_t TBrisvalKernelWifi::Now() { return static_cast<time_t>(clock->MonotonicUs() / 1000000); }

// Without a tool, the key itself is the text.
TMAString TBrisvalKernelWifi::Translate(const char* key) {
  return tool != nullptr ? tool->Translate(key) : TMAString(key);
}

// ------------------------------------------------------------------ texts

TMAString TBrisvalKernelWifi::HexToText(const TMAString& hex) {
  // Decodes pairs of hex digits and stops at the first bad pair, NUL, control byte or byte from
  // 127 to 159; an odd last digit is ignored. For example, 414200 gives AB.
  std::string text;
  const char* h = hex.GetString();
  for (int i = 0; i + 1 < hex.GetLength(); i += 2) {
    const int high = HexValue(h[i]), low = HexValue(h[i + 1]);
    if (high < 0 || low < 0) break;
    const int byte = high * 16 + low;
    if (byte == 0 || byte < 32 || (byte >= 127 && byte <= 159)) break;
    text += static_cast<char>(byte);
  }
  return text.c_str();
}

// Each byte becomes two upper-case hex digits, so AB gives 4142; this undoes HexToText for
// printable text.
TMAString TBrisvalKernelWifi::TextToHex(const TMAString& text) {
  std::string hex;
  for (int i = 0; i < text.GetLength(); i++) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(text.GetString()[i]));
    hex += pair;
  }
  return hex.c_str();
}

TMAString TBrisvalKernelWifi::NormalizeAddress(const TMAString& entry) {
  if (entry.GetLength() < 15) return "";
  std::string result;
  for (int group = 0; group < 4; group++) {
    const std::string digits(entry.GetString() + group * 4, 3);
    if (group > 0) result += '.';
    result += std::to_string(std::atoi(digits.c_str()) % 256);
  }
  return result.c_str();
}

TMAString TBrisvalKernelWifi::KeySection(const TMAString& essid) {
  // Each network's key lives in a section named AP- followed by its name. Control bytes, DEL, %
  // and brackets are written as %XX, so a]b gives AP-a%5Db and cannot end the section header
  // early; escaping % as well keeps the result unambiguous.
  std::string name = "AP-";
  for (int i = 0; i < essid.GetLength(); i++) {
    const unsigned char c = static_cast<unsigned char>(essid.GetString()[i]);
    if (c < 0x20 || c == 0x7F || c == '%' || c == '[' || c == ']') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      name += escaped;
    } else {
      name += static_cast<char>(c);
    }
  }
  return name.c_str();
}

// ------------------------------------------------------------------ settings

void TBrisvalKernelWifi::LoadSettings() {
  // A missing file is first created with every Wi-Fi and network entry, DHCP on and empty
  // addresses, so the reads below find values.
  FILE* probe = std::fopen(PlatformPath(kSettingsFile).c_str(), "r");
  if (probe != nullptr) {
    std::fclose(probe);
  } else {
    TMAIniFile created(kSettingsFile, false);
    created.SetSecret(true);
    created.WriteString("Wifi", "Name", "");
    created.WriteString("Wifi", "Address", "");
    created.WriteInt("Wifi", "Channel", 0);
    created.WriteString("Wifi", "Mode", "");
    created.WriteInt("Wifi", "IsSecured", 0);
    created.WriteString("Wifi", "WPAKey", "0");
    created.WriteString("Wifi", "WEPKey", kEmptyWepKey);
    created.WriteInt("Network", "Dhcp", 1);
    created.WriteString("Network", "Address", kEmptyAddress);
    created.WriteString("Network", "Mask", kEmptyAddress);
    created.WriteString("Network", "Gateway", kEmptyAddress);
    created.WriteString("Network", "Dns", kEmptyAddress);
  }
  TMAIniFile ini(kSettingsFile, true);
  chosen.essid = ini.ReadString("Wifi", "Name");
  chosen.address = ini.ReadString("Wifi", "Address");
  chosen.channel = static_cast<uint8_t>(SavedNumbers::kWifiChannel.Read(ini));
  chosen.security = ini.ReadString("Wifi", "Mode");
  chosen.secured = static_cast<uint8_t>(SavedNumbers::kWifiSecured.Read(ini));
  dhcp = static_cast<uint8_t>(SavedNumbers::kNetworkDhcp.Read(ini));
  // Addresses pass through SavedAddress, so each holds the 15-character form the address pages
  // edit.
  ipAddress = SavedAddress(ini.ReadString("Network", "Address"));
  mask = SavedAddress(ini.ReadString("Network", "Mask"));
  gateway = SavedAddress(ini.ReadString("Network", "Gateway"));
  dns = SavedAddress(ini.ReadString("Network", "Dns"));
}

// Keys are not written here; SaveKey writes them to the network's own section.
void TBrisvalKernelWifi::SaveSettings() {
  TMAIniFile ini(kSettingsFile, false);
  ini.SetSecret(true);
  ini.WriteString("Wifi", "Name", chosen.essid);
  ini.WriteString("Wifi", "Address", chosen.address);
  ini.WriteInt("Wifi", "Channel", chosen.channel);
  ini.WriteString("Wifi", "Mode", chosen.security);
  ini.WriteInt("Wifi", "IsSecured", chosen.secured);
  ini.WriteInt("Network", "Dhcp", dhcp);
  ini.WriteString("Network", "Address", ipAddress);
  ini.WriteString("Network", "Mask", mask);
  ini.WriteString("Network", "Gateway", gateway);
  ini.WriteString("Network", "Dns", dns);
}

// ------------------------------------------------------------------ connection

void TBrisvalKernelWifi::ConnectChosen() {
  // The connection page makes OnMessage and OnStateChanged report through pop-ups. A secured
  // network's key is read from its section, the WEP or WPA entry chosen by the security mode.
  page = kPageConnection;
  if (chosen.secured) {
    TMAIniFile ini(kSettingsFile, true);
    const TMAString section = KeySection(chosen.essid);
    wifi->SetKey(ini.ReadString(section, chosen.security == "WEP" ? "WEPKey" : "WPAKey"));
  }
  // Fixed addresses are stored in the editor's form and are normalised only here.
  if (dhcp)
    wifi->UseDhcp();
  else
    wifi->UseStaticAddress(NormalizeAddress(ipAddress), NormalizeAddress(mask),
                           NormalizeAddress(gateway), NormalizeAddress(dns));
  tool->BeginBusy(this);
  // connecting is set before Connect, so an idle or lost state during the attempt takes the
  // network down at once instead of scheduling a reconnect.
  connecting = 1;
  (void)wifi->Connect(chosen);
}

void TBrisvalKernelWifi::ConnectSaved() {
  // The chosen network and addressing are written after the connection is started.
  ConnectChosen();
  SaveSettings();
}

void TBrisvalKernelWifi::Start(int reportNotFound, int scanFirst) {
  // Without a scan, the saved network is connected directly.
  if (!scanFirst) {
    ConnectChosen();
    return;
  }
  scanGauge = 0;
  page = kPageList;
  tool->BeginBusy(this);
  wifi->Scan();
  SetMenuGaugeIcon(100);
  SendScreen();
  tool->EndBusy(this);
  // The records may go when a connection scans again: match on copies.
  std::vector<TMAWirelessAccessPoint> matching;
  for (int i = 0; i < wifi->ScanCount(); i++) {
    const TMAWirelessAccessPoint* r = wifi->ScanRecord(i);
    // An empty saved name matches nothing.
    if (chosen.essid.GetLength() > 0 && r->essid == chosen.essid) matching.push_back(*r);
  }
  for (size_t i = 0; i < matching.size(); i++) ConnectChosen();
  if (!matching.empty()) return;
  // When the saved network is not in range, either an error pop-up is shown, or the choice list is
  // built and the volume keys come to this screen.
  if (reportNotFound) {
    tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                    Translate("KERNEL_CONFIGURATION_WIFI_AP_NOT_FOUND"));
    return;
  }
  tool->SetVolumeTarget(this, true);
  layout = kLayoutList;
  ClearList();
  SetListTitle(Translate("KERNEL_CONFIGURATION_WIFI_CHOICE"));
  for (int i = 0; i < wifi->ScanCount(); i++) {
    TMAWirelessAccessPoint* r = wifi->ScanRecord(i);
    if (r->essid.GetLength() == 0) continue;
    AddListItem(TMAWireless::ShownEssid(r->essid),
                r->security == ""      ? kIconOpen
                : r->security == "WEP" ? kIconWep
                                       : kIconSecured,
                reinterpret_cast<intptr_t>(r));
  }
  SetBarIcons(false);
  SendScreen();
  tool->ClosePopup(this);
}

// Rescans and matches on the saved address, not the name.
bool TBrisvalKernelWifi::IsSavedApVisible() {
  wifi->Scan();
  for (int i = 0; i < wifi->ScanCount(); i++)
    if (wifi->ScanRecord(i)->address == chosen.address) return true;
  return false;
}

uint8_t TBrisvalKernelWifi::GetNetworkInfo(TMAWirelessNetworkInfo* info) {
  return wifi->GetNetworkInfo(info);
}
uint8_t TBrisvalKernelWifi::CheckDiscovery() { return wifi->CheckDiscovery(); }
uint8_t TBrisvalKernelWifi::CheckPairing() { return wifi->CheckPairing(); }
uint8_t TBrisvalKernelWifi::CheckDhcp() { return wifi->CheckDhcp(); }
uint8_t TBrisvalKernelWifi::CheckGateway() { return wifi->CheckGateway(); }

// ------------------------------------------------------------------ pages

void TBrisvalKernelWifi::SetBarIcons(bool menu) {
  if (menu) {
    SetMenuButton(kBarLeft, "", kIconLeftArrow);
    SetMenuButton(kBarRight, "", kIconRightArrow);
  } else {
    SetListButton(kBarLeft, "", kIconLeftArrow);
    SetListButton(kBarRight, "", kIconRightArrow);
  }
}

void TBrisvalKernelWifi::ShowAccessPointList() {
  // The gauge restarts at 0, grows through OnMessage while Scan runs on the list page, then shows
  // full.
  scanGauge = 0;
  tool->BeginBusy(this);
  page = kPageList;
  wifi->Scan();
  SetMenuGaugeIcon(100);
  SendScreen();
  tool->EndBusy(this);
  tool->ClosePopup(this);

  layout = kLayoutList;
  ClearList();
  SetListTitle(Translate("KERNEL_CONFIGURATION_WIFI_CHOICE"));
  // Networks with a saved key first (score + 100, in 8 bits, as the
  // signal is), then by falling signal; the later scan position first
  // among equals.
  struct Entry {
    TMAWirelessAccessPoint* record;
    uint8_t score;
    int position;
  };
  std::vector<Entry> entries;
  {
    // The file is open only for the scoring and is closed before the list is built.
    TMAIniFile ini(kSettingsFile, true);
    for (int i = 0; i < wifi->ScanCount(); i++) {
      TMAWirelessAccessPoint* r = wifi->ScanRecord(i);
      // For example, a signal of 60 with a saved key scores 160 and comes before an unsaved 90,
      // while a signal of 200 with a key wraps to 44.
      uint8_t score = r->signal;
      const TMAString section = KeySection(r->essid);
      if (ini.ReadString(section, "WEPKey").GetLength() > 0 ||
          ini.ReadString(section, "WPAKey").GetLength() > 0)
        score = static_cast<uint8_t>(score + 100);
      entries.push_back({r, score, i});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.score != b.score ? a.score > b.score : a.position > b.position;
  });
  for (const Entry& e : entries) {
    // Networks with no name are scored but not listed.
    if (e.record->essid.GetLength() == 0) continue;
    const uint8_t icon = e.record->security == ""      ? kIconOpen
                         : e.record->security == "WEP" ? kIconWep
                                                       : kIconSecured;
    AddListItem(TMAWireless::ShownEssid(e.record->essid), icon, reinterpret_cast<intptr_t>(e.record));
  }
  // The disconnected-mode row has value 0, which OnAccessPointChosen takes as that choice.
  if (disconnectedMode)
    AddListItem(Translate("KERNEL_CONFIGURATION_WIFI_DISCONNECTED_MODE"), kIconOpen, 0);
  SetBarIcons(false);
  SendScreen();
}

void TBrisvalKernelWifi::ShowWepFormatPage() {
  page = kPageWepFormat;
  layout = kLayoutList;
  ClearList();
  SetListTitle(Translate("KERNEL_CONFIGURATION_WIFI_WEP_ENCRYPTION_FORMAT_TITLE"));
  // HEX has value 1 and alphanumeric has 0; OnKeyRight sets wepAlphanumeric from it.
  AddListItem(Translate("KERNEL_CONFIGURATION_WIFI_WEP_ENCRYPTION_FORMAT_HEX"), ShowLink::kNoIcon, 1);
  AddListItem(Translate("KERNEL_CONFIGURATION_WIFI_WEP_ENCRYPTION_ALPHANUM"), ShowLink::kNoIcon, 0);
  SetBarIcons(false);
  SendScreen();
}

void TBrisvalKernelWifi::ShowKeyPage() {
  page = kPageKey;
  layout = kLayoutInput;
  TMAIniFile ini(kSettingsFile, true);
  const TMAString section = KeySection(chosen.essid);
  if (chosen.security == "WEP") {
    TMAString stored = ini.ReadString(section, "WEPKey");
    // Without a stored key, the alphanumeric editor starts from 0 and the hex editor from the
    // empty key.
    if (stored.GetLength() == 0) stored = wepAlphanumeric ? "0" : kEmptyWepKey;
    SetInputTitle(Translate("KERNEL_CONFIGURATION_WIFI_WEP_KEY"));
    // Alphanumeric keys are stored as hex and shown decoded, up to 13 characters.
    if (wepAlphanumeric)
      SetInputText(stored == "0" ? stored : HexToText(stored), 13);
    else
      SetInputHex(stored);
  } else {
    TMAString stored = ini.ReadString(section, "WPAKey");
    if (stored.GetLength() == 0) stored = "0";
    SetInputTitle(Translate("KERNEL_CONFIGURATION_WIFI_WPA_KEY"));
    // A WPA passphrase is edited as text of up to 64 characters.
    SetInputText(stored, 64);
  }
  SendScreen();
}

void TBrisvalKernelWifi::ShowHelpPage() {
  page = kPageHelp;
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuTitle(Translate("KERNEL_CONFIGURATION_WIFI_HELP_TITLE"));
  // The display keeps the row count of the last menu it drew (one row on
  // the wizard's pages, none after a start): the page names its own, or
  // its second row is placed nowhere.
  SetMenuLayout(2);
  AddMenuItem(Translate("KERNEL_CONFIGURATION_WIFI_HELP_1"), 1, ShowLink::kMenuRowScrolls);
  AddMenuItem(Translate("KERNEL_CONFIGURATION_WIFI_HELP_2"), 2, ShowLink::kMenuRowScrolls);
  SetBarIcons(true);
  SendScreen();
}

void TBrisvalKernelWifi::ShowDhcpPage() {
  page = kPageDhcp;
  layout = kLayoutList;
  ClearList();
  SetListTitle(Translate("KERNEL_CONFIGURATION_WIFI_DHCP"));
  AddListItem(Translate("KERNEL_CONFIGURATION_YES"), ShowLink::kNoIcon, 1);
  AddListItem(Translate("KERNEL_CONFIGURATION_NO"), ShowLink::kNoIcon, 0);
  // The current DHCP setting is preselected.
  SelectListValue(dhcp ? 1 : 0);
  SetBarIcons(false);
  SendScreen();
}

// Each address page opens the editor on the stored 15-character address; StoreAddressPage takes
// the result and opens the next page.
void TBrisvalKernelWifi::ShowIpPage() {
  page = kPageIp;
  layout = kLayoutInput;
  SetInputTitle(Translate("KERNEL_CONFIGURATION_WIFI_IP"));
  SetInputAddress(ipAddress);
  SendScreen();
}

void TBrisvalKernelWifi::ShowMaskPage() {
  page = kPageMask;
  layout = kLayoutInput;
  SetInputTitle(Translate("KERNEL_CONFIGURATION_WIFI_MASK"));
  SetInputAddress(mask);
  SendScreen();
}

void TBrisvalKernelWifi::ShowGatewayPage() {
  page = kPageGateway;
  layout = kLayoutInput;
  SetInputTitle(Translate("KERNEL_CONFIGURATION_WIFI_GATEWAY"));
  SetInputAddress(gateway);
  SendScreen();
}

void TBrisvalKernelWifi::ShowDnsPage() {
  page = kPageDns;
  layout = kLayoutInput;
  SetInputTitle(Translate("KERNEL_CONFIGURATION_WIFI_DNS"));
  SetInputAddress(dns);
  SendScreen();
}

// ------------------------------------------------------------------ choices

void TBrisvalKernelWifi::OnAccessPointChosen() {
  const intptr_t value = GetSelectedListValue();
  // Value 0 is the disconnected-mode row: the flag is set and the screen finishes.
  if (value == 0) {
    disconnectedMode = 1;
    if (owner != nullptr) owner->OnButtonFinished(this);
    return;
  }
  const auto* record = reinterpret_cast<const TMAWirelessAccessPoint*>(value);
  // The record's fields are copied into chosen, which ConnectChosen, SaveKey and SaveSettings use
  // later.
  chosen.essid = record->essid;
  chosen.address = record->address;
  chosen.channel = record->channel;
  chosen.security = record->security;
  chosen.secured = record->secured;
  chosen.id = record->id;
  // An open network goes straight to help, a WEP one asks the key format first, and any other
  // secured one goes to the key page.
  if (!chosen.secured)
    ShowHelpPage();
  else if (chosen.security == "WEP")
    ShowWepFormatPage();
  else
    ShowKeyPage();
}

void TBrisvalKernelWifi::SaveKey() {
  TMAIniFile ini(kSettingsFile, false);
  ini.SetSecret(true);
  const TMAString section = KeySection(chosen.essid);
  const TMAString entered = GetInputText();
  if (chosen.security == "WEP") {
    TMAString stored = entered;
    // An alphanumeric WEP key is stored as hex written over the start of the empty key: longer hex
    // is cut to that key's length, and shorter hex keeps the rest of the pad.
    if (wepAlphanumeric) {
      std::string hex = TextToHex(entered).GetString();
      std::string padded = kEmptyWepKey;
      padded.replace(0, std::min(hex.size(), padded.size()), hex.substr(0, padded.size()));
      stored = padded.c_str();
    }
    ini.WriteString(section, "WEPKey", stored);
  } else {
    std::string phrase(entered.GetString(), static_cast<size_t>(entered.GetLength()));
    // One trailing space is dropped from a WPA phrase longer than one character.
    if (phrase.size() > 1 && phrase.back() == ' ') phrase.pop_back();
    ini.WriteString(section, "WPAKey", phrase.c_str());
  }
  // Saved when ini goes out of scope, before the next page reads it.
}

void TBrisvalKernelWifi::OnDhcpChosen() {
  // YES connects at once with DHCP; NO walks through the four address pages first.
  if (GetSelectedListValue() == 1) {
    dhcp = 1;
    ConnectSaved();
  } else {
    dhcp = 0;
    ShowIpPage();
  }
}

void TBrisvalKernelWifi::StoreAddressPage() {
  // Entered text is stored as the editor gives it; the DNS page, the last one, connects and saves.
  const TMAString entered = GetInputText();
  switch (page) {
    case kPageIp:
      ipAddress = entered;
      ShowMaskPage();
      break;
    case kPageMask:
      mask = entered;
      ShowGatewayPage();
      break;
    case kPageGateway:
      gateway = entered;
      ShowDnsPage();
      break;
    case kPageDns:
      dns = entered;
      ConnectSaved();
      break;
    default: break;
  }
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelWifi::InputUpDown(bool up) {
  // Editing cancels a pending marker timeout.
  markerTime = 0;
  if (up)
    (void)InputCharUp(false);
  else
    (void)InputCharDown(false);
  SendScreen();
}

void TBrisvalKernelWifi::InputLeft() {
  // Left moves the cursor while it can. From the first position it leaves the page: back to the
  // WEP format page for a WEP network, otherwise to the list.
  if (InputCursorLeft()) {
    SendScreen();
    return;
  }
  if (chosen.security == "WEP")
    ShowWepFormatPage();
  else
    ShowAccessPointList();
}

// Up and Down (and the volume keys): the list's previous / next entry, or
// the input character at the cursor.
void TBrisvalKernelWifi::UpDown(bool up) {
  // Dispatches on page: list pages move the selection, input pages change the character at the
  // cursor, and other pages ignore the key.
  switch (page) {
    case kPageList:
    case kPageWepFormat:
    case kPageDhcp:
      if (up)
        SelectPreviousListItem();
      else
        SelectNextListItem();
      SendScreen();
      break;
    case kPageKey:
    case kPageIp:
    case kPageMask:
    case kPageGateway:
    case kPageDns: InputUpDown(up); break;
    default: break;
  }
}

void TBrisvalKernelWifi::OnKeyUp(uint8_t, uint8_t) { UpDown(true); }
void TBrisvalKernelWifi::OnKeyDown(uint8_t, uint8_t) { UpDown(false); }

void TBrisvalKernelWifi::OnKeyRight(uint8_t, uint8_t) {
  switch (page) {
    case kPageList: OnAccessPointChosen(); break;
    case kPageWepFormat:
      // HEX (value 1) clears wepAlphanumeric; any other value sets it.
      wepAlphanumeric = GetSelectedListValue() == 1 ? 0 : 1;
      ShowKeyPage();
      break;
    case kPageKey:
      // Right moves the cursor on; when it does not move, the key is saved and the help page
      // follows.
      if (InputCursorRight()) {
        SendScreen();
      } else {
        SaveKey();
        ShowHelpPage();
      }
      break;
    case kPageHelp: ShowDhcpPage(); break;
    case kPageDhcp: OnDhcpChosen(); break;
    case kPageIp:
    case kPageMask:
    case kPageGateway:
    case kPageDns:
      if (InputCursorRight())
        SendScreen();
      else
        StoreAddressPage();
      break;
    default: break;
  }
}

void TBrisvalKernelWifi::OnKeySelect(uint8_t longPress, uint8_t kind4) {
  switch (page) {
    case kPageKey:
      // While InputSelect edits, landing on the delete or insert marker starts a timer; HandleFds
      // then steps that character down once, more than a second later.
      if (InputSelect()) {
        const char at = input.CharAtCursor();
        if (at == TBrisvalKernelInputEditor::kDeleteMarker ||
            at == TBrisvalKernelInputEditor::kInsertMarker)
          markerTime = Now() + 1;
        SendScreen();
      } else {
        SaveKey();
        ShowHelpPage();
      }
      break;
    case kPageIp:
    case kPageMask:
    case kPageGateway:
    // Select on an address page stores it at once, wherever the cursor is.
    case kPageDns: StoreAddressPage(); break;
    default: OnKeyRight(longPress, kind4); break;
  }
}

void TBrisvalKernelWifi::OnKeyLeft(uint8_t, uint8_t) {
  switch (page) {
    case kPageList:
      // Leaving from the list clears disconnected mode.
      disconnectedMode = 0;
      if (owner != nullptr) owner->OnButtonFinished(this);
      break;
    case kPageWepFormat:
    case kPageHelp:
    case kPageDhcp: ShowAccessPointList(); break;
    case kPageKey:
    case kPageIp:
    case kPageMask:
    case kPageGateway:
    case kPageDns: InputLeft(); break;
    default: break;
  }
}

void TBrisvalKernelWifi::OnKeyHome(uint8_t, uint8_t) {
  if (owner != nullptr) owner->OnButtonNext(this);
}

// The volume keys act as Up and Down; Draw takes them for this screen and Leave gives them back.
void TBrisvalKernelWifi::OnVolumeUp(uint8_t longPress, uint8_t kind4) { OnKeyUp(longPress, kind4); }
void TBrisvalKernelWifi::OnVolumeDown(uint8_t longPress, uint8_t kind4) {
  OnKeyDown(longPress, kind4);
}

// ------------------------------------------------------------------ screen slots

void TBrisvalKernelWifi::Enter(intptr_t) {
  // Per-visit flags are cleared; the saved settings are not reloaded.
  disconnectedMode = 0;
  connectSucceeded = 0;
}

void TBrisvalKernelWifi::AfterLeave() {
  // page 0 matches no case, so keys and listener messages after leaving change no page.
  page = 0;
  if (owner != nullptr) owner->OnButtonFinished(this);
}

void TBrisvalKernelWifi::Draw() {
  tool->SetVolumeTarget(this, true);
  ShowAccessPointList();
}

void TBrisvalKernelWifi::Leave() {
  tool->SetVolumeTarget(this, false);
  page = 0;
}

void TBrisvalKernelWifi::AddFds(fd_set& master) { (void)wifi->AddFds(master); }
void TBrisvalKernelWifi::RemoveFds(fd_set& master) { (void)wifi->RemoveFds(master); }

// Sends the off icon and tells both the cache and the tool; clearing networkUp stops signal
// reports from updating the icon.
void TBrisvalKernelWifi::NetworkDown() {
  SendNetworkIcon(ShowLink::NetworkIcon::kOff);
  if (cache != nullptr) cache->SetNetworkState(false);
  tool->SetNetworkState(false);
  connecting = 0;
  networkUp = 0;
}

void TBrisvalKernelWifi::HandleFds(fd_set& ready) {
  // Deadlines compare with >, so a time set one second ahead fires more than a second later: a
  // markerTime of 11 set at second 10 fires at 12.
  const time_t now = Now();
  // Each attempt spends one of reconnectsLeft and is made only when the saved network shows in a
  // fresh scan. After the last attempt reconnectTime stays non-zero, so a later loss schedules
  // none until a connection restores the count.
  if (reconnectTime != 0 && reconnectsLeft > 0 && now > reconnectTime) {
    reconnectsLeft--;
    reconnectTime = now + (reconnectsLeft > 0 ? kReconnectDelay : 0);
    // The user's addressing stays as it was set (DHCP or fixed).
    if (IsSavedApVisible()) ConnectSaved();
  }
  if (downTime != 0 && now > downTime) {
    downTime = 0;
    NetworkDown();
  }
  if (markerTime != 0 && now > markerTime) {
    markerTime = 0;
    (void)InputCharDown(true);
    SendScreen();
  }
  (void)wifi->Poll(ready);
}

// ------------------------------------------------------------------ listener

void TBrisvalKernelWifi::OnStateChanged(TMAWireless*, const TMAWirelessAccessPoint&,
                                        uint8_t state) {
  // On the connection page, idle ends the attempt with an error pop-up showing the last progress
  // message; any state other than connecting ends the busy state and shows that message as done.
  if (page == kPageConnection) {
    if (state == TMAWireless::kIdle) {
      tool->EndBusy(this);
      tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                      lastMessage);
    } else if (state != TMAWireless::kConnecting) {
      disconnectedMode = 0;
      downTime = 0;
      connecting = 0;
      connectSucceeded = 1;
      tool->EndBusy(this);
      tool->ShowPopup(this, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                      lastMessage);
    }
  }
  switch (state) {
    case TMAWireless::kIdle:
    case TMAWireless::kLost:
      // A failure during an attempt takes the network down at once. Otherwise a loss schedules one
      // reconnect cycle, and the down report waits kLossReportDelay, so a connection that comes
      // back in time clears it first.
      if (connecting) {
        NetworkDown();
      } else {
        if (state == TMAWireless::kLost && reconnectTime == 0)
          reconnectTime = Now() + kReconnectDelay;
        downTime = Now() + kLossReportDelay;
      }
      break;
    case TMAWireless::kConnected:
    case TMAWireless::kBack:
      // A connection refills the reconnect count and cancels every pending timer.
      reconnectsLeft = kReconnects;
      reconnectTime = 0;
      downTime = 0;
      connecting = 0;
      if (cache != nullptr) cache->SetNetworkState(true);
      tool->SetNetworkState(true);
      networkUp = 1;
      disconnectedMode = 0;
      break;
    case TMAWireless::kConnecting: SendNetworkIcon(ShowLink::NetworkIcon::kJoining); break;
    default: break;
  }
}

void TBrisvalKernelWifi::OnMessage(TMAWireless*, const TMAString& text) {
  if (page == kPageConnection) {
    tool->ShowPopup(nullptr, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain, text);
    lastMessage = text;
  } else if (page == kPageList) {
    // Scan progress: the gauge grows by 15 up to 60, then by 10, giving 15, 30, 45, 60, 70, 80.
    scanGauge = static_cast<uint8_t>(scanGauge + (scanGauge < 60 ? 15 : 10));
    layout = kLayoutMenu;
    ClearMenu();
    SetMenuTitle(text);
    SetMenuCentreIcon(kIconScan);
    SetMenuGaugeIcon(scanGauge);
    SendScreen();
  }
}

void TBrisvalKernelWifi::SendLevelIcon(int level) { SendNetworkIcon(LevelIcon(level)); }

void TBrisvalKernelWifi::OnSignalLevel(TMAWireless*, int level) {
  // The icon changes only when two reports in a row agree, so one stray reading does not move it.
  if (!networkUp) return;
  if (level == lastLevel) SendLevelIcon(level);
  lastLevel = level;
}

bool TBrisvalKernelWifi::WaitCancel(TMAWireless*, int milliseconds) {
  return tool->WaitCancelKey(this, milliseconds);
}

// Asks the tool to restart Wi-Fi and always returns true.
bool TBrisvalKernelWifi::OnDongleFailure(TMAWireless*) {
  tool->RestartWifi(this);
  return true;
}

void TBrisvalKernelWifi::OnProgressStep(TMAWireless*, uint8_t step) {
  // Step 5 adds 1 up to 95, step 6 sets 95, step 7 sets 100, other steps below 8 add 10, and
  // higher steps leave the gauge as it is; the gauge is resent each time.
  if (step == 5) {
    if (stepGauge < 95) stepGauge++;
  } else if (step == 6) {
    stepGauge = 95;
  } else if (step == 7) {
    stepGauge = 100;
  } else if (step < 8) {
    stepGauge = static_cast<uint8_t>(stepGauge + 10);
  }
  SetMenuGaugeIcon(stepGauge);
  SendScreen();
}
