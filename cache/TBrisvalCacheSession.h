#pragma once
// One radio-service request from its start to its end. The HTTP exchange runs
// in a forked child so that the cache's loop never waits on the network; the
// child writes the answer's body into a Unix socket pair whose other end the
// loop watches. At the end of the body the answer is applied to the store
// and, unless the session is silent, sent to the controller; the copy found
// in the store may stand in for an answer that is late (after 1 s) or
// unusable.
//
// Threading: the cache's loop thread; the child process runs only RunChild
// and ends with _exit, so it never runs a destructor or saves a file of the
// parent.

#include <sys/select.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cache/ServiceEndpoint.h"
#include "cache/ServiceProtocol.h"

class PlatformClock;
class TBrisvalCacheFetcher;
class TBrisvalCacheManager;
class TBrisvalCacheSignals;
class TBrisvalListenerCacheSession;

class TBrisvalCacheSession {
 public:
  // What every session shares with the main object.
  struct Context {
    PlatformClock* clock = nullptr;
    TBrisvalCacheSignals* signals = nullptr;
    TBrisvalCacheFetcher* fetcher = nullptr;
    // The loop's master read set: a child closes every descriptor in it, so
    // it holds neither the controller's connection nor the listening socket.
    const fd_set* masterSet = nullptr;
  };

  // Bytes read from the child per loop pass.
  static constexpr size_t kReadChunk = 16384;
  // How long a stored copy waits for the service before it stands in.
  static constexpr int64_t kStoredCopyDelayUs = 1000000;

  TBrisvalCacheSession(const Context& context, const std::string& version,
                       const std::string& product, const std::string& mac,
                       TBrisvalCacheManager* store, const ServiceEndpoint& endpoint);
  virtual ~TBrisvalCacheSession();
  TBrisvalCacheSession(const TBrisvalCacheSession&) = delete;
  TBrisvalCacheSession& operator=(const TBrisvalCacheSession&) = delete;

  // Request operations: each sets the kind, decides (menus, presets and
  // favourites may be answered from the store) and starts the child. True
  // when the request was answered or started; false marks the session
  // finished with nothing sent, and the caller then sends the error answer.
  bool RequestMenu(int menuID, bool silentRequest, bool online);
  bool RequestPresets(bool silentRequest, bool online);
  bool RequestFavourites(bool silentRequest, bool online);
  bool RequestSetPreset(int button, int menuID);
  bool RequestAddFavourite(int menuID, const std::string& metaData, int listenStartTime,
                           const std::string& extraData);
  bool RequestBuyFavourite(int favouriteID);
  bool RequestTransaction(int transactionID, int menuID, const std::string& extraData);
  bool RequestDelFavourite(int favouriteID);
  bool RequestDelAllFavourites();
  bool RequestCache();
  bool RequestDateTime();
  bool RequestInfos();
  bool RequestLocalizations();
  bool RequestSetLocalization(int menuID);

  // One loop pass for this session; true when it did something.
  bool PollSession(const fd_set* ready);
  bool DeliverCachedCopy();
  void ReportError();
  bool ApplyAnswer();
  // Cancel: the request goes on and still refreshes the store, but nothing
  // more goes to the controller.
  void Silence() { silent = 1; }

  int Socket() const { return socket; }
  ServiceProtocol::ServiceRequestKind Kind() const { return kind; }

  TBrisvalListenerCacheSession* listener = nullptr;
  uint8_t requestId = 0;
  uint8_t finished = 0;
  uint8_t silent = 0;

 private:
  bool SendServiceRequest(const std::string& query);
  // The decision shared by presets, favourites and menus other than 0.
  bool RequestWithStoredCopy(const std::string& query, bool found, const std::string& text,
                             bool expired, bool online);
  bool Start(ServiceProtocol::ServiceRequestKind k, const std::string& query);
  void StoredCopyCheck();
  void EndSession();
  [[noreturn]] void RunChild(int childEnd, const std::string& path, const std::string& headers);

  Context context;
  TBrisvalCacheManager* store;
  uint8_t hasStoredCopy = 0;
  std::string storedCopy;
  std::string answer;
  bool overflow = false;  // the child sent more than one answer may hold
  int socket = -1;
  std::vector<char> readBuffer;
  ServiceEndpoint endpoint;
  pid_t child = -1;
  int64_t deadlineUs;
  std::string version;
  std::string mac;
  std::string product;
  ServiceProtocol::ServiceRequestKind kind = ServiceProtocol::ServiceRequestKind::None;
};
