/*
 * The hardware-independent half of the Wi-Fi control. The listener forwarders do nothing without a
 * listener, and those that answer return false. The key and the address settings are stored as
 * given. The scan list owns its records and frees them when it is destroyed. ConnectById finds a
 * record of that list and hands it to the derived Connect.
 */
#include "kernel/wireless/TMAWireless.h"

#include "framework/service/TBVLanguage.h"
#include "framework/text/CharsetConversion.h"
#include "kernel/wireless/TMAListenerWireless.h"

TMAWireless::TMAWireless(TBVLanguage* language) : language(language) {}

TMAWireless::~TMAWireless() { ClearScanList(); }

// Each record is deleted before its pointer is removed, since the list owns them; index 0 is taken
// until the list is empty.
void TMAWireless::ClearScanList() {
  while (scanList.count > 0) {
    delete ScanRecord(0);
    scanList.RemoveAt(0);
  }
}

TMAString TMAWireless::Text(const char* textKey) const {
  // Without a language the key itself is returned, untranslated.
  return language != nullptr ? language->Translate(textKey) : TMAString(textKey);
}

TMAString TMAWireless::ShownEssid(const TMAString& essid) {
  // A name is always whole: a sequence that its end cuts off is a byte the
  // display cannot show, not a text cut short. A blank after it makes the
  // conversion read it so ('?'), and is then taken off again.
  std::string shown = Utf8ToLatin1(
      std::string(essid.GetString(), static_cast<size_t>(essid.GetLength())) + " ");
  shown.pop_back();
  return shown.c_str();
}

void TMAWireless::SetState(uint8_t newState) {
  state = newState;
  // The state is stored even without a listener; the listener gets the current access point along
  // with it.
  if (listener != nullptr) listener->OnStateChanged(this, current, state);
}

void TMAWireless::Report(const TMAString& text) {
  if (listener != nullptr) listener->OnMessage(this, TMAString(text));
}

// Six fields are copied one by one; signal is not, so current keeps whatever signal it had before.
void TMAWireless::SetAccessPoint(const TMAWirelessAccessPoint& record) {
  current.essid = record.essid;
  current.address = record.address;
  current.channel = record.channel;
  current.secured = record.secured;
  current.id = record.id;
  current.security = record.security;
}

void TMAWireless::ReportSignal(int level) {
  if (listener != nullptr) listener->OnSignalLevel(this, level);
}

bool TMAWireless::WaitCancel(int milliseconds) {
  // Without a listener this returns false at once, with no wait at all.
  return listener != nullptr && listener->WaitCancel(this, milliseconds);
}

bool TMAWireless::ReportDongleFailure() {
  return listener != nullptr && listener->OnDongleFailure(this);
}

TMAString TMAWireless::GetKey() const { return key; }

void TMAWireless::SetKey(const TMAString& text) { key = text; }

void TMAWireless::UseDhcp() { dhcp = 1; }

void TMAWireless::UseStaticAddress(const TMAString& ip, const TMAString& mask,
                                   const TMAString& gatewayAddress, const TMAString& dnsAddress) {
  // dhcp 0 selects the fixed values; UseDhcp only resets dhcp and leaves these four as they were.
  dhcp = 0;
  address = ip;
  netmask = mask;
  gateway = gatewayAddress;
  dns = dnsAddress;
}

bool TMAWireless::ConnectById(uint32_t id) {
  if (state != kIdle) Disconnect();
  // The first record whose id matches is used, passed by reference to the list's own record.
  for (int i = 0; i < scanList.count; i++) {
    TMAWirelessAccessPoint* record = ScanRecord(i);
    if (record->id == id) return Connect(*record);
  }
  return false;
}
