/*
 * Lets the controller browse the content directories of media servers on the network. Discovery
 * callbacks keep servers that offer a ContentDirectory service and whose URLs are on the host that
 * announced them, subscribe to their events and add them to a device list guarded by
 * FDeviceListMutex. The main thread's listing calls (server selection, ListContent, Parent, page
 * steps, search and the alphabetic jump) send Browse and Search actions through FSendAction, turn
 * the DIDL answers into pages, and keep the ids of the shown page for OpenEntry and GetTags. Two
 * threads, started on demand, share FThreadMutex and FThreadWake. One checks every known server
 * each FVerifyPeriodSeconds; the other fetches the pages on either side of the shown one into
 * FCache, tagged with the cache generation so that a listing the user has left is not filled.
 * Stop, also called by the destructor, ends and joins both.
 */
#include "upnp/TBrisvalUPnPAVMediaController.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <upnptools.h>

#include "framework/text/CharsetConversion.h"
#include "upnp/BrowsePages.h"
#include "upnp/DIDLMusicTrack.h"
#include "upnp/DocumentHelpers.h"
#include "upnp/SoapActionClient.h"
#include "upnp/TBrisvalUPnPKernelListener.h"
#include "upnp/UrlHost.h"
#include "upnp/XmlText.h"

using namespace UPnPLink;

namespace {

// The MX value of each search: how many seconds the servers may spread their answers over.
constexpr int kSearchMx = 5;
// The subscription length asked for; UpnpSubscribe writes the length the server granted back into
// the same variable.
constexpr int kSubscribeSeconds = 1801;
// The verify thread sends a new search on every fourth pass, counted down in FVerifyCountdown, and
// on any pass that finds no known server.
constexpr int kVerifySearchEvery = 4;
// The longest UDN, location and friendly name kept for a device.
constexpr size_t kTextLimit = 255;
// The class that BuildPage reports as a playlist container rather than a plain container.
constexpr const char* kPlaylistContainer = "object.container.playlistContainer";
// Matched as a substring, so Play and getID3Tags accept any class that derives from it by name,
// such as object.item.audioItem.musicTrack.
constexpr const char* kAudioItem = "object.item.audioItem";

// A non-negative decimal integer of a server's answer; nullopt for anything
// else (a missing, negative or garbled count is not trusted).
std::optional<long long> ParseCount(const std::optional<std::string>& text) {
  // At most 18 digits, so value * 10 + digit can never overflow a long long. For example "042"
  // gives 42, while "", "-1", "1e3" and " 7" all give nullopt.
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Counts bytes; a text at or under the limit comes back whole.
std::string Cut(const std::string& text, size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

// A server's text on its way to the log: its first 200 bytes without
// control bytes, so that it cannot write lines of its own.
std::string Logged(const std::string& text) { return Utf8OrLatin1ToLatin1(Cut(text, 200)); }

// The discovery's address as text, for UrlHost::OnSender. It is empty for a null address, a family
// other than IPv4 or IPv6, or a failed conversion; AddDevice then skips its check of the service
// URLs.
std::string SenderAddress(const sockaddr_storage* address) {
  if (!address) return {};
  // INET6_ADDRSTRLEN is large enough for both the IPv4 and the IPv6 text forms.
  char text[INET6_ADDRSTRLEN] = {};
  if (address->ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return {};
  } else if (address->ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (!inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return {};
  } else {
    return {};
  }
  return text;
}

}  // namespace

// FOwner may be null. The search cookie is then null and a new server notifies no one.
TBrisvalUPnPAVMediaController::TBrisvalUPnPAVMediaController(TBrisvalUPnPKernelListener* owner)
    : FOwner(owner) {
  // Our own exchange rather than UpnpSendAction: it bounds the answer's
  // size, nesting and time before anything is parsed (SoapActionClient).
  FSendAction = [](const std::string& url, IXML_Document* action, IXML_Document** response) {
    // The exchange is tagged with the ContentDirectory service type; the action document stays
    // owned by SendAction, which frees it.
    return SoapActionClient::Send(url, kContentDirectory, action, response);
  };
}

// The threads use this object, so they must be stopped and joined before any member is destroyed.
TBrisvalUPnPAVMediaController::~TBrisvalUPnPAVMediaController() { Stop(); }

// Accepts the ContentDirectory prefix followed by one to four digits and nothing after them, with
// a version of at least 1. For example ":1" and ":4" pass, while ":0", ":", ":1.0" and ":12345"
// fail.
bool TBrisvalUPnPAVMediaController::IsContentDirectoryType(const char* serviceType) {
  static constexpr char kPrefix[] = "urn:schemas-upnp-org:service:ContentDirectory:";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  if (!serviceType || std::strncmp(serviceType, kPrefix, kPrefixLength) != 0) return false;
  const char* version = serviceType + kPrefixLength;
  const size_t digits = std::strspn(version, "0123456789");
  if (digits == 0 || digits > 4 || version[digits] != '\0') return false;
  return std::atoi(version) >= 1;
}

// ---- Start, stop and the threads.

int TBrisvalUPnPAVMediaController::SendSearchRequest() {
  // Search results reach the callback with the search's cookie, not the
  // registration's: it must be the same object, the program's main object.
  void* cookie = FOwner ? dynamic_cast<void*>(FOwner) : nullptr;
  // Asynchronous: the return code only says whether the search went out. The answers arrive later
  // as search-result events.
  return UpnpSearchAsync(FClientHandle, kSearchMx, kContentDirectory, cookie);
}

// When the search cannot be sent, no thread is started and the library's code is returned as it
// is.
int TBrisvalUPnPAVMediaController::Start() {
  const int rc = SendSearchRequest();
  if (rc != UPNP_E_SUCCESS) {
    std::printf("[BrisvalDMC] Start(): Error sending search request%d", rc);
    return rc;
  }
  std::lock_guard<std::mutex> lock(FThreadMutex);
  // Cleared so that a Start after a Stop runs again; Stop leaves the verify thread joined and not
  // joinable, so a new thread is created here.
  FStopping = false;
  if (!FVerifyThread.joinable()) FVerifyThread = std::thread([this] { VerifyThreadMain(); });
  return 0;
}

// The flag is set and the waiting prefetch is dropped under the lock, then both threads are woken.
// A check or fetch already in progress finishes its network exchange before join returns. A second
// call only sets the flag again, because joined threads are no longer joinable.
void TBrisvalUPnPAVMediaController::Stop() {
  {
    std::lock_guard<std::mutex> lock(FThreadMutex);
    FStopping = true;
    FPrefetchPending.reset();
  }
  FThreadWake.notify_all();
  if (FVerifyThread.joinable()) FVerifyThread.join();
  if (FPrefetchThread.joinable()) FPrefetchThread.join();
}

// The lock is held only while waiting. It is released around the checks so that Stop and new
// prefetch requests are never held up by a slow server.
void TBrisvalUPnPAVMediaController::VerifyThreadMain() {
  std::unique_lock<std::mutex> lock(FThreadMutex);
  while (!FStopping) {
    FThreadWake.wait_for(lock, std::chrono::seconds(FVerifyPeriodSeconds),
                         [this] { return FStopping; });
    if (FStopping) break;
    lock.unlock();
    CtrlPointVerifyTimeouts();
    lock.lock();
  }
}

void TBrisvalUPnPAVMediaController::GetContentInBackground(int page, int total,
                                                           const std::string& containerId) {
  // AlphabeticSearch loads every page itself while it builds the jump index, so no prefetch is
  // queued during that time.
  if (FLoadingAllPages) return;
  // The request carries copies of everything the thread needs: the control URL, the mode, the
  // criteria and the generation. The thread therefore never reads fields that the main thread may
  // be changing.
  PrefetchRequest request;
  request.page = page;
  request.total = total;
  request.containerId = containerId;
  request.controlURL = FCurrentControlURL;
  request.searchPageMode = FSearchPageMode != 0;
  request.criteria = FSearchCriteria;
  request.generation = FCache.Generation();
  {
    std::lock_guard<std::mutex> lock(FThreadMutex);
    if (FStopping) return;
    FPrefetchPending = std::move(request);  // a newer request replaces a waiting one
    if (!FPrefetchThread.joinable())
      FPrefetchThread = std::thread([this] { PrefetchThreadMain(); });
  }
  // Notified after the lock is released, so the woken thread can take the lock at once.
  FThreadWake.notify_all();
}

// Takes one request at a time and releases the lock during the fetch. A request that arrives
// meanwhile replaces any waiting one and is taken on the next turn.
void TBrisvalUPnPAVMediaController::PrefetchThreadMain() {
  std::unique_lock<std::mutex> lock(FThreadMutex);
  for (;;) {
    FThreadWake.wait(lock, [this] { return FStopping || FPrefetchPending.has_value(); });
    if (FStopping) return;
    PrefetchRequest request = std::move(*FPrefetchPending);
    FPrefetchPending.reset();
    lock.unlock();
    PrefetchPages(request);
    lock.lock();
  }
}

// Fetches the pages on both sides of r.page, wrapping at the ends. With 5 pages and page 0 shown,
// previous is 4 and next is 1. With a single page, both equal r.page and are skipped. FPageLock
// stays held for the whole pass, network exchanges included.
void TBrisvalUPnPAVMediaController::PrefetchPages(const PrefetchRequest& r) {
  std::lock_guard<std::mutex> pageLock(FCache.FPageLock);
  const int count = BrowsePages::PageCount(r.total);
  if (count < 1) return;
  const int last = count - 1;
  const int previous = r.page == 0 ? last : r.page - 1;
  const int next = r.page == last ? 0 : r.page + 1;
  for (int p : {previous, next}) {
    if (p == r.page || FCache.GetPage(p)) continue;   // a lone page is the one shown
    // Checked before each fetch, and the generation is passed to StorePage as well, so a page
    // fetched for a listing that was cleared in the meantime carries the old generation.
    if (FCache.Generation() != r.generation) return;  // the listing was left
    auto result = std::make_shared<TBrowseResult>(
        FetchPage(r.controlURL, r.containerId, r.searchPageMode, r.criteria, p, r.total));
    FCache.StorePage(std::move(result), p, r.generation);
  }
}

// ---- Discovery.

int TBrisvalUPnPAVMediaController::eventHandlerCallBack(Upnp_EventType type, const void* event) {
  switch (type) {
    case UPNP_DISCOVERY_ADVERTISEMENT_ALIVE:
    case UPNP_DISCOVERY_SEARCH_RESULT: {
      // Alive announcements and search results carry the same discovery structure and are handled
      // the same way.
      const auto* d = static_cast<const UpnpDiscovery*>(event);
      if (!d) return 0;
      const int err = UpnpDiscovery_get_ErrCode(d);
      // A discovery with an error code is only logged; handling goes on.
      if (err != UPNP_E_SUCCESS) std::printf("EHCB() Error in Discovery Callback  %d\n", err);
      const char* serviceType = UpnpDiscovery_get_ServiceType_cstr(d);
      if (!IsContentDirectoryType(serviceType)) return 0;
      const std::string udn = UpnpDiscovery_get_DeviceID_cstr(d);
      const std::string location = UpnpDiscovery_get_Location_cstr(d);
      {
        std::lock_guard<std::mutex> lock(FDeviceListMutex);
        // A server that is already known returns here, before any network exchange. AddDevice
        // checks again, because another callback may add the same UDN in the meantime.
        if (FDeviceList.getDevice(udn)) return 0;
      }
      // The announcement is unauthenticated: its description must be on the
      // host that sent it, never on this device's own loopback links.
      const std::string sender = SenderAddress(UpnpDiscovery_get_DestAddr(d));
      // The description is downloaded only when its location is on the sending host.
      if (!UrlHost::OnSender(location, sender)) {
        std::printf("[BrisvalDMC] EHCB() location %s not on sender %s, ignored\n",
                    Logged(location).c_str(),
                    sender.c_str());
        return 0;
      }
      IXML_Document* description = nullptr;
      // A blocking download on the library's callback thread.
      const int rc = UpnpDownloadXmlDoc(location.c_str(), &description);
      if (rc != UPNP_E_SUCCESS) {
        std::printf("EHCB() Error obtaining device description from %s -- error = %d %s\n",
                    Logged(location).c_str(), rc, UpnpGetErrorMessage(rc));
        return 0;
      }
      AddDevice(description, location, sender);
      // AddDevice copies what it needs, so the document is freed here.
      ixmlDocument_free(description);
      return 0;
    }
    // Removed by UDN; a byebye for an unknown UDN is only logged.
    case UPNP_DISCOVERY_ADVERTISEMENT_BYEBYE: {
      const auto* d = static_cast<const UpnpDiscovery*>(event);
      if (!d) return 0;
      const int err = UpnpDiscovery_get_ErrCode(d);
      if (err != UPNP_E_SUCCESS) std::printf("Error in Discovery ByeBye Callback -- %d\n", err);
      const std::string udn = UpnpDiscovery_get_DeviceID_cstr(d);
      std::lock_guard<std::mutex> lock(FDeviceListMutex);
      if (FDeviceList.getDevice(udn))
        FDeviceList.removeDevice(udn);
      else
        std::printf("[BrisvalDMC] TBrisvalUPnP::eventHandlerCallBack() unable to remove device\n");
      return 0;
    }
    default: return 0;
  }
}

// The steps run in this order: check for a known UDN, find the service, keep its URLs on the
// sender, subscribe outside the lock, check the UDN again, add the device, then notify. A missing
// UDN, type or name is only logged, and a missing UDN is keyed as "".
void TBrisvalUPnPAVMediaController::AddDevice(IXML_Document* description,
                                              const std::string& location,
                                              const std::string& sender) {
  if (!description || location.empty()) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::AddDevice() Erreur NULL args\n");
    return;
  }
  using DocumentHelpers::DocumentItemText;
  const auto udn = DocumentItemText(description, "UDN");
  const auto deviceType = DocumentItemText(description, "deviceType");
  const auto friendlyName = DocumentItemText(description, "friendlyName");
  if (!udn) std::printf("[BrisvalDMC] AddDevice() UDN null\n");
  if (!deviceType) std::printf("[BrisvalDMC] AddDevice() deviceType null\n");
  if (!friendlyName) std::printf("[BrisvalDMC] AddDevice() friendlyName null\n");
  if (!DocumentItemText(description, "URLBase"))
    std::printf("[BrisvalDMC] AddDevice() baseURL null\n");
  if (!DocumentItemText(description, "presentationURL"))
    std::printf("[BrisvalDMC] AddDevice() relURL null\n");
  {
    std::lock_guard<std::mutex> lock(FDeviceListMutex);
    // A cheap check under the lock, so that a known server is not subscribed to a second time.
    if (FDeviceList.getDevice(udn.value_or(""))) return;
  }
  std::string serviceId, eventURL, controlURL;
  // Returns false only when no ContentDirectory service is listed; an unresolved URL stays empty.
  if (!FindAndParseService(description, location, serviceId, eventURL, controlURL)) {
    std::printf("TBrisvalUPnPAVMediaController::AddDevice(): Could not find Service: %s\n",
                kContentDirectory);
    return;
  }
  // The actions and subscriptions go where the description says; they must
  // stay on the host that announced the server (a URLBase or an absolute
  // URL could otherwise aim them anywhere, this device's links included).
  if (!sender.empty() && (!UrlHost::OnSender(controlURL, sender) ||
                          (!eventURL.empty() && !UrlHost::OnSender(eventURL, sender)))) {
    std::printf("[BrisvalDMC] AddDevice() service URLs not on %s, server ignored\n",
                sender.c_str());
    return;
  }
  // Subscribed outside the device-list lock: it is a network exchange.
  Upnp_SID sid = {};
  int timeout = kSubscribeSeconds;
  // A server without an event URL is added unsubscribed.
  if (!eventURL.empty()) {
    const int rc = UpnpSubscribe(FClientHandle, eventURL.c_str(), &timeout, sid);
    if (rc != UPNP_E_SUCCESS) {
      std::printf("Error Subscribing to EventURL -- %d\n", rc);
      // A failed subscription keeps the server, with an empty SID.
      sid[0] = '\0';
    }
  }
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(FDeviceListMutex);
    if (FDeviceList.getDevice(udn.value_or(""))) return;  // a twin announcement won
    auto device = std::make_unique<TDevice>();
    // A uint8_t, so after 255 the numbering wraps to 0; the controller names servers by this
    // number.
    FLastDeviceNumber = static_cast<uint8_t>(FLastDeviceNumber + 1);
    device->FNumber = FLastDeviceNumber;
    device->FUDN = Cut(udn.value_or(""), kTextLimit);
    device->FLocation = Cut(location, kTextLimit);
    device->FFriendlyName = Cut(friendlyName.value_or(""), kTextLimit);
    device->FService.FServiceId = serviceId;
    device->FService.FEventURL = eventURL;
    device->FService.FControlURL = controlURL;
    // Cut to fit Upnp_SID with room for its terminator.
    device->FService.FSID = Cut(sid, sizeof(Upnp_SID) - 1);
    FDeviceList.addDevice(std::move(device));
    added = true;
  }
  // Called after the list lock is released, so the owner can call straight back into functions
  // that take FDeviceListMutex.
  if (added && FOwner) FOwner->NotifyNewServer();
}

// Relative controlURL and eventSubURL are resolved against URLBase, or against the description's
// location when URLBase is missing. Only the first ContentDirectory service found is used, and
// returning true says only that one was found.
bool TBrisvalUPnPAVMediaController::FindAndParseService(IXML_Document* description,
                                                        const std::string& location,
                                                        std::string& serviceId,
                                                        std::string& eventURL,
                                                        std::string& controlURL) {
  const std::string base =
      DocumentHelpers::DocumentItemText(description, "URLBase").value_or(location);
  IXML_NodeList* services = DocumentHelpers::ServiceElements(description);
  if (!services) return false;
  bool found = false;
  const unsigned long n = ixmlNodeList_length(services);
  // The loop ends at the first ContentDirectory service.
  for (unsigned long i = 0; i < n && !found; ++i) {
    auto* service = reinterpret_cast<IXML_Element*>(ixmlNodeList_item(services, i));
    const auto type = DocumentHelpers::ElementItemText(service, "serviceType");
    if (!type || !IsContentDirectoryType(type->c_str())) continue;
    found = true;
    serviceId = DocumentHelpers::ElementItemText(service, "serviceId").value_or("");
    const std::string control =
        DocumentHelpers::ElementItemText(service, "controlURL").value_or("");
    const std::string event = DocumentHelpers::ElementItemText(service, "eventSubURL").value_or("");
    char* absolute = nullptr;
    controlURL.clear();
    eventURL.clear();
    if (UpnpResolveURL2(base.c_str(), control.c_str(), &absolute) == UPNP_E_SUCCESS && absolute)
      controlURL = absolute;
    else
      std::printf("Error generating controlURL from %s + %s\n", Logged(base).c_str(),
                  Logged(control).c_str());
    // Reset to null after the free, so the second UpnpResolveURL2 starts from the same state as
    // the first.
    std::free(absolute);
    absolute = nullptr;
    if (UpnpResolveURL2(base.c_str(), event.c_str(), &absolute) == UPNP_E_SUCCESS && absolute)
      eventURL = absolute;
    else
      std::printf("Error generating eventURL from %s + %s\n", Logged(base).c_str(),
                  Logged(event).c_str());
    std::free(absolute);
  }
  ixmlNodeList_free(services);
  return found;
}

void TBrisvalUPnPAVMediaController::CtrlPointVerifyTimeouts() {
  // While the network is down the pass does nothing, and the countdown does not move either.
  if (!FNetworkUp) return;
  bool expected = false;
  // Lets only one check run at a time: a call made while another runs returns at once.
  if (!FVerifyInProgress.compare_exchange_strong(expected, true)) return;
  // Starting from 4, the fourth pass brings the count to 0; that pass sends a search and sets the
  // count back to 4.
  --FVerifyCountdown;
  // The checks are SOAP actions: made on a copy, outside the lock, so that
  // discovery and the server list never wait for a silent server.
  std::vector<std::pair<uint8_t, std::string>> servers;
  {
    std::lock_guard<std::mutex> lock(FDeviceListMutex);
    for (size_t i = 0; TDevice* d = FDeviceList.getDeviceAt(i); ++i)
      servers.emplace_back(d->FNumber, d->FService.getControlURL());
  }
  std::vector<std::pair<uint8_t, std::string>> lost;
  for (const auto& server : servers) {
    // A BrowseMetadata of the root asking for one object. Only a browse error counts as lost; a
    // refusal (ACCESS_REFUSED) keeps the server.
    const TBrowseResult r = Browse(server.second, "0", "BrowseMetadata", "*", "0", "1");
    if (r.status == BV_IPC_UPNP_STATUS_BROWSE_ERROR) lost.push_back(server);
  }
  {
    std::lock_guard<std::mutex> lock(FDeviceListMutex);
    for (const auto& server : lost) {
      // Only the server that was checked: its number may have been reused.
      TDevice* d = FDeviceList.getDeviceByNumber(server.first);
      if (d && d->FService.getControlURL() == server.second)
        FDeviceList.removeDeviceByNumber(server.first);
    }
  }
  // A search is also sent on a pass that found no server, so the list fills again once servers
  // come back.
  if (servers.empty() || FVerifyCountdown <= 0) {
    const int rc = SendSearchRequest();
    if (rc != UPNP_E_SUCCESS)
      std::printf("[BrisvalDMC] CtrlPointVerifyTimeouts() Error sending search request%d", rc);
    if (FVerifyCountdown <= 0) FVerifyCountdown = kVerifySearchEvery;
  }
  // Cleared last, so the next check may start.
  FVerifyInProgress = false;
}

// A server counts as inaccessible only when Browse maps its answer to ACCESS_REFUSED. A network
// failure or an unparsable answer still counts as accessible.
bool TBrisvalUPnPAVMediaController::IsServerAccessible(const std::string& controlURL) {
  const TBrowseResult r = Browse(controlURL, "0", "BrowseMetadata", kFilter, "0", "0");
  return r.status != BV_IPC_UPNP_STATUS_ACCESS_REFUSED;
}

uint16_t TBrisvalUPnPAVMediaController::GetServerList(ServerList& out) {
  out.entries.clear();
  // Resets the browsing state, so that the next ListContent reads its objectId as a device number
  // and the depth starts again from -1.
  FServerSelection = 1;
  FDepth = -1;
  FFocus = 0;
  struct Known {
    uint8_t number;
    std::string name;
    std::string controlURL;
  };
  std::vector<Known> known;
  {
    std::lock_guard<std::mutex> lock(FDeviceListMutex);
    // At most kMaxServers entries are copied under the lock. The access probes, which are network
    // exchanges, run on the copy afterwards.
    for (size_t i = 0; i < kMaxServers; ++i) {
      TDevice* d = FDeviceList.getDeviceAt(i);
      if (!d) break;
      known.push_back({d->FNumber, d->FFriendlyName, d->FService.getControlURL()});
    }
  }
  if (known.empty()) return BV_IPC_UPNP_STATUS_EMPTY;
  for (const Known& k : known) {
    ServerListEntry entry;
    entry.deviceNumber = k.number;
    entry.accessible = IsServerAccessible(k.controlURL) ? 1 : 0;
    // Converted to Latin-1 for the link and cut to leave room for a terminator in kNameSize.
    entry.name = Cut(Utf8ToLatin1(k.name), kNameSize - 1);
    out.entries.push_back(std::move(entry));
  }
  return BV_IPC_UPNP_STATUS_OK;
}

// ---- Actions.

int TBrisvalUPnPAVMediaController::SendAction(const std::string& controlURL, const char* name,
                                              const std::vector<std::string>* args,
                                              IXML_Document** response) {
  *response = nullptr;
  // Returns 1 for its own errors and the library's code for a failed exchange. Callers treat any
  // nonzero value as a failure, and Browse treats 801 on its own.
  if (!name) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::SendAction(): action name NULL ptr\n");
    return 1;
  }
  // The argument names are in the order of the six values in args; Browse and Search differ only
  // in their first two names.
  static const char* const kBrowseArgs[] = {"ObjectID",      "BrowseFlag",     "Filter",
                                            "StartingIndex", "RequestedCount", "SortCriteria"};
  static const char* const kSearchArgs[] = {"ContainerID",   "SearchCriteria", "Filter",
                                            "StartingIndex", "RequestedCount", "SortCriteria"};
  IXML_Document* action = nullptr;
  const bool browse = std::strcmp(name, "Browse") == 0;
  const bool search = std::strcmp(name, "Search") == 0;
  if (browse || search) {
    // Browse and Search need all six values; anything else is refused before any document is
    // built.
    if (!args || args->size() != 6) {
      std::printf(
          "[BrisvalDMC] TBrisvalUPnPAVMediaController::SendAction(): erreur param\xC3\xA8tres "
          "Liste vide\n");
      return 1;
    }
    const char* const* names = browse ? kBrowseArgs : kSearchArgs;
    for (size_t i = 0; i < 6; ++i) {
      const int rc =
          UpnpAddToAction(&action, name, kContentDirectory, names[i], (*args)[i].c_str());
      if (rc != UPNP_E_SUCCESS) {
        std::printf("[BrisvalDMC] SendAction() Trying to add action param %s\n", names[i]);
        if (action) ixmlDocument_free(action);
        return rc;
      }
    }
  } else if (std::strcmp(name, "GetSortCapabilities") == 0 ||
             std::strcmp(name, "GetSearchCapabilities") == 0) {
    // The two capability actions take no arguments.
    action = UpnpMakeAction(name, kContentDirectory, 0, nullptr);
    if (!action) return 1;
  } else {
    std::printf("[BrisvalDMC] sendAction(): bad action name\n");
    return 1;
  }
  IXML_Document* reply = nullptr;
  // The action is freed whatever the outcome. On success the reply goes to the caller through
  // response, and the caller must free it.
  const int rc = FSendAction(controlURL, action, &reply);
  ixmlDocument_free(action);
  if (rc != UPNP_E_SUCCESS) {
    // 801 is not logged here; Browse maps it to ACCESS_REFUSED, and IsServerAccessible relies on
    // that mapping.
    if (rc != 801)
      std::printf("[BrisvalDMC] SendAction() UpnpSendAction %d %s\n", rc, UpnpGetErrorMessage(rc));
    if (reply) ixmlDocument_free(reply);
    return rc;
  }
  if (!reply) {
    std::printf("[BrisvalDMC] sendAction(): response Doc NULL ptr\n");
    return 1;
  }
  *response = reply;
  return 0;
}

TBrowseResult TBrisvalUPnPAVMediaController::Browse(const std::string& controlURL,
                                                    const std::string& objectId, const char* flag,
                                                    const char* filter, const std::string& start,
                                                    const std::string& count) {
  // An early return after the action leaves result as constructed; only a successful parse sets
  // status to 0.
  TBrowseResult result;
  // "+dc:title" asks the server to sort by title in ascending order.
  const std::vector<std::string> args = {objectId, flag, filter, start, count, "+dc:title"};
  IXML_Document* doc = nullptr;
  const int rc = SendAction(controlURL, "Browse", &args, &doc);
  if (rc != 0) {
    // The refusal code is kept apart from other failures, so that callers can report a refusing
    // server differently from a failed one.
    if (rc == 801) {
      result.status = BV_IPC_UPNP_STATUS_ACCESS_REFUSED;
    } else {
      std::printf("[BrisvalDMC] Browse(): erreur sendAction\n");
      result.status = BV_IPC_UPNP_STATUS_BROWSE_ERROR;
    }
    return result;
  }
  // All three texts are copied out before the document is freed.
  const auto total = ParseCount(DocumentHelpers::FindElementText(doc, "TotalMatches", true));
  const auto returned = ParseCount(DocumentHelpers::FindElementText(doc, "NumberReturned", true));
  const auto text = DocumentHelpers::FindElementText(doc, "Result", true);
  ixmlDocument_free(doc);
  if (!total) {
    std::printf("[BrisvalDMC] Browse(): couldn't find TotalMaches\n");
    return result;
  }
  if (!returned) {
    std::printf("[BrisvalDMC] Browse(): couldn't find NumberReturned\n");
    return result;
  }
  if (!text) {
    std::printf("[BrisvalDMC] Browse(): pas de resultat dans la reponse\n");
    return result;
  }
  const bool metadata = std::strcmp(flag, "BrowseMetadata") == 0;
  // A count larger than any answer could hold is refused before parsing.
  const int n = static_cast<int>(std::min<long long>(*returned, BrowsePages::kMaxTotal + 1));
  // The huge count is clamped before it is narrowed to int, so a claim like 10^12 cannot wrap to a
  // small or negative number.
  switch (DIDLObject::ParseResult(*text, n, true, metadata, result.objects)) {
    case DIDLObject::ParseStatus::Ok:
      result.status = 0;
      // The server's TotalMatches is clamped, so later page counts stay within BrowsePages'
      // limits.
      result.totalMatches = BrowsePages::ClampTotal(*total);
      return result;
    case DIDLObject::ParseStatus::Unparsable:
      std::printf("[BrisvalDMC] Browse() ObjectId=%s : can't parse 'Result'=",
                  Logged(objectId).c_str());
      std::printf("[BrisvalDMC] %s\n", Logged(*text).c_str());
      return result;
    case DIDLObject::ParseStatus::CountMismatch:
      // A metadata browse expects exactly one object; the other message covers a listing whose
      // count did not match.
      if (metadata && n != 1)
        std::printf("[BrisvalDMC] Browse() Metadata not 1 result exactly! Id=%s\n",
                    Logged(objectId).c_str());
      else
        std::printf("[BrisvalDMC] Browse() faux nombre d'items ou de containers\n");
      return result;
    case DIDLObject::ParseStatus::Invalid:
      std::printf("[BrisvalDMC] Browse(): created a non valid DIDLObject \n");
      return result;
  }
  return result;
}

// Unlike Browse, this returns the action's error code itself as the status (801 is not mapped) and
// accepts an answer without TotalMatches.
TBrowseResult TBrisvalUPnPAVMediaController::SearchAction(
    const std::string& controlURL, const std::string& containerId, const std::string& criteria,
    const char* filter, const std::string& start, const std::string& count) {
  TBrowseResult result;
  const std::vector<std::string> args = {containerId, criteria, filter, start, count, "+dc:title"};
  IXML_Document* doc = nullptr;
  // The given URL, a copy the caller owns: a prefetch thread must not read
  // FCurrentControlURL while the main thread replaces it.
  const int rc = SendAction(controlURL, "Search", &args, &doc);
  if (rc != 0) {
    result.status = rc;
    return result;
  }
  const auto total = ParseCount(DocumentHelpers::FindElementText(doc, "TotalMatches", true));
  const auto returned = ParseCount(DocumentHelpers::FindElementText(doc, "NumberReturned", true));
  const auto text = DocumentHelpers::FindElementText(doc, "Result", true);
  ixmlDocument_free(doc);
  if (!returned) {
    std::printf("[BrisvalUPnP] Search(): couldn't find NumberReturned\n");
    return result;
  }
  if (!text) {
    std::printf("[BrisvalUPnP] Search(): pas de resultat dans la reponse\n");
    return result;
  }
  if (!total) std::printf("[BrisvalUPnP] Search(): couldn't find TotalMaches\n");
  // Clamped before the narrowing to int, as in Browse.
  const int n = static_cast<int>(std::min<long long>(*returned, BrowsePages::kMaxTotal + 1));
  switch (DIDLObject::ParseResult(*text, n, false, false, result.objects)) {
    case DIDLObject::ParseStatus::Ok:
      result.status = 0;
      // Without a TotalMatches the answer's own count stands for it, never
      // the total of an earlier search.
      result.totalMatches = BrowsePages::ClampTotal(total ? *total : n);
      return result;
    case DIDLObject::ParseStatus::Unparsable:
      std::printf("[BrisvalUPnP] Search(): ObjectId=%s : can't parse 'Result'=%s",
                  Logged(containerId).c_str(), Logged(*text).c_str());
      return result;
    default:
      std::printf("[BrisvalUPnP] Search(): created a non valid DIDLObject \n");
      return result;
  }
}

// Turns a page number into a starting index and count through BrowsePages. It uses only its
// arguments, so both the prefetch thread and the main thread can call it. Search pages always
// search from the root "0" with the saved criteria, and containerId is ignored.
TBrowseResult TBrisvalUPnPAVMediaController::FetchPage(const std::string& controlURL,
                                                       const std::string& containerId,
                                                       bool searchPageMode,
                                                       const std::string& criteria, int page,
                                                       int total) {
  const std::string start = std::to_string(BrowsePages::PageStart(page));
  const std::string count = std::to_string(BrowsePages::PageRequest(page, total));
  if (searchPageMode) return SearchAction(controlURL, "0", criteria, kFilter, start, count);
  return Browse(controlURL, containerId, "BrowseDirectChildren", kFilter, start, count);
}

// ---- Listing.

void TBrisvalUPnPAVMediaController::BuildPage(uint32_t page, uint32_t total,
                                              const std::string& title, BrowsePage& out) {
  // Children beyond kMaxBrowseEntries are dropped. FPageIds is rebuilt in step with the entries,
  // so that an entry's index in OpenEntry or GetTags names the same object.
  auto& children = FContentDir.FChildren;
  if (children.size() > kMaxBrowseEntries) children.resize(kMaxBrowseEntries);
  FPageIds.clear();
  out = BrowsePage();
  for (size_t i = 0; i < children.size(); ++i) {
    const DIDLObject& child = *children[i];
    BrowseEntry entry;
    entry.index = static_cast<uint8_t>(i);
    // A non-container is an item. A container whose class is exactly the playlist class is a
    // playlist; any other container is a plain container.
    entry.kind = !child.FIsContainer                     ? kEntryItem
                 : child.cds_class == kPlaylistContainer ? kEntryPlaylistContainer
                                                         : kEntryContainer;
    entry.title = Cut(Utf8ToLatin1(child.title), kNameSize - 1);
    out.entries.push_back(std::move(entry));
    FPageIds.push_back(child.id);
  }
  out.page = page;
  out.total = total;
  // A negative focus is sent as 0. The focus is used once and then reset, so the next page opens
  // on its first entry unless it is set again.
  out.focus = static_cast<uint32_t>(std::max(FFocus, 0));
  FFocus = 0;
  out.title = Cut(Utf8ToLatin1(title), kNameSize - 1);
}

std::string TBrisvalUPnPAVMediaController::CurrentTitle() const {
  return FContentDir.FCurrent ? FContentDir.FCurrent->title : std::string();
}

// At the root, objects whose isShownInRoot returns false are left out; every other listing shows
// all of them.
void TBrisvalUPnPAVMediaController::ShowChildren(
    const std::vector<std::unique_ptr<DIDLObject>>& objects, bool rootFilter) {
  FContentDir.clearChildren();
  for (const auto& object : objects)
    if (!rootFilter || object->isShownInRoot()) FContentDir.addChild(object.get());
}

int TBrisvalUPnPAVMediaController::ChildTotal(const std::string& objectId,
                                              const std::string& start) {
  // Prefers the current object's childCount when it parses: "1200" gives 1200 after clamping. An
  // empty or garbled value falls back to a one-object Browse, and its TotalMatches is used.
  // Returns -1 when that Browse fails.
  if (FContentDir.FCurrent && FContentDir.FCurrent->childCount) {
    const auto count = ParseCount(FContentDir.FCurrent->childCount);
    if (count) return BrowsePages::ClampTotal(*count);
  }
  const TBrowseResult r =
      Browse(FCurrentControlURL, objectId, "BrowseDirectChildren", kFilter, start, "1");
  if (r.status != 0) return -1;
  return r.totalMatches;
}

uint16_t TBrisvalUPnPAVMediaController::SelectServer(uint8_t deviceNumber, BrowsePage& out) {
  // A server selection is always one, whatever was shown before; its root
  // opens on its first entry, not on the focus of a track played elsewhere.
  FServerSelection = 1;
  FFocus = 0;
  return ListContent(-1, std::to_string(deviceNumber), "0", "500", out);
}

uint16_t TBrisvalUPnPAVMediaController::ListContent(int entry, const std::string& objectId,
                                                    const std::string& start,
                                                    const std::string& count, BrowsePage& out) {
  // Any jump index belonged to the previous listing.
  FJumpIndexBuilt = 0;
  // Server-selection stage: objectId holds the device number as text, taken modulo 256 (for
  // example "261" gives 5).
  if (FServerSelection) {
    std::string controlURL;
    {
      std::lock_guard<std::mutex> lock(FDeviceListMutex);
      const TDevice* d = FDeviceList.getDeviceByNumber(
          static_cast<uint8_t>(std::strtoul(objectId.c_str(), nullptr, 10) & 0xff));
      if (!d) {
        std::printf(
            "[BrisvalDMC] ListContent() ne peut acc\xC3\xA9"
            "der au Device\n");
        return BV_IPC_UPNP_STATUS_BAD_REQUEST;
      }
      controlURL = d->FService.getControlURL();
    }
    // Checked before anything is reset, so a refusing server leaves the previous listing's state
    // in place.
    if (!IsServerAccessible(controlURL)) return BV_IPC_UPNP_STATUS_ACCESS_REFUSED;
    FCurrentControlURL = controlURL;
    FDepth = -1;
    FCache.Clear();
    FContentDir.clearChildren();
    FContentDir.FCurrent.reset();
    FContentDir.FStack.Reset();
    FPageMode = 0;
    FCurrentPage = -1;
    FSearchPageMode = 0;
    FSearchResults = 0;
    FSearchDepth = -1;
    FSearchTotal = -1;
    FSearchCriteria.clear();
    FSearchText.clear();
    FServerSelection = 0;
    // After the reset, the same call lists the new server's root as an ordinary listing.
    return ListContent(-1, "0", start, count, out);
  }

  // An entry of -1 means none and is recorded on the stack as 0.
  const int entryIndex = entry < 0 ? 0 : entry;
  FSearchPageMode = 0;
  FCache.Clear();
  int savedPage = 0;
  // Leaving page mode keeps the page being shown; the push below stores it so that Parent can
  // reopen it.
  if (FPageMode) {
    savedPage = FCurrentPage;
    FCurrentPage = -1;
    FPageMode = 0;
  }
  // Listing the container that is already current counts as a relisting: it adds no depth (except
  // the first one, from -1) and pushes nothing.
  const bool relisting = FContentDir.FCurrent && FContentDir.FCurrent->id == objectId;
  const std::string cameFrom = FContentDir.FCurrent ? FContentDir.FCurrent->id : std::string("0");
  const DIDLObject* object =
      relisting ? FContentDir.FCurrent.get() : FContentDir.findChild(objectId);
  // The root is always allowed. Any other id must be the current container or a container among
  // the shown children.
  if (objectId != "0" && !(object && object->FIsContainer)) {
    std::printf(
        "[BrisvalDMC] TBrisvalUPnPAVMediaController::ListContent() erreur objet non container ou "
        "faux ID\n");
    return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  }
  // The container's metadata becomes FCurrent, and it is what ChildTotal reads.
  TBrowseResult meta = Browse(FCurrentControlURL, objectId, "BrowseMetadata", kFilter, "0", "0");
  if (meta.status != 0) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::ListContent() Browse result ERROR\n");
    return BV_IPC_UPNP_STATUS_BROWSE_ERROR;
  }
  FContentDir.setCurrent_object(meta.objects.front().get());
  const int total = ChildTotal(objectId, start);
  if (total < 0) {
    std::printf(
        "[BrisvalDMC] TBrisvalUPnPAVMediaController::ListContent() can't get total matches\n");
    return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  }
  FTotalMatches = total;
  // Each new container raises the depth and pushes where the user came from: the entry opened, the
  // saved page and the previous container's id. After a server selection the depth goes from -1 to
  // 0 and the root pushes ("0" as cameFrom).
  auto bookkeeping = [&] {
    if (!relisting || FDepth == -1) ++FDepth;
    if (!relisting && FDepth >= 0) FContentDir.FStack.Push(entryIndex, savedPage, cameFrom);
  };
  // A large container switches to page mode. With FCurrentPage at -1, NextPage shows page 0 and
  // queues the prefetch of its neighbours.
  if (total > BrowsePages::kListLimit) {
    FPageMode = 1;
    if (FSearchResults) ++FSearchDepth;
    bookkeeping();
    FCurrentPage = -1;
    return NextPage(out);
  }
  TBrowseResult children =
      Browse(FCurrentControlURL, objectId, "BrowseDirectChildren", kFilter, start, count);
  if (children.status != 0) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::ListContent() Browse result Error\n");
    return BV_IPC_UPNP_STATUS_BROWSE_ERROR;
  }
  // The root filter applies only to the root listing.
  ShowChildren(children.objects, objectId == "0");
  bookkeeping();
  if (FSearchResults) ++FSearchDepth;
  BuildPage(0, static_cast<uint32_t>(FContentDir.FChildren.size()), CurrentTitle(), out);
  // An empty container reports EMPTY, but its page is still built.
  return out.entries.empty() ? BV_IPC_UPNP_STATUS_EMPTY : BV_IPC_UPNP_STATUS_OK;
}

// In search page mode the search total counts. Otherwise the current container's childCount counts
// when it parses, and failing that the total ChildTotal found.
int TBrisvalUPnPAVMediaController::PagedTotal() const {
  if (FSearchPageMode) return FSearchTotal;
  if (FContentDir.FCurrent && FContentDir.FCurrent->childCount) {
    const auto count = ParseCount(FContentDir.FCurrent->childCount);
    if (count) return BrowsePages::ClampTotal(*count);
  }
  return FTotalMatches;
}

uint16_t TBrisvalUPnPAVMediaController::PreviousPage(BrowsePage& out) {
  // Stepping is only meaningful in page mode; outside it the page number is
  // left alone so that the next paged listing still starts at page 0.
  if (!FPageMode) return PageByNumber(-1, out);
  // Wraps: from page 0 with 4 pages it goes to page 3.
  const int count = BrowsePages::PageCount(PagedTotal());
  return PageByNumber(FCurrentPage - 1 < 0 ? count - 1 : FCurrentPage - 1, out);
}

uint16_t TBrisvalUPnPAVMediaController::NextPage(BrowsePage& out) {
  if (!FPageMode) return PageByNumber(-1, out);
  const int count = BrowsePages::PageCount(PagedTotal());
  // Wraps: from the last page it goes to 0, and from -1 (nothing shown yet) to 1 but... no: from
  // -1 it goes to page 0, because -1 + 1 is 0.
  return PageByNumber(FCurrentPage + 1 >= count ? 0 : FCurrentPage + 1, out);
}

uint16_t TBrisvalUPnPAVMediaController::PageByNumber(int n, BrowsePage& out) {
  if (!FPageMode) {
    std::printf(
        "[BrisvalDMC] TBrisvalUPnPAVMediaController::PageByNumber() erreur not in page mode\n");
    return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  }
  FServerSelection = 0;
  const int total = PagedTotal();
  if (total < 0) {
    std::printf(
        "[BrisvalDMC] TBrisvalUPnPAVMediaController::PageByNumber() Error bad TotalMatches\n");
    return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  }
  FPageCount = BrowsePages::PageCount(total);
  // The page must be within 0 to FPageCount - 1, with FPageCount recomputed from the current
  // total.
  if (n < 0 || n >= FPageCount) {
    std::printf(
        "[BrisvalDMC] TBrisvalUPnPAVMediaController::PageByNumber() erreur faux numero de page\n");
    return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  }
  const std::string containerId =
      FContentDir.FCurrent ? FContentDir.FCurrent->id : std::string("0");
  TCache::Page page = FCache.GetPage(n);
  if (!page) {
    auto fetched = std::make_shared<TBrowseResult>(FetchPage(
        FCurrentControlURL, containerId, FSearchPageMode != 0, FSearchCriteria, n, total));
    // Only page 0 of a browse listing is stored from here; the other pages come from the prefetch
    // thread.
    if (!FSearchPageMode && n == 0) FCache.StorePage(fetched, 0);
    page = fetched;
  }
  if (page->status != 0) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::PageByNumber() Browse error\n");
    return BV_IPC_UPNP_STATUS_BROWSE_ERROR;
  }
  FCurrentPage = n;
  ShowChildren(page->objects, false);
  // Once the page is shown, the pages on either side are requested in the background.
  GetContentInBackground(FCurrentPage, total, containerId);
  // Only the results themselves carry the search title; a container opened from them shows its own
  // title.
  const std::string title =
      (FSearchResults && FSearchDepth < 1) ? "search result for " + FSearchText : CurrentTitle();
  BuildPage(static_cast<uint32_t>(FCurrentPage), static_cast<uint32_t>(total), title, out);
  return BV_IPC_UPNP_STATUS_OK;
}

uint16_t TBrisvalUPnPAVMediaController::ListPage(uint8_t page, BrowsePage& out) {
  // In page mode the number is a page number. Otherwise the current container is listed again from
  // its start.
  if (FPageMode) return PageByNumber(page, out);
  if (!FContentDir.FCurrent) return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  FServerSelection = 0;
  const std::string id = FContentDir.FCurrent->id;
  // At the top of a search, the search is run again.
  if (FSearchResults && FSearchDepth == 0) return SearchContent(FSearchCode, FSearchText, out);
  // Inside a container opened from a search, the flags are cleared during the relisting so that
  // ListContent does not count it as one more search level, and are then restored.
  if (FSearchResults) {
    const uint8_t results = FSearchResults, pageMode = FSearchPageMode;
    FSearchResults = 0;
    FSearchPageMode = 0;
    const uint16_t status = ListContent(-1, id, "0", "500", out);
    FSearchResults = results;
    FSearchPageMode = pageMode;
    return status;
  }
  return ListContent(-1, id, "0", "500", out);
}

// Same behaviour as Parent.
uint16_t TBrisvalUPnPAVMediaController::OpenParent(BrowsePage& out) { return Parent(out); }

uint16_t TBrisvalUPnPAVMediaController::Parent(BrowsePage& out) {
  FSearchPageMode = 0;
  FServerSelection = 0;
  FCache.Clear();
  FJumpIndexBuilt = 0;
  // Pops only when there is depth to leave; at depth 0 the pair is empty and the container's
  // parentID is used.
  const TBrowseTreeStack::Pair popped =
      FDepth > 0 ? FContentDir.FStack.Pop() : TBrowseTreeStack::Pair{};
  bool toRoot = false;
  if (FSearchResults) {
    // One level below the search results, going back reruns the search and focuses the entry that
    // was opened.
    if (FSearchDepth == 1) {
      --FDepth;
      FFocus = popped.entry;
      FPageMode = 0;
      FCurrentPage = -1;
      return SearchContent(FSearchCode, FSearchText, out);
    }
    // Going back from the results themselves leaves the search and lists the root.
    const int was = FSearchDepth--;
    if (was == 0) {
      FSearchResults = 0;
      toRoot = true;
    }
  }
  if (FPageMode) {
    FCurrentPage = -1;
    FPageMode = 0;
  }
  std::string parentId = "0";
  // Uses the container the user came from when the stack recorded one.
  if (!toRoot && !popped.container.empty()) {
    // Back the way the user came: a server's parentID may name another
    // container (or the root) than the one the user opened this one from.
    parentId = popped.container;
  } else if (!toRoot) {
    // Without a recorded container, the current object's parentID is used, and there must be one.
    if (!FContentDir.FCurrent || FContentDir.FCurrent->parentID.empty()) {
      std::printf("[BrisvalDMC] TBrisvlUPnP::Parent() parentID NULL ptr\n");
      return BV_IPC_UPNP_STATUS_BAD_REQUEST;
    }
    parentId = FContentDir.FCurrent->parentID;
  }
  TBrowseResult meta = Browse(FCurrentControlURL, parentId, "BrowseMetadata", kFilter, "0", "0");
  if (meta.status != 0) {
    std::printf("[BrisvalUPnPDMC] Parent() Browse result NULL\n");
    return BV_IPC_UPNP_STATUS_BROWSE_ERROR;
  }
  FContentDir.setCurrent_object(meta.objects.front().get());
  const int total = ChildTotal(parentId, "0");
  if (total < 0) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::Parent() can't get total matches\n");
    return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  }
  FTotalMatches = total;
  // A large parent reopens the page the user left it on, with the focus on the entry that was
  // opened.
  if (total > BrowsePages::kListLimit) {
    FPageMode = 1;
    --FDepth;
    FFocus = popped.entry;
    return PageByNumber(popped.page, out);
  }
  TBrowseResult children =
      Browse(FCurrentControlURL, parentId, "BrowseDirectChildren", kFilter, "0", "500");
  if (children.status != 0) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::Parent() Browse error\n");
    return children.status == BV_IPC_UPNP_STATUS_ACCESS_REFUSED ? BV_IPC_UPNP_STATUS_ACCESS_REFUSED
                                                                : BV_IPC_UPNP_STATUS_BROWSE_ERROR;
  }
  ShowChildren(children.objects, parentId == "0");
  // The depth never goes below 0.
  if (FDepth > 0) --FDepth;
  FFocus = popped.entry;
  BuildPage(0, static_cast<uint32_t>(FContentDir.FChildren.size()), CurrentTitle(), out);
  return BV_IPC_UPNP_STATUS_OK;
}

bool TBrisvalUPnPAVMediaController::OpenEntry(uint8_t index, bool& isItem, uint16_t& status,
                                              BrowsePage& page, PlayItem& item) {
  // Returns false only when the index is beyond the shown page; otherwise the outcome is in
  // status.
  if (index >= FPageIds.size()) return false;
  const std::string id = FPageIds[index];
  // A container is listed and pushed on the stack with its index. An item is played, and the
  // playing list is built from the shown children, starting at it.
  if (FContentDir.isContainer(id)) {
    isItem = false;
    status = ListContent(index, id, "0", "500", page);
    return true;
  }
  isItem = true;
  status = Play(index, id, nullptr, item);
  BuildPlayingList(index);
  return true;
}

// ---- Search, capabilities and the jump.

std::optional<std::string> TBrisvalUPnPAVMediaController::SearchCriteria(int code,
                                                                         const std::string& text) {
  // Codes 0 to 4 pair a field with a class restriction; code 0 searches titles of any class. For
  // example, code 3 with the text a"b gives upnp:album contains "a\"b" and upnp:class derivedfrom
  // "object.container.album.musicAlbum".
  static const char* const kFirst[] = {"dc:title contains \"", "dc:title contains \"",
                                       "dc:creator contains \"", "upnp:album contains \"",
                                       "upnp:genre contains \""};
  static const char* const kLast[] = {
      "\"", "\" and upnp:class derivedfrom \"object.item.audioItem\"",
      "\" and upnp:class derivedfrom \"object.container.person.musicArtist\"",
      "\" and upnp:class derivedfrom \"object.container.album.musicAlbum\"",
      "\" and upnp:class derivedfrom \"object.container.genre.musicGenre\""};
  if (code < 0 || code > 4) return std::nullopt;
  // The user's text (Latin-1, from the controller) goes out in UTF-8, as
  // the SOAP body is. It is a quoted string of the criteria: its quotes and
  // backslashes are escaped so that it cannot end the string early.
  std::string escaped;
  // Each quote and backslash gets a preceding backslash, so the text stays inside its quoted
  // string.
  for (char c : XmlText::Latin1ToUtf8(text)) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return std::string(kFirst[code]) + escaped + kLast[code];
}

uint16_t TBrisvalUPnPAVMediaController::Search(uint8_t criterion, const std::string& text,
                                               BrowsePage& out) {
  // The any-class title criterion maps to code 0, and other criteria in range keep their own
  // value. A criterion outside the range becomes -1, which SearchCriteria refuses.
  const int code = criterion == kSearchTitleAnyClass ? 0 : criterion;
  return SearchContent(criterion >= kSearchTitle && criterion <= kSearchTitleAnyClass ? code : -1,
                       text, out);
}

uint16_t TBrisvalUPnPAVMediaController::SearchContent(int code, const std::string& text,
                                                      BrowsePage& out) {
  FJumpIndexBuilt = 0;
  FServerSelection = 0;
  const auto criteria = SearchCriteria(code, text);
  if (!criteria) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::SearchContent() bad criteria code\n");
    return BV_IPC_UPNP_STATUS_BAD_REQUEST;
  }
  // Asks for the first 100 results from the root. Pages after the first are fetched later by
  // FetchPage with the saved criteria.
  TBrowseResult r = SearchAction(FCurrentControlURL, "0", *criteria, kFilter, "0", "100");
  if (r.status != 0) {
    std::printf("[BrisvalDMC] TBrisvalUPnPAVMediaController::SearchContent() search erreur\n");
    return BV_IPC_UPNP_STATUS_BROWSE_ERROR;
  }
  // A negative total leaves the earlier FSearchTotal as it was.
  if (r.totalMatches >= 0) FSearchTotal = r.totalMatches;
  // No results: the search state is marked, but the criteria and text are not stored, and EMPTY is
  // returned.
  if (FSearchTotal == 0) {
    FSearchResults = 1;
    FSearchDepth = 0;
    return BV_IPC_UPNP_STATUS_EMPTY;
  }
  FSearchResults = 1;
  FSearchCriteria = *criteria;
  FSearchText = text;
  FSearchCode = code;
  FSearchDepth = 0;
  // Many results switch to search page mode. The first page is shown from these results, and later
  // pages are fetched by number.
  if (FSearchTotal > BrowsePages::kListLimit) {
    FPageCount = BrowsePages::PageCount(FSearchTotal);
    FPageMode = 1;
    FSearchPageMode = 1;
    FCache.Clear();
    FCurrentPage = 0;
  }
  ShowChildren(r.objects, false);
  // BuildPage cuts the results to kMaxBrowseEntries entries.
  BuildPage(0, static_cast<uint32_t>(FSearchTotal), "search result for " + text, out);
  return BV_IPC_UPNP_STATUS_OK;
}

// Splits on every separator and keeps empty fields: "a,,b" gives "a", "", "b", and "a," gives "a",
// "". An empty text gives no fields.
std::vector<std::string> TBrisvalUPnPAVMediaController::strParse(const std::string& text,
                                                                 char separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    fields.push_back(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

uint16_t TBrisvalUPnPAVMediaController::Capabilities(const char* action, const char* field,
                                                     size_t count, UPnPLink::Capabilities& out) {
  // The slot count tells search from sort; only a search capability reports genre (slot 3).
  const bool search = count == kSearchCapsSize;
  IXML_Document* doc = nullptr;
  const int rc = SendAction(FCurrentControlURL, action, nullptr, &doc);
  if (rc != 0) {
    std::printf("[BrisvalUPnP] TBrisvalUPnPAVMediaController::%s() Send error\n", action);
    return BV_IPC_UPNP_STATUS_FAILED;
  }
  const auto text = DocumentHelpers::FindElementText(doc, field, true);
  ixmlDocument_free(doc);
  if (!text) {
    if (!search) std::printf("[BrisvalUPnP] GetSortCapabilities() no SortCaps field\n");
    return BV_IPC_UPNP_STATUS_FAILED;
  }
  out = UPnPLink::Capabilities();
  bool any = false;
  // "*" sets every slot of the kind asked for.
  if (*text == "*") {
    for (size_t i = 0; i < count; ++i) out.flags[i] = true;
    return BV_IPC_UPNP_STATUS_OK;
  }
  // The known fields map to slots: title 0, creator or artist 1, album 2, genre 3. Unknown fields
  // are ignored. For a sort answer "dc:title,upnp:genre" only slot 0 is set, and the result is OK.
  for (const std::string& f : strParse(*text, ',')) {
    int slot = -1;
    if (f == "dc:title")
      slot = 0;
    else if (f == "dc:creator" || f == "upnp:artist")
      slot = 1;
    else if (f == "upnp:album")
      slot = 2;
    else if (f == "upnp:genre" && search)
      slot = 3;
    if (slot >= 0) out.flags[slot] = any = true;
  }
  // FAILED when no known field was listed.
  return any ? BV_IPC_UPNP_STATUS_OK : BV_IPC_UPNP_STATUS_FAILED;
}

uint16_t TBrisvalUPnPAVMediaController::GetSearchCapabilities(UPnPLink::Capabilities& out) {
  return Capabilities("GetSearchCapabilities", "SearchCaps", kSearchCapsSize, out);
}

uint16_t TBrisvalUPnPAVMediaController::GetSortCapabilities(UPnPLink::Capabilities& out) {
  return Capabilities("GetSortCapabilities", "SortCaps", kSortCapsSize, out);
}

uint16_t TBrisvalUPnPAVMediaController::AlphabeticSearch(char symbol, JumpResult& out) {
  // FPageCount is set only by a paged listing or search, so the jump needs one.
  if (FPageCount < 1) {
    std::printf(
        "[BrisvalUPnP] TBrisvalUPnPAVMediaController::AlphabeticSearch() erreur dans page mode\n");
    return BV_IPC_UPNP_STATUS_UNAVAILABLE;
  }
  // A built index answers any symbol it has found; a symbol it has not found causes a rebuild.
  if (FJumpIndexBuilt) {
    const AlphabetIndex::Entry e = FJumpIndex.Lookup(symbol);
    if (e.page >= 0) {
      out.page = static_cast<uint32_t>(e.page);
      out.index = static_cast<uint32_t>(e.index);
      return BV_IPC_UPNP_STATUS_OK;
    }
  }
  FJumpIndexBuilt = 0;
  FJumpIndex.Begin(symbol);
  const int savedPage = FCurrentPage;
  // Keeps PageByNumber from queuing prefetches while every page loads.
  FLoadingAllPages = 1;
  // Every page of the listing is loaded while the controller waits: a very
  // long listing is indexed over its first pages only.
  const int pages = std::min(FPageCount, BrowsePages::kMaxJumpPages);
  // Each page goes through PageByNumber, so it is fetched, shown and added to the index; only
  // FCurrentPage is restored afterwards.
  for (int p = 0; p < pages; ++p) {
    BrowsePage page;
    if (PageByNumber(p, page) != BV_IPC_UPNP_STATUS_OK) {
      FCurrentPage = savedPage;
      FLoadingAllPages = 0;
      std::printf(
          "[BrisvalUPnP] TBrisvalUPnPAVMediaController::AlphabeticSearch() erreur chrgement des "
          "pages\n");
      return BV_IPC_UPNP_STATUS_UNAVAILABLE;
    }
    for (const BrowseEntry& e : page.entries) FJumpIndex.Add(p, e.index, e.title);
  }
  FCurrentPage = savedPage;
  FLoadingAllPages = 0;
  AlphabetIndex::Entry answer;
  const bool found = FJumpIndex.Finish(answer);
  // Marked built even when the symbol was not found, so the next symbol tries the index first.
  FJumpIndexBuilt = 1;
  if (!found) {
    std::printf("[BrisvalUPnP] TBrisvalUPnPAVMediaController::AlphabeticSearch() None\n");
    return BV_IPC_UPNP_STATUS_FAILED;
  }
  out.page = static_cast<uint32_t>(answer.page);
  out.index = static_cast<uint32_t>(answer.index);
  return BV_IPC_UPNP_STATUS_OK;
}

// ---- Playing.

uint16_t TBrisvalUPnPAVMediaController::Play(int index, const std::string& id,
                                             const DIDLObject* object, PlayItem& out) {
  // The object is either given (playing-list steps) or found by id among the shown children.
  out = PlayItem();
  if (!object) {
    if (id.empty()) {
      std::printf(
          "[BrisvalUPnP] TBrisvalUPnPAVMediaController::Play() objet et nom NULL en entr\xC3\xA9"
          "e\n");
      return BV_IPC_UPNP_STATUS_FAILED;
    }
    object = FContentDir.findChild(id);
    if (!object) {
      std::printf("[BrisvalUPnP] TBrisvalUPnPAVMediaController::Play() objet NULL \n");
      return BV_IPC_UPNP_STATUS_FAILED;
    }
  }
  // Only a non-container whose class contains the audio item class is playable, and it must offer
  // at least one URL.
  if (object->FIsContainer || object->cds_class.find(kAudioItem) == std::string::npos) {
    std::printf(
        "[BrisvalUPnP] TBrisvalUPnPAVMediaController::Play() l'element n'est pas jouable\n");
    return BV_IPC_UPNP_STATUS_FAILED;
  }
  const std::vector<std::string> urls = object->getURL();
  if (urls.empty()) {
    std::printf("[BrisvalUPnP] TBrisvalUPnPAVMediaController::Play() liste d'URLs nulle\n");
    return BV_IPC_UPNP_STATUS_FAILED;
  }
  FFocus = index;
  out.title = Cut(Utf8ToLatin1(object->title), kNameSize - 1);
  TrackTags tags;
  // Missing tags do not stop the track from playing.
  if (getID3Tags(std::string(), object, tags) == BV_IPC_UPNP_STATUS_OK) out.tags = tags;
  // A server may offer one track in several formats (FLAC beside MP3):
  // the first the engine plays is taken.
  out.url = Cut(object->PlayableURL(), kUrlSize - 1);
  return BV_IPC_UPNP_STATUS_OK;
}

// Built from the children shown now, positioned at the opened entry.
void TBrisvalUPnPAVMediaController::BuildPlayingList(int opened) {
  FPlayingList.Build(FContentDir.FChildren, opened);
}

bool TBrisvalUPnPAVMediaController::PlaylistStep(uint8_t step, uint16_t& status, PlayItem& out) {
  // Any other step returns false and leaves status alone; for next and previous the outcome is in
  // status.
  if (step != kPlaylistNext && step != kPlaylistPrevious) return false;
  const bool next = step == kPlaylistNext;
  if (FPlayingList.Size() == 0) {
    std::printf(
        "[BrisvalUPnP] TBrisvalUPnPAVMediaController::PlayingList%s() liste vide ou nulle\n",
        next ? "Next" : "Previous");
    status = BV_IPC_UPNP_STATUS_FAILED;
    return true;
  }
  const DIDLObject* object = next ? FPlayingList.Next() : FPlayingList.Previous();
  // The list's own object is passed with an empty id; a null object then fails in Play's checks.
  status = Play(FPlayingList.Position(), std::string(), object, out);
  return true;
}

uint16_t TBrisvalUPnPAVMediaController::getID3Tags(const std::string& id, const DIDLObject* object,
                                                   TrackTags& out) {
  out = TrackTags();
  // Found by id among the shown children when no object is given.
  if (!object) {
    if (id.empty()) {
      std::printf(
          "[BrisvalUPnP] TBrisvalUPnPAVMediaController::getID3Tags() erreur objets NULL en "
          "entr\xC3\xA9"
          "e\n");
      return BV_IPC_UPNP_STATUS_FAILED;
    }
    object = FContentDir.findChild(id);
    if (!object) return BV_IPC_UPNP_STATUS_FAILED;
  }
  if (object->cds_class.find(kAudioItem) == std::string::npos) {
    std::printf(
        "[BrisvalUPnP] TBrisvalUPnPAVMediaController::getID3Tags() l'objet n'est pas un "
        "musictrack\n");
    return BV_IPC_UPNP_STATUS_FAILED;
  }
  // The tags are shown on the LCD like the titles: UTF-8 from the server,
  // Latin-1 on the link.
  const DIDLMusicTrack track(object->FElement);
  // A missing tag is only logged and left empty; the call still returns OK.
  if (track.FArtist)
    out.artist = Cut(Utf8ToLatin1(*track.FArtist), kTagArtistSize - 1);
  else
    std::printf("[BrisvalDMC] GETID3TAGS artist nul\n");
  if (track.FAlbum)
    out.album = Cut(Utf8ToLatin1(*track.FAlbum), kTagAlbumSize - 1);
  else
    std::printf("[BrisvalDMC] GETID3TAGS album nul\n");
  // The date is cut to kTagDateSize but not converted.
  if (track.FDate)
    out.date = Cut(*track.FDate, kTagDateSize - 1);
  else
    std::printf("[BrisvalDMC] GETID3TAGS year null\n");
  return BV_IPC_UPNP_STATUS_OK;
}

// The index is into the ids of the page shown last.
uint16_t TBrisvalUPnPAVMediaController::GetTags(uint8_t index, TrackTags& out) {
  if (index >= FPageIds.size()) return BV_IPC_UPNP_STATUS_FAILED;
  return getID3Tags(FPageIds[index], nullptr, out);
}
