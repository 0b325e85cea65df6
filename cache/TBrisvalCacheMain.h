#pragma once
// The menu cache program's main object: the server of the cache link (one
// controller at a time), the dispatcher of its messages, the owner of the
// request sessions and of the store, the keeper of the device's identity,
// token and salt, and the one select loop (100 ms time-out).
//
// Every numbered request of the controller is answered exactly once (the
// service's answer, a stored copy or the error document) unless it was
// cancelled; notices are never answered.
//
// While the port cannot be had, the loop tries to listen again once a
// second (the platform clock's monotonic time); a stop ends it at once.
//
// Threading: one thread, the loop; the signal handlers touch only the stop
// signal and the TBrisvalCacheSignals object.

#include <sys/select.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/ServiceEndpoint.h"
#include "cache/TBrisvalCacheManager.h"
#include "cache/TBrisvalCacheSession.h"
#include "cache/TBrisvalListenerCacheManager.h"
#include "cache/TBrisvalListenerCacheSession.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ReceiveQueue.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/net/TMAEntRetry.h"
#include "framework/net/TMAListenerEntServer.h"

class PlatformClock;
class PlatformStopSignal;
class TBVLanguage;
class TBrisvalCacheFetcher;
class TBrisvalCacheSignals;
class TMAEntClient;
class TMAEntServer;

class TBrisvalCacheMain : public TMAListenerEntServer,
                          public TMAListenerEntClient,
                          public TBrisvalListenerCacheSession,
                          public TBrisvalListenerCacheManager {
 public:
  // Files, relative to the working directory (root/bin) unless absolute.
  static constexpr const char* kFactoryIni = "../data/conf/BrisvalCache.ini";
  static constexpr const char* kSavedIni = "../data/sav/BrisvalCache.ini";
  static constexpr const char* kSetupIni = "../data/sav/BrisvalSetup.ini";
  static constexpr const char* kLanguageIni = "../data/conf/BrisvalLanguage.ini";
  static constexpr const char* kTimeIni = "/root/data/sav/BrisvalTime.ini";
  static constexpr int kLoopTimeoutMs = 100;

  TBrisvalCacheMain(PlatformClock& clock, PlatformStopSignal& stop, TBrisvalCacheSignals& signals,
                    TBrisvalCacheFetcher& fetcher);
  virtual ~TBrisvalCacheMain();
  TBrisvalCacheMain(const TBrisvalCacheMain&) = delete;
  TBrisvalCacheMain& operator=(const TBrisvalCacheMain&) = delete;

  // Installs the signal handlers, starts up, and serves until a stop is
  // requested.
  void Run();
  // Start-up without the signal handlers: settings, identity, the first
  // try to listen. True when listening.
  bool Start();
  // One pass of the loop (listening first, when not yet).
  void RunOnce();

  // TMAListenerEntServer / TMAListenerEntClient.
  void OnAccept(TMAEntServer* server, TMAEntClient* client) override;
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;

  // TBrisvalListenerCacheSession.
  void OnSessionFdOpened(TBrisvalCacheSession* session, int fd) override;
  void OnSessionFdClosed(TBrisvalCacheSession* session, int fd) override;
  void OnSessionAnswer(uint8_t requestId, const std::string& text) override {
    SendAnswer(requestId, text);
  }
  void OnSessionError(uint8_t requestId) override { SendError(requestId); }
  void GetLocation(TBrisvalCacheSession* session, std::string& location) override;
  void GetMenuIDs(std::string& out) override;
  void GetAssets(std::string& out) override;
  bool GetPasswordSalt(std::string& password, std::string& salt) override;

  // TBrisvalListenerCacheManager.
  void OnMenuToReload(int menuID) override;
  void OnPresetsMustUpdate() override { presetsStale = 1; }
  void OnFavouritesMustUpdate() override { favouritesStale = 1; }
  void OnClockSet() override;
  bool OnAuthentication(const std::string& proof, const std::string& newToken) override {
    return CheckServerProof(proof, newToken);
  }
  bool OnNewServer(const std::string& host, const std::string& address, uint16_t port,
                   const std::string& alias) override {
    return StoreNewServer(host, address, port, alias);
  }

  // The cache link.
  void DispatchCacheCommand(const ControlFrameView& frame);
  void SendAnswer(uint8_t requestId, const std::string& text);
  void SendError(uint8_t requestId);
  void SendToken(const std::string& token);

  // Request protocol.
  void MakePassword(std::string& password, std::string& salt);
  bool CheckServerProof(const std::string& proof, const std::string& newToken);
  bool StoreNewServer(const std::string& host, const std::string& address, uint16_t port,
                      const std::string& alias);
  void AddMenuID(int menuID);
  void AddAsset(int32_t a, int32_t b, int32_t c, int32_t d);
  void ReloadServiceSettings();

  // Sessions, clock and refresh.
  TBrisvalCacheSession* NewSession(uint8_t requestId);
  void SilenceSession(uint8_t requestId);
  bool StartClockSync();
  void ScheduleRefresh();

  // State a test may look at.
  const ServiceEndpoint& Endpoint() const { return endpoint; }
  const std::vector<int>& ReloadQueue() const { return reloadQueue; }
  TBrisvalCacheManager& Store() { return manager; }
  bool Online() const { return online; }
  uint16_t Port() const { return port; }
  bool Listening() const;

 private:
  std::unique_ptr<TBrisvalCacheSession> MakeSession(uint8_t requestId);
  bool WriteToController(const std::vector<uint8_t>& frame);
  bool TryListen();
  void PollBackground(std::unique_ptr<TBrisvalCacheSession>& slot, const fd_set* ready);
  void ReadIdentity();
  void ReadEndpointAtStart();

  TMAEntServer* server;
  TMAEntClient* client = nullptr;
  TBVLanguage* language;
  ReceiveQueue queue;
  fd_set masterSet;
  ServiceEndpoint endpoint;
  std::vector<std::unique_ptr<TBrisvalCacheSession>> sessions;
  std::unique_ptr<TBrisvalCacheSession> backgroundMenu;
  std::unique_ptr<TBrisvalCacheSession> backgroundPresets;
  std::unique_ptr<TBrisvalCacheSession> backgroundFavourites;
  std::vector<int> reloadQueue;  // ascending as unsigned, no duplicates
  uint8_t presetsStale = 0;
  uint8_t favouritesStale = 0;
  TBrisvalCacheManager manager;
  std::string version;
  std::string mac;
  std::string token;
  uint32_t saltCounter = 0xFFFFFFFFu;  // "-1": no token accepted since start
  std::string product;
  uint8_t online = 0;
  uint8_t clockSet = 0;
  std::string menuIDs;
  std::string assets;
  // The two keys shared with the service (settings, never logged).
  std::string passwordKey;
  std::string proofKey;
  uint16_t port = 0;

  PlatformClock& clock;
  PlatformStopSignal& stop;
  TBrisvalCacheSignals& signals;
  TMAEntRetry listenRetry;
  TBrisvalCacheSession::Context sessionContext;
};
