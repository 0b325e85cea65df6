/*
 * Talks to the cache process over one TMAEntClient link. Each request gets a one-byte id from
 * Hold, which keeps an entry with the caller's listener in pending before CacheLink encodes the
 * frame and Write sends it. Bytes from the link are appended to the object's buffer, cut into
 * frames and handed to OnCacheMessage, which passes an XML answer to the listener holding its id
 * and then drops the entry. A cancelled entry keeps its id for kCancelHoldUs, so a late answer
 * cannot reach a newer request. The object installs itself as the client's listener in the
 * constructor and again in AddFds.
 */
#include "kernel/TBrisvalKernelCache.h"

#include <cstring>
#include <string>

#include "framework/links/CacheLink.h"
#include "framework/links/ControlFrameView.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/TBrisvalKernelCacheRequest.h"
#include "kernel/TBrisvalKernelMainTool.h"

TBrisvalKernelCache::TBrisvalKernelCache(TMAEntClient* client, TBrisvalKernelMainTool* tool,
                                         PlatformClock* clock)
    : client(client), bufferId(0), tool(tool), clock(clock) {
  // From here the link's callbacks, OnReceive and OnClose, arrive on this object.
  client->listener = this;
  bufferId = NewBuffer();
}

TBrisvalKernelCache::~TBrisvalKernelCache() {
  // TMAList frees only its nodes, so each pending entry is deleted here before the list goes away.
  DeleteBuffer(bufferId);
  while (pending.count > 0) {
    // The entry is deleted before RemoveAt unlinks its node; the list holds only the pointer, so
    // the order does not matter.
    delete static_cast<TBrisvalKernelCacheRequest*>(pending.Get(0));
    pending.RemoveAt(0);
  }
  // Another listener installed on the client since then is left in place.
  if (client->listener == this) client->listener = nullptr;
}

void TBrisvalKernelCache::AddFds(fd_set& set) {
  // The set is remembered so OnClose can later take the descriptor out of the same set.
  master = &set;
  client->listener = this;
  client->AddToMasterSet(set);
}

void TBrisvalKernelCache::RemoveFds(fd_set& set) { client->RemoveFromSet(set); }

void TBrisvalKernelCache::HandleFds(fd_set& ready) { client->OnReadable(ready); }

void TBrisvalKernelCache::OnClose(TMAEntClient* from) {
  // The link is not opened again; only its descriptor leaves the loop.
  if (master != nullptr) from->RemoveFromSet(*master);
}

// ---- ids

bool TBrisvalKernelCache::IsHeld(const TBrisvalKernelCacheRequest* entry) const {
  // An uncancelled entry is always held; a cancelled one only until kCancelHoldUs have passed
  // since CancelRequest stamped it.
  return !entry->cancelled || clock->MonotonicUs() - entry->cancelledAtUs < kCancelHoldUs;
}

void TBrisvalKernelCache::ReleaseExpiredCancels() {
  // i advances only when the entry stays, because RemoveAt moves the next entry to index i.
  for (int i = 0; i < pending.count;) {
    auto* entry = static_cast<TBrisvalKernelCacheRequest*>(pending.Get(i));
    if (!IsHeld(entry)) {
      pending.RemoveAt(i);
      delete entry;
    } else {
      ++i;
    }
  }
}

uint8_t TBrisvalKernelCache::AllocRequestId() {
  ReleaseExpiredCancels();
  // The search below never returns 0, so 0 stands for no id here; Hold still keeps the entry and
  // writes the request under it.
  if (pending.count > kMaxHeld) return 0;
  // Cancelled entries still held are marked too, so their ids are not reused. Example: with ids 1,
  // 2 and 3 held and 2 released, the next id is 2, the lowest free one.
  bool used[256] = {};
  for (TMAListNode* n = pending.head; n != nullptr; n = n->next)
    used[static_cast<TBrisvalKernelCacheRequest*>(n->data)->requestId] = true;
  for (int id = 1; id <= 255; ++id)
    if (!used[id]) return static_cast<uint8_t>(id);
  return 0;  // not reached: at most 254 held
}

uint8_t TBrisvalKernelCache::Hold(TBrisvalKernelCacheListener* listener) {
  auto* entry = new TBrisvalKernelCacheRequest;
  entry->requestId = AllocRequestId();
  entry->listener = listener;
  pending.Add(entry);
  return entry->requestId;
}

TBrisvalKernelCacheRequest* TBrisvalKernelCache::Find(uint8_t id, bool includeCancelled) const {
  for (TMAListNode* n = pending.head; n != nullptr; n = n->next) {
    auto* entry = static_cast<TBrisvalKernelCacheRequest*>(n->data);
    // Answers look cancelled entries up as well so that they can be dropped; CancelRequest does
    // not.
    if (entry->requestId == id && (includeCancelled || !entry->cancelled)) return entry;
  }
  return nullptr;
}

void TBrisvalKernelCache::Write(const std::vector<uint8_t>& frame) {
  // A request written while the link is down stays pending and is never
  // answered; the screens that wait have their own deadlines.
  if (!frame.empty()) (void)client->Write(frame.data(), frame.size());
}

// ---- requests

uint8_t TBrisvalKernelCache::RequestMenu(TBrisvalKernelCacheListener* listener, uint32_t menuID) {
  // Hold runs before encoding, so the frame carries the id the entry holds.
  const uint8_t id = Hold(listener);
  Write(CacheLink::EncodeMenuRequest(id, menuID));
  return id;
}

uint8_t TBrisvalKernelCache::RequestPresets(TBrisvalKernelCacheListener* listener) {
  const uint8_t id = Hold(listener);
  Write(CacheLink::EncodeBare(CacheLink::BV_IPC_CACHE_TYPE_PRESETS_REQ, id));
  return id;
}

uint8_t TBrisvalKernelCache::RequestFavourites(TBrisvalKernelCacheListener* listener) {
  const uint8_t id = Hold(listener);
  Write(CacheLink::EncodeBare(CacheLink::BV_IPC_CACHE_TYPE_FAVOURITES_REQ, id));
  return id;
}

void TBrisvalKernelCache::RequestInfos(TBrisvalKernelCacheListener* listener) {
  // The id is not returned here; the answer's ArgB still matches it to the listener.
  Write(CacheLink::EncodeBare(CacheLink::BV_IPC_CACHE_TYPE_INFOS_REQ, Hold(listener)));
}

uint8_t TBrisvalKernelCache::SetPreset(TBrisvalKernelCacheListener* listener, uint8_t button,
                                       uint32_t menuID) {
  CacheLink::PresetPayload p;
  p.button = button;
  p.menuID = menuID;
  const uint8_t id = Hold(listener);
  Write(CacheLink::EncodeSetPreset(id, p));
  return id;
}

void TBrisvalKernelCache::AddFavourite(TBrisvalKernelCacheListener* listener, uint32_t menuID,
                                       const TMAString& metaData, uint32_t listenStartTime,
                                       const TMAString& extraData) {
  CacheLink::FavouritePayload p;
  p.menuID = menuID;
  p.metaData = metaData.GetString();
  p.listenStartTime = listenStartTime;
  p.extraData = extraData.GetString();
  Write(CacheLink::EncodeAddFavourite(Hold(listener), p));
}

uint8_t TBrisvalKernelCache::DelFavourite(TBrisvalKernelCacheListener* listener,
                                          uint32_t favouriteID) {
  const uint8_t id = Hold(listener);
  Write(
      CacheLink::EncodeIdRequest(CacheLink::BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ, id, favouriteID));
  return id;
}

uint8_t TBrisvalKernelCache::DelAllFavourites(TBrisvalKernelCacheListener* listener) {
  const uint8_t id = Hold(listener);
  Write(CacheLink::EncodeBare(CacheLink::BV_IPC_CACHE_TYPE_DEL_ALL_FAVOURITES_REQ, id));
  return id;
}

uint8_t TBrisvalKernelCache::RequestTransaction(TBrisvalKernelCacheListener* listener,
                                                uint32_t transactionID, uint32_t menuID,
                                                const TMAString& extraData) {
  CacheLink::TransactionPayload p;
  p.transactionID = transactionID;
  p.menuID = menuID;
  p.extraData = extraData.GetString();
  const uint8_t id = Hold(listener);
  Write(CacheLink::EncodeTransaction(id, p));
  return id;
}

uint8_t TBrisvalKernelCache::BuyFavourite(TBrisvalKernelCacheListener* listener,
                                          uint32_t favouriteID) {
  const uint8_t id = Hold(listener);
  Write(
      CacheLink::EncodeIdRequest(CacheLink::BV_IPC_CACHE_TYPE_BUY_FAVOURITE_REQ, id, favouriteID));
  return id;
}

void TBrisvalKernelCache::RequestLocalizations(TBrisvalKernelCacheListener* listener) {
  Write(CacheLink::EncodeBare(CacheLink::BV_IPC_CACHE_TYPE_LOCALIZATION_REQ, Hold(listener)));
}

uint8_t TBrisvalKernelCache::SetLocalization(TBrisvalKernelCacheListener* listener,
                                             uint32_t localizationID) {
  const uint8_t id = Hold(listener);
  Write(CacheLink::EncodeIdRequest(CacheLink::BV_IPC_CACHE_TYPE_SET_LOCALIZATION_REQ, id,
                                   localizationID));
  return id;
}

// ---- messages without an id

void TBrisvalKernelCache::CancelRequest(uint8_t requestId) {
  TBrisvalKernelCacheRequest* entry = Find(requestId, false);
  // Cancelling the request whose answer is being handed out: the answer is
  // here, so there is nothing left to cancel at the cache; the entry goes
  // when the answer handling returns.
  if (entry != nullptr && entry->answering) return;
  // A cancel frame goes out even for an id with no live entry.
  Write(CacheLink::EncodeCancel(requestId));
  if (entry == nullptr) return;
  entry->cancelled = true;
  entry->cancelledAtUs = clock->MonotonicUs();
  // With the listener cleared, the late answer is found through includeCancelled and discarded
  // without any call.
  entry->listener = nullptr;
}

void TBrisvalKernelCache::SetNetworkState(bool up) { Write(CacheLink::EncodeNetworkState(up)); }

void TBrisvalKernelCache::SendAssetReport(const uint8_t* frame) {
  (void)client->Write(frame, ControlFrame::kHeaderSize + CacheLink::kAssetPayloadSize);
}

void TBrisvalKernelCache::RequestResync() {
  Write(CacheLink::EncodeNotice(CacheLink::BV_IPC_CACHE_TYPE_RESYNC));
}

// ---- receiving

void TBrisvalKernelCache::OnReceive(TMAEntClient* from, const char* data, uint16_t length) {
  // Data from any other client is ignored.
  if (from != client) return;
  AppendData(bufferId, data, length);
  // Each whole frame the buffer yields goes to OnCacheMessage; a partial frame stays buffered for
  // the next read.
  DrainFrames(bufferId, [this](const std::vector<uint8_t>& frame) { OnCacheMessage(frame); });
}

void TBrisvalKernelCache::OnCacheMessage(const std::vector<uint8_t>& frame) {
  ControlFrameView view;
  // A frame CacheLink cannot view is dropped without notice.
  if (!CacheLink::ViewFrame(frame, view)) return;
  switch (view.Command()) {
    case CacheLink::BV_IPC_CACHE_TYPE_XML_RES: {
      // ArgB carries the request id that Hold handed out.
      TBrisvalKernelCacheRequest* entry = Find(view.ArgB(), true);
      if (entry == nullptr) return;  // nobody holds that id: dropped
      if (!entry->cancelled && entry->listener != nullptr) {
        // The listener reads the text as a C string: it must end inside the
        // copy, whatever the cache put at the end of the payload.
        std::string text(reinterpret_cast<const char*>(view.Payload()), view.PayloadLength());
        // Cuts at the first NUL inside the payload: "ab\0cd" becomes "ab"; with no NUL the whole
        // payload stays and std::string adds the end.
        text.resize(strnlen(text.c_str(), text.size()));
        // While set, a CancelRequest for this id from inside the listener writes nothing and
        // leaves the entry alone.
        entry->answering = true;
        entry->listener->OnCacheAnswer(this, text.c_str(), view.header.length, entry->requestId);
      }
      // A listener may have made requests meanwhile; the entry is removed by
      // identity, once.
      pending.Remove(entry);
      // The entry is deleted only after Remove has taken it off the list.
      delete entry;
      return;
    }
    case CacheLink::BV_IPC_CACHE_TYPE_TOKEN: {
      std::string token;
      if (!CacheLink::DecodeToken(view, token)) return;  // shorter than its 64 bytes
      // Without a tool the token is dropped.
      if (tool != nullptr) tool->SetServiceToken(TMAString(token.c_str()));
      return;
    }
    // Any other command is ignored.
    default: return;
  }
}
