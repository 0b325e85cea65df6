#pragma once

#include <cstdint>
#include <sys/select.h>
#include <vector>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/service/TBVBuffer.h"
#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "platform/PlatformClock.h"

class TBrisvalKernelCacheListener;
class TBrisvalKernelMainTool;
struct TBrisvalKernelCacheRequest;

// The controller's client of the cache link (menu cache program, TCP
// 127.0.0.1:2004). Screens ask for service documents under a request id and
// get the answer's XML text through their TBrisvalKernelCacheListener; the
// client also passes on notices (network state, re-synchronisation, the
// audio engine's listening statistics) and relays the service token that
// the cache sends to the audio engine through the main tool.
//
// Request ids run from 1 to 255, the smallest one free; 0 only when more
// than 254 are held. A cancelled id stays held for kCancelHoldUs (or until
// its late answer arrives and is dropped), because the cache may have sent
// the answer before it read the cancel: handing the id out at once would
// give that stale answer to the next requester.
//
// The link's TMAEntClient belongs to the main object, which connects it and
// calls AddFds once, HandleFds each pass and RemoveFds at the end.
//
// Threading: the controller's loop thread only; listeners are called from
// HandleFds. A listener may make or cancel requests from inside its answer.
class TBrisvalKernelCache : public TMAListenerEntClient, public TBVBuffer {
 public:
  static constexpr int64_t kCancelHoldUs = 10 * 1000 * 1000;
  static constexpr int kMaxHeld = 254;

  // clock: the clock that times the hold of cancelled ids.
  TBrisvalKernelCache(TMAEntClient* client, TBrisvalKernelMainTool* tool, PlatformClock* clock);
  ~TBrisvalKernelCache() override;
  TBrisvalKernelCache(const TBrisvalKernelCache&) = delete;
  TBrisvalKernelCache& operator=(const TBrisvalKernelCache&) = delete;

  // ---- loop hooks (forward to the link)
  void AddFds(fd_set& master);
  void RemoveFds(fd_set& master);
  void HandleFds(fd_set& ready);

  // ---- TMAListenerEntClient
  void OnReceive(TMAEntClient* from, const char* data, uint16_t length) override;
  void OnClose(TMAEntClient* from) override;

  // ---- requests answered under an id
  uint8_t RequestMenu(TBrisvalKernelCacheListener* listener, uint32_t menuID);
  uint8_t RequestPresets(TBrisvalKernelCacheListener* listener);
  uint8_t RequestFavourites(TBrisvalKernelCacheListener* listener);
  void RequestInfos(TBrisvalKernelCacheListener* listener);
  uint8_t SetPreset(TBrisvalKernelCacheListener* listener, uint8_t button, uint32_t menuID);
  void AddFavourite(TBrisvalKernelCacheListener* listener, uint32_t menuID,
                    const TMAString& metaData, uint32_t listenStartTime,
                    const TMAString& extraData);
  uint8_t DelFavourite(TBrisvalKernelCacheListener* listener, uint32_t favouriteID);
  uint8_t DelAllFavourites(TBrisvalKernelCacheListener* listener);
  uint8_t RequestTransaction(TBrisvalKernelCacheListener* listener, uint32_t transactionID,
                             uint32_t menuID, const TMAString& extraData);
  uint8_t BuyFavourite(TBrisvalKernelCacheListener* listener, uint32_t favouriteID);
  void RequestLocalizations(TBrisvalKernelCacheListener* listener);
  uint8_t SetLocalization(TBrisvalKernelCacheListener* listener, uint32_t localizationID);

  // ---- messages without an id
  void CancelRequest(uint8_t requestId);
  void SetNetworkState(bool up);
  // frame: a whole 22-byte ASSET frame (header and the 16-byte record).
  void SendAssetReport(const uint8_t* frame);
  void RequestResync();

  // The smallest id that no held entry bears (0 when more than 254 are held).
  uint8_t AllocRequestId();
  // Number of held entries (pending or cancelled and waiting out).
  int HeldCount() const { return pending.count; }

  TMAEntClient* client;
  TMAList pending;  // of TBrisvalKernelCacheRequest*, owned, oldest first
  uint8_t bufferId;
  TBrisvalKernelMainTool* tool;

 private:
  // A new held entry for listener under a fresh id; the id.
  uint8_t Hold(TBrisvalKernelCacheListener* listener);
  void Write(const std::vector<uint8_t>& frame);
  void ReleaseExpiredCancels();
  void OnCacheMessage(const std::vector<uint8_t>& frame);
  TBrisvalKernelCacheRequest* Find(uint8_t id, bool includeCancelled) const;
  bool IsHeld(const TBrisvalKernelCacheRequest* entry) const;

  fd_set* master = nullptr;
  PlatformClock* clock;
};
