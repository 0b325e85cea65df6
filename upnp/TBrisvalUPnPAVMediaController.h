#pragma once
// The media-server browser (the UPnP control point of the program): finds
// media servers that offer a ContentDirectory, keeps them in a device list
// checked every 120 s, and browses and searches the chosen one for the
// controller, page by page with a page cache and a background prefetch of
// the neighbouring pages; it keeps the playing list of the last opened track.
//
// Threading:
//  - the browsing operations (GetServerList to AlphabeticSearch) run on the
//    main thread, as do Start and Stop (with the stack);
//  - eventHandlerCallBack runs on UPnP library threads;
//  - one verify thread (the 120-s check) and one prefetch thread, both
//    started by Start or on demand and joined by Stop, before the stack's
//    client handle goes away, and by the destructor.
// FDeviceListMutex guards FDeviceList and FLastDeviceNumber; no SOAP action
// or subscription is made while it is held (the server list and the verify
// pass work on copies of the control URLs). The prefetch thread works only
// on its own copies of what it was started for; the page cache's generation
// keeps its pages out of a listing that has been left since.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <upnp.h>

#include "framework/links/UPnPLink.h"
#include "upnp/AlphabetIndex.h"
#include "upnp/TBrowseResult.h"
#include "upnp/TCache.h"
#include "upnp/TContentDir.h"
#include "upnp/TDeviceList.h"
#include "upnp/TPlayingList.h"

class TBrisvalUPnPKernelListener;

class TBrisvalUPnPAVMediaController {
 public:
  // Sends one SOAP action to a control URL: 0 with *response set, a negative
  // library error, or the server's positive UPnP error code. The default one
  // is UpnpSendAction with FClientHandle; tests put a scripted server here.
  using ActionSender =
      std::function<int(const std::string& url, IXML_Document* action, IXML_Document** response)>;

  static constexpr const char* kContentDirectory =
      "urn:schemas-upnp-org:service:ContentDirectory:1";
  // What the screens show of an object: its resources (and their formats),
  // the child count of a container, and the track's tags.
  static constexpr const char* kFilter =
      "res,@childCount,dc:creator,upnp:artist,dc:date,upnp:album,upnp:genre";

  // True for the ContentDirectory service type of any version from 1 on:
  // versions are backward compatible, so a server of version 2 or 3 still
  // answers the version 1 actions the browser sends.
  static bool IsContentDirectoryType(const char* serviceType);

  explicit TBrisvalUPnPAVMediaController(TBrisvalUPnPKernelListener* owner);
  ~TBrisvalUPnPAVMediaController();
  TBrisvalUPnPAVMediaController(const TBrisvalUPnPAVMediaController&) = delete;
  TBrisvalUPnPAVMediaController& operator=(const TBrisvalUPnPAVMediaController&) = delete;

  // Starts discovery once the stack runs with the client registered; 0 on
  // success, else the stack's error.
  int Start();
  // The stack is about to stop: the verify and prefetch threads are joined.
  void Stop();
  // Every control-point event of the stack.
  int eventHandlerCallBack(Upnp_EventType type, const void* event);

  // Browsing operations: a status of the UPnP link and, when it is
  // BV_IPC_UPNP_STATUS_OK, the record. OpenEntry and PlaylistStep may have
  // no reply at all (false).
  uint16_t GetServerList(UPnPLink::ServerList& out);
  uint16_t SelectServer(uint8_t deviceNumber, UPnPLink::BrowsePage& out);
  uint16_t PreviousPage(UPnPLink::BrowsePage& out);
  uint16_t NextPage(UPnPLink::BrowsePage& out);
  uint16_t ListPage(uint8_t page, UPnPLink::BrowsePage& out);
  uint16_t GetTags(uint8_t index, UPnPLink::TrackTags& out);
  // true with isItem false: a container listed into page; isItem true: an
  // item played into item.
  bool OpenEntry(uint8_t index, bool& isItem, uint16_t& status, UPnPLink::BrowsePage& page,
                 UPnPLink::PlayItem& item);
  uint16_t OpenParent(UPnPLink::BrowsePage& out);
  uint16_t Search(uint8_t criterion, const std::string& text, UPnPLink::BrowsePage& out);
  bool PlaylistStep(uint8_t step, uint16_t& status, UPnPLink::PlayItem& out);
  uint16_t GetSearchCapabilities(UPnPLink::Capabilities& out);
  uint16_t GetSortCapabilities(UPnPLink::Capabilities& out);
  uint16_t AlphabeticSearch(char symbol, UPnPLink::JumpResult& out);

  // ---- Discovery (library threads).
  // sender: the numeric address the announcement came from.
  void AddDevice(IXML_Document* description, const std::string& location,
                 const std::string& sender);
  bool FindAndParseService(IXML_Document* description, const std::string& location,
                           std::string& serviceId, std::string& eventURL, std::string& controlURL);
  void CtrlPointVerifyTimeouts();
  bool IsServerAccessible(const std::string& controlURL);

  // ---- Actions (any thread).
  int SendAction(const std::string& controlURL, const char* name,
                 const std::vector<std::string>* args, IXML_Document** response);
  TBrowseResult Browse(const std::string& controlURL, const std::string& objectId, const char* flag,
                       const char* filter, const std::string& start, const std::string& count);
  TBrowseResult SearchAction(const std::string& controlURL, const std::string& containerId,
                             const std::string& criteria, const char* filter,
                             const std::string& start, const std::string& count);

  // ---- Listing (main thread).
  uint16_t ListContent(int entry, const std::string& objectId, const std::string& start,
                       const std::string& count, UPnPLink::BrowsePage& out);
  uint16_t PageByNumber(int page, UPnPLink::BrowsePage& out);
  uint16_t Parent(UPnPLink::BrowsePage& out);
  uint16_t SearchContent(int code, const std::string& text, UPnPLink::BrowsePage& out);
  uint16_t Play(int index, const std::string& id, const DIDLObject* object,
                UPnPLink::PlayItem& out);
  void BuildPlayingList(int opened);
  uint16_t getID3Tags(const std::string& id, const DIDLObject* object, UPnPLink::TrackTags& out);

  // The SearchCriteria of a search code 0..4 with text inside its quotes
  // (quotes and backslashes escaped); nullopt for another code.
  static std::optional<std::string> SearchCriteria(int code, const std::string& text);
  // The fields between separators, unchanged, the last one included.
  static std::vector<std::string> strParse(const std::string& text, char separator);

  ActionSender FSendAction;
  TDeviceList FDeviceList;
  std::mutex FDeviceListMutex;
  TBrisvalUPnPKernelListener* FOwner;
  int FClientHandle = -1;  // written by the stack when the client registers
  std::atomic<uint8_t> FNetworkUp{0};
  int FVerifyPeriodSeconds = 120;
  int FVerifyCountdown = 4;
  std::atomic<bool> FVerifyInProgress{false};
  uint8_t FLastDeviceNumber = 255;

  TCache FCache;
  TContentDir FContentDir;
  TPlayingList FPlayingList;
  AlphabetIndex FJumpIndex;
  std::vector<std::string> FPageIds;
  uint8_t FServerSelection = 0;
  uint8_t FPageMode = 0;
  int FDepth = -1;
  int FFocus = 0;
  uint8_t FSearchResults = 0;
  uint8_t FSearchPageMode = 0;
  int FSearchDepth = -1;
  std::string FSearchText;
  int FSearchCode = 0;
  std::string FSearchCriteria;
  int FSearchTotal = -1;
  std::string FCurrentControlURL;
  int FCurrentPage = -1;
  int FPageCount = 0;
  uint8_t FLoadingAllPages = 0;
  int FTotalMatches = -1;
  uint8_t FJumpIndexBuilt = 0;

 private:
  struct PrefetchRequest {
    int page = 0;
    int total = 0;
    std::string containerId;
    std::string controlURL;
    bool searchPageMode = false;
    std::string criteria;
    uint64_t generation = 0;
  };

  int SendSearchRequest();
  void VerifyThreadMain();
  void PrefetchThreadMain();
  void PrefetchPages(const PrefetchRequest& request);
  void GetContentInBackground(int page, int total, const std::string& containerId);
  TBrowseResult FetchPage(const std::string& controlURL, const std::string& containerId,
                          bool searchPageMode, const std::string& criteria, int page, int total);
  // The total of the paged listing, -1 when unknown.
  int PagedTotal() const;
  void BuildPage(uint32_t page, uint32_t total, const std::string& title,
                 UPnPLink::BrowsePage& out);
  std::string CurrentTitle() const;
  void ShowChildren(const std::vector<std::unique_ptr<DIDLObject>>& objects, bool rootFilter);
  // The total of children of the current container (metadata or a count
  // browse); -1 when it cannot be had.
  int ChildTotal(const std::string& objectId, const std::string& start);
  uint16_t Capabilities(const char* action, const char* field, size_t count,
                        UPnPLink::Capabilities& out);

  std::mutex FThreadMutex;  // guards the thread states below
  std::condition_variable FThreadWake;
  bool FStopping = false;
  std::thread FVerifyThread;
  std::thread FPrefetchThread;
  std::optional<PrefetchRequest> FPrefetchPending;
};
