/*
 * Runs the network diagnostic as a chain of checks, each gated on the one before. CheckWifi reads
 * the Wi-Fi manager's four link checks, CheckDns resolves the service host, and CheckFirewall
 * opens a TCP connection to the resolved address. CheckServer then sends a menu request through
 * the cache, and its answer arrives later in OnCacheAnswer. Every check writes the shared results
 * array, which ShowResultPage turns into row icons and which also picks the page's title and left
 * button. One-second waits between checks let the cancel key mark the current step cancelled, and
 * later steps inherit that cancel.
 */
#include "kernel/settings/TBrisvalKernelDiagnostic.h"

#include <vector>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntDNS.h"
#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/settings/TBrisvalKernelWifi.h"
#include "kernel/wireless/TMAWireless.h"
#include "kernel/wireless/TMAWirelessNetworkInfo.h"

namespace {

constexpr uint8_t kIconPassed = 83;
constexpr uint8_t kIconFailed = 84;
// Content types the service step accepts: a menu node, a menu asset, a
// transaction.
constexpr int kTypeMenuNode = 3;
constexpr int kTypeMenuAsset = 4;
constexpr int kTypeTransaction = 9;

// Row icon of a result: only kPassed and kFailed get one; kNotRun, kCancelled and any other value
// give 0, no icon.
uint8_t RowIcon(uint8_t result) {
  return result == TBrisvalKernelDiagnostic::kPassed   ? kIconPassed
         : result == TBrisvalKernelDiagnostic::kFailed ? kIconFailed
                                                       : 0;
}

// A step after a failed or cancelled one: it takes over the cancel, or fails.
uint8_t Inherited(uint8_t previous) {
  return previous == TBrisvalKernelDiagnostic::kCancelled ? TBrisvalKernelDiagnostic::kCancelled
                                                          : TBrisvalKernelDiagnostic::kFailed;
}

}  // namespace

// info is allocated here and freed by the destructor; wifi and cache may be null, which CheckWifi,
// RunDiagnostic and CheckServer test before use.
TBrisvalKernelDiagnostic::TBrisvalKernelDiagnostic(TMAEntClient* display, TBrisvalKernelWifi* wifi,
                                                   TBrisvalKernelMainTool* tool,
                                                   TBrisvalKernelCache* cache)
    : TBrisvalKernelButton(display, tool),
      info(new TMAWirelessNetworkInfo),
      wifi(wifi),
      cache(cache) {
  // Every result starts as kNotRun, so the first page shows no icons and the start title.
  for (uint8_t& r : results) r = kNotRun;
}

TBrisvalKernelDiagnostic::~TBrisvalKernelDiagnostic() { delete info; }

// The saved [Cache] DNSName wins; the factory [BrisvalSvc] DNSName is read only when it is empty.
// The inner block ends the saved file's object before the factory file is opened. An empty result
// makes CheckDns fail without a look-up and leaves the server row without a host suffix.
TMAString TBrisvalKernelDiagnostic::ServiceHost() {
  TMAString host;
  {
    TMAIniFile saved("/root/data/sav/BrisvalSetup.ini", true);
    host = saved.ReadString("Cache", "DNSName");
  }
  if (host.GetLength() == 0) {
    TMAIniFile factory("/root/data/conf/BrisvalCache.ini", true);
    host = factory.ReadString("BrisvalSvc", "DNSName");
  }
  return host;
}

// Resets what a previous run left: the results, the pending request id (so a late answer to an old
// request is ignored), the resolved address and the details page flag.
void TBrisvalKernelDiagnostic::Enter(intptr_t) {
  for (uint8_t& r : results) r = kNotRun;
  pendingRequest = 0;
  resolvedAddress = "";
  detailsShown = 0;
}

// Each Draw reruns every check; the pages are sent by the checks themselves.
void TBrisvalKernelDiagnostic::Draw() { RunDiagnostic(); }

bool TBrisvalKernelDiagnostic::WaitOrCancel(uint8_t& result) {
  const bool cancelled = tool->WaitCancelKey(this, 1000);
  if (cancelled) result = kCancelled;
  return cancelled;
}

// Each ShowResultPage call sends the page with the row of the next check selected (1 for DNS, 2
// for firewall, 3 for server) before that check blocks. The busy state ends once CheckServer has
// sent its request, before the service answers.
void TBrisvalKernelDiagnostic::RunDiagnostic() {
  tool->BeginBusy(this);
  ShowResultPage(0, 0, 1);
  CheckWifi();
  ShowResultPage(1, 0, 1);
  // Refreshes info, which only the Wi-Fi details page reads; the call's return value is ignored.
  if (wifi != nullptr) (void)wifi->GetNetworkInfo(info);
  CheckDns();
  ShowResultPage(2, 0, 1);
  CheckFirewall();
  ShowResultPage(3, 0, 1);
  CheckServer();
  tool->EndBusy(this);
}

void TBrisvalKernelDiagnostic::CheckWifi() {
  // Without a Wi-Fi manager only the summary row fails; the four detail results stay kNotRun, so
  // the details page shows them without icons.
  if (wifi == nullptr) {
    results[kWifi] = kFailed;
    return;
  }
  results[kDiscovery] = wifi->CheckDiscovery();
  results[kPairing] = wifi->CheckPairing();
  results[kDhcp] = wifi->CheckDhcp();
  results[kGateway] = wifi->CheckGateway();
  TMAWirelessNetworkInfo current;
  (void)wifi->GetNetworkInfo(&current);
  // The DHCP check counts only for a connection that uses DHCP.
  std::vector<uint8_t> counted = {results[kDiscovery], results[kPairing], results[kGateway]};
  if (current.dhcp) counted.push_back(results[kDhcp]);
  // Any counted failure fails the link; otherwise any result that is not a pass marks it
  // cancelled. E.g. {passed, cancelled, passed} gives kCancelled, and {cancelled, failed, passed}
  // gives kFailed.
  uint8_t result = kPassed;
  for (uint8_t r : counted)
    if (r == kFailed) result = kFailed;
  if (result == kPassed)
    for (uint8_t r : counted)
      if (r != kPassed) result = kCancelled;
  results[kWifi] = result;
}

void TBrisvalKernelDiagnostic::CheckDns() {
  // A cancelled Wi-Fi step cancels DNS too; a failed one does not stop the look-up.
  if (results[kWifi] == kCancelled) {
    results[kDns] = kCancelled;
    return;
  }
  // A cancel during the first second skips the look-up and leaves kCancelled.
  if (WaitOrCancel(results[kDns])) return;
  TMAEntDNS dns;
  TMAString address;
  const TMAString host = ServiceHost();
  // An empty host fails without asking the resolver.
  const bool found = host.GetLength() > 0 && dns.Resolve(host, address);
  results[kDns] = found ? kPassed : kFailed;
  // resolvedAddress is set only on success, and CheckFirewall reads it only after a pass. The wait
  // that follows can still turn a pass into kCancelled.
  if (found) resolvedAddress = address;
  (void)WaitOrCancel(results[kDns]);
}

void TBrisvalKernelDiagnostic::CheckFirewall() {
  // Any DNS result other than a pass is carried over (cancelled stays cancelled, anything else
  // fails) and no connection is tried.
  if (results[kDns] != kPassed) {
    results[kFirewall] = Inherited(results[kDns]);
    return;
  }
  TMAEntClient client;
  bool connected = false;
  // Up to three connection attempts, stopping at the first success. The following wait may turn
  // the result into kCancelled, and the client is closed in every case.
  for (int i = 0; i < 3 && !connected; i++)
    connected = client.Connect(resolvedAddress, kFirewallPort);
  results[kFirewall] = connected ? kPassed : kFailed;
  (void)WaitOrCancel(results[kFirewall]);
  (void)client.Close();
}

void TBrisvalKernelDiagnostic::CheckServer() {
  // No request goes out, so the final page is sent here; the details button is added only on this
  // last page.
  if (results[kFirewall] != kPassed) {
    results[kServer] = Inherited(results[kFirewall]);
    ShowResultPage(0, 1, 1);
    return;
  }
  // A cancel during the wait or a missing cache ends the run here; a missing cache overrides the
  // wait's result with kFailed.
  if (WaitOrCancel(results[kServer]) || cache == nullptr) {
    if (cache == nullptr) results[kServer] = kFailed;
    ShowResultPage(0, 1, 1);
    return;
  }
  // The server result stays kNotRun until OnCacheAnswer, so meanwhile the page keeps the start
  // title and the cancel button.
  pendingRequest = cache->RequestMenu(this, kServiceMenuId);
}

void TBrisvalKernelDiagnostic::OnCacheAnswer(TBrisvalKernelCache*, const char* text, uint16_t,
                                             uint8_t requestId) {
  // Only the answer to the request of this run counts: an answer to an
  // older one (a run left before it came) says nothing about this one.
  if (pendingRequest == 0 || requestId != pendingRequest) return;
  // The result is a failure unless the answer parses to one of the accepted forms.
  results[kServer] = kFailed;
  TBVXMLParser parser;
  if (text != nullptr && parser.Parse(text)) {
    const int type = parser.GetContentType();
    // Content type 0 passes only with an authentication part whose error code differs from
    // kCacheErrorCode, and types 3, 4 and 9 pass. Any other type, or a null or unparsable text,
    // fails.
    if (type == 0) {
      if (parser.authentication != nullptr &&
          parser.authentication->errorCode != TBVXMLAuthenticationParser::kCacheErrorCode)
        results[kServer] = kPassed;
    } else if (type == kTypeMenuNode || type == kTypeMenuAsset || type == kTypeTransaction) {
      results[kServer] = kPassed;
    }
  }
  // Clearing the id makes a repeated answer to the same request ignored.
  pendingRequest = 0;
  (void)WaitOrCancel(results[kServer]);
  ShowResultPage(0, 1, 1);
}

void TBrisvalKernelDiagnostic::ShowResultPage(uint8_t selectRow, uint8_t details, uint8_t send) {
  layout = kLayoutList;
  ClearList();
  bool running = false;
  // The run counts as going on while any of the four summary results (indexes kWifi to kFirewall,
  // which include kServer) is still kNotRun; this picks both the title and the left button's text.
  for (int i = kWifi; i <= kFirewall; i++) running = running || results[i] == kNotRun;
  SetListTitle(tool->Translate(running ? "KERNEL_CONFIGURATION_DIAGNOSTIC_START_TITLE"
                                       : "KERNEL_CONFIGURATION_DIAGNOSTIC_END_TITLE"));
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_WIFI"), RowIcon(results[kWifi]), 1);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_DNS"), RowIcon(results[kDns]), 2);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_FIREWALL"),
              RowIcon(results[kFirewall]), 3);
  TMAString server = tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_SERVER");
  const TMAString host = ServiceHost();
  // A host h gives the row text "<server text> (h)"; with no host the row shows the translated
  // name alone.
  if (host.GetLength() > 0) server += TMAString(" (") + host + ")";
  AddListItem(server, RowIcon(results[kServer]), 4);
  SetListButton(kBarLeft,
                tool->Translate(running ? "KERNEL_CONFIGURATION_DIAGNOSTIC_CANCEL"
                                        : "KERNEL_CONFIGURATION_DIAGNOSTIC_BACK"),
                kIconLeftArrow);
  if (details)
    SetListButton(kBarRight, tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_MORE_DETAILS"),
                  kIconRightArrow);
  // Row values are 1..4 (Wi-Fi, DNS, firewall, server), so selectRow n selects value n + 1; 0, or
  // any value above 3, selects nothing here.
  if (selectRow >= 1 && selectRow <= 3) SelectListValue(selectRow + 1);
  if (send) SendScreen();
}

void TBrisvalKernelDiagnostic::ShowWifiDetails() {
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_WIFI_TITLE"));
  TMAString row;
  row.Format(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_WIFI_DISCOVERY"),
             TMAWireless::ShownEssid(info->essid));
  AddListItem(row, RowIcon(results[kDiscovery]), 1);
  row.Format(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_WIFI_PAIR"), info->security);
  AddListItem(row, RowIcon(results[kPairing]), 2);
  // The DHCP row is shown only for a connection that uses DHCP.
  if (info->dhcp) {
    row.Format(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_WIFI_DHCP_REQUEST"),
               info->ipAddress);
    AddListItem(row, RowIcon(results[kDhcp]), 3);
  }
  row.Format(tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_WIFI_PING"), info->gateway);
  AddListItem(row, RowIcon(results[kGateway]), 4);
  SetListButton(kBarLeft, tool->Translate("KERNEL_CONFIGURATION_DIAGNOSTIC_BACK"), kIconLeftArrow);
  SendScreen();
}

void TBrisvalKernelDiagnostic::ChangeRow(bool down) {
  if (down)
    SelectNextListItem();
  else
    SelectPreviousListItem();
  // On the details page the moved selection is just resent.
  if (detailsShown) {
    SendScreen();
    return;
  }
  // On the result page the page is rebuilt so the details button shows only on the Wi-Fi row.
  // Value 1 rebuilds with the button; any other value v rebuilds without it via selectRow v - 1,
  // which re-selects v (firewall: value 3, selectRow 2, value 3).
  const intptr_t value = GetSelectedListValue();
  if (value == 1) {
    ShowResultPage(0, 1, 1);
  } else {
    ShowResultPage(static_cast<uint8_t>(value - 1), 0, 0);
    SendScreen();
  }
}

void TBrisvalKernelDiagnostic::OnKeyUp(uint8_t, uint8_t) { ChangeRow(false); }
void TBrisvalKernelDiagnostic::OnKeyDown(uint8_t, uint8_t) { ChangeRow(true); }

void TBrisvalKernelDiagnostic::OnKeyRight(uint8_t, uint8_t) {
  // The details page opens only from the result page with the Wi-Fi row (value 1) selected; Select
  // reaches this method too.
  if (detailsShown || GetSelectedListValue() != 1) return;
  detailsShown = 1;
  ShowWifiDetails();
}

void TBrisvalKernelDiagnostic::OnKeySelect(uint8_t longPress, uint8_t kind4) {
  OnKeyRight(longPress, kind4);
}

void TBrisvalKernelDiagnostic::OnKeyLeft(uint8_t, uint8_t) {
  // Left first closes the details page and returns to the result page with its details button;
  // only on the result page does it hand control back to the owner.
  if (detailsShown) {
    detailsShown = 0;
    ShowResultPage(0, 1, 1);
    return;
  }
  if (owner != nullptr) owner->OnButtonFinished(this);
}

// Home asks the owner for the next screen from either page.
void TBrisvalKernelDiagnostic::OnKeyHome(uint8_t, uint8_t) {
  if (owner != nullptr) owner->OnButtonNext(this);
}
