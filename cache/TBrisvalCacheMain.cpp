/*
 * Runs the menu cache program: one select loop over the link server, the single controller
 * connection, the numbered request sessions and three background refresh slots. Bytes from the
 * controller are queued, cut into frames and dispatched, and each request gets a session of its
 * own; sessions report answers, errors and descriptors back through the listener callbacks. The
 * store's callbacks queue menu reloads, mark presets or favourites stale, mark the clock set, or
 * hand in a new token or endpoint. masterSet is the descriptor set that all of these parts add to
 * and remove from. Run calls Start, which reads identity, keys, token and endpoint and tries to
 * listen, before it loops on RunOnce.
 */
#include "cache/TBrisvalCacheMain.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cache/ServiceProtocol.h"
#include "cache/TBrisvalCacheSignals.h"
#include "framework/links/CacheLink.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntSelect.h"
#include "framework/net/TMAEntServer.h"
#include "framework/service/TBVLanguage.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "framework/text/TMAString.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformIdentity.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformStopSignals.h"

using namespace CacheLink;

namespace {

// Copies by explicit length, so bytes after an embedded NUL are kept rather than cut at the first
// zero.
std::string Str(const TMAString& s) { return std::string(s.GetString(), s.GetLength()); }

// The endpoint a settings section names ([Cache] of the saved set-up file,
// [BrisvalSvc] of the factory file). A port outside 1..65535 is none, never
// its low 16 bits.
ServiceEndpoint ReadEndpoint(const TMAIniFile& file, const char* section) {
  ServiceEndpoint e;
  e.ipAddress = Str(file.ReadString(section, "IPAddress"));
  e.tcpPort = static_cast<uint16_t>(SavedNumbers::kServicePort.Read(file, section));
  e.alias = Str(file.ReadString(section, "Alias"));
  e.dnsName = Str(file.ReadString(section, "DNSName"));
  e.phpScript = Str(file.ReadString(section, "PHPScript"));
  return e;
}

// A saved endpoint is taken only whole and as a service redirection would be
// taken: the file may come from a USB key's set-up file, and its values end
// up in requests and on the diagnostic screen.
bool Usable(const ServiceEndpoint& e) {
  // The script is not checked here: each caller fills an empty one itself, and a port of 0 marks a
  // section that gives no port.
  return e.tcpPort != 0 && ServiceProtocol::IsValidHost(e.ipAddress) &&
         ServiceProtocol::IsValidHost(e.dnsName) && ServiceProtocol::IsValidAlias(e.alias);
}

// Marks the descriptor to be closed across any exec. Negative descriptors are ignored, and a
// failed F_GETFD leaves the flags as they are.
void SetCloseOnExec(int fd) {
  if (fd < 0) return;
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

// Only wires objects together; settings, identity and the listening socket come later, from Start.
// The session context hands every session the clock, the signals, the fetcher and a pointer to
// masterSet.
TBrisvalCacheMain::TBrisvalCacheMain(PlatformClock& clock, PlatformStopSignal& stop,
                                     TBrisvalCacheSignals& signals, TBrisvalCacheFetcher& fetcher)
    : server(new TMAEntServer()),
      language(new TBVLanguage(kLanguageIni)),
      manager(clock, kTimeIni),
      clock(clock),
      stop(stop),
      signals(signals),
      listenRetry(clock) {
  FD_ZERO(&masterSet);
  manager.listener = this;
  sessionContext.clock = &clock;
  sessionContext.signals = &signals;
  sessionContext.fetcher = &fetcher;
  sessionContext.masterSet = &masterSet;
}

// Sessions go before the server. client points to one of the server's clients, so it is cleared,
// not deleted.
TBrisvalCacheMain::~TBrisvalCacheMain() {
  // Sessions close their sockets; their children end by themselves.
  sessions.clear();
  backgroundMenu.reset();
  backgroundPresets.reset();
  backgroundFavourites.reset();
  client = nullptr;
  delete server;  // closes the controller's connection too
  delete language;
}

// Reads the identity the requests carry: version and product, the MAC (all zeros when none can be
// read), the two service keys, the link port and the stored token. Missing keys are only reported
// here; GetPasswordSalt and CheckServerProof then refuse to sign or to verify.
void TBrisvalCacheMain::ReadIdentity() {
  {
    TMAIniFile versionIni(PlatformIdentity::kVersionFile, true);
    version = Str(versionIni.ReadString("Version", "Version"));
    product = Str(versionIni.ReadString("Version", "Product"));
  }
  mac = PlatformIdentity::MacAddress();
  if (mac.empty()) mac = "00:00:00:00:00:00";
  {
    TMAIniFile factory(kFactoryIni, true);
    passwordKey = Str(factory.ReadString("Keys", "PasswordKey"));
    proofKey = Str(factory.ReadString("Keys", "ProofKey"));
    // No port in the settings: the port the controller connects to.
    const int p = SavedNumbers::kListenPort.Read(factory);
    // A 0 from the factory file means that no port is set.
    port = p != 0 ? static_cast<uint16_t>(p) : kDefaultPort;
  }
  if (passwordKey.empty() || proofKey.empty())
    std::printf("[BrisvalCache] service keys missing in %s: service requests will be refused\n",
                kFactoryIni);
  {
    TMAIniFile saved(kSavedIni, true);
    token = Str(saved.ReadString("Synchronization", "SonaretToken"));
  }
  // The factory default token is the proof key.
  if (token.empty()) token = proofKey;
  // MakePassword never advances from this value, so every request sends salt 4294967295 until a
  // new token is accepted; that resets the counter to 0, and the next request then uses salt 1.
  saltCounter = 0xFFFFFFFFu;
}

// The set-up file's [Cache] endpoint is used when it passes Usable. Otherwise the whole factory
// [BrisvalSvc] endpoint is taken unchecked, so the two are never mixed field by field, except that
// an empty script is filled from the factory file.
void TBrisvalCacheMain::ReadEndpointAtStart() {
  TMAIniFile setup(kSetupIni, true);
  ServiceEndpoint e = ReadEndpoint(setup, "Cache");
  TMAIniFile factory(kFactoryIni, true);
  if (!Usable(e)) {
    e = ReadEndpoint(factory, "BrisvalSvc");
  } else if (e.phpScript.empty()) {
    e.phpScript = Str(factory.ReadString("BrisvalSvc", "PHPScript"));
  }
  endpoint = e;
}

// Clears masterSet before anything registers in it, and removes leftover temporary files before
// the ini files are read. It then reads identity and endpoint, resets the retry timer and makes
// one listen attempt.
bool TBrisvalCacheMain::Start() {
  FD_ZERO(&masterSet);
  // Saves cut short by a kill leave their temporary files behind (copies
  // of the token among them).
  for (const char* file : {kSavedIni, kSetupIni}) AtomicFile::RemoveLeftovers(PlatformPath(file));
  ReadIdentity();
  ReadEndpointAtStart();
  server->listener = this;
  listenRetry.Reset();
  return TryListen();
}

bool TBrisvalCacheMain::Listening() const { return server->listening != 0; }

// Returns at once when already listening. Otherwise Open is tried only when the retry timer is
// due, so a busy port costs one attempt per retry interval instead of one per 100 ms pass. Only
// the loopback address is bound, and the socket joins masterSet only after a successful open.
bool TBrisvalCacheMain::TryListen() {
  if (server->listening) return true;
  if (!listenRetry.Due() || !server->Open(TMAString("127.0.0.1"), port)) return false;
  SetCloseOnExec(server->fd);
  server->AddToMasterSet(masterSet);
  std::printf("[BrisvalCache] listening on 127.0.0.1:%u\n", static_cast<unsigned>(port));
  std::fflush(stdout);
  return true;
}

void TBrisvalCacheMain::Run() {
  signals.Install();
  Start();
  while (!stop.Requested()) RunOnce();
  server->Close();
}

void TBrisvalCacheMain::RunOnce() {
  TryListen();
  // select overwrites the set it is given, so each pass works on a copy and masterSet stays the
  // list of registered descriptors.
  fd_set ready = masterSet;
  // 100 ms gives 100000 microseconds; tv_usec has to stay below one second, so kLoopTimeoutMs has
  // to stay below 1000.
  timeval timeout{0, kLoopTimeoutMs * 1000};
  int n = ::select(FD_SETSIZE, &ready, nullptr, nullptr, &timeout);
  if (n < 0) {
    // Interrupted: nothing is dispatched. A descriptor closed behind its
    // owner's back leaves the set (a session's times out like a silent
    // server's); the controller is one of the server's clients.
    fd_set lost;
    if (TMAEntSelect::DropClosed(masterSet, lost, "BrisvalCache") > 0) server->CloseIfLost(lost);
    return;
  }
  // A stop that arrives during select skips the dispatch, so Run's loop ends without starting new
  // work.
  if (stop.Requested()) return;

  // A controller accepted in this pass joined masterSet after ready was copied.
  server->OnReadable(ready);
  if (client) client->OnReadable(ready);

  // Index walk: a session may start another (clock, cache control) while it
  // is polled; the new one is appended and polled in this pass too.
  for (size_t i = 0; i < sessions.size();) {
    TBrisvalCacheSession* s = sessions[i].get();
    s->PollSession(&ready);
    // Erasing destroys the finished session. i stays where it is, so the session that moves into
    // slot i is not skipped.
    if (s->finished)
      sessions.erase(sessions.begin() + static_cast<long>(i));
    else
      ++i;
  }
  // Background sessions are polled after the numbered ones, and ScheduleRefresh runs last so that
  // a slot freed in this pass can be refilled at once.
  PollBackground(backgroundMenu, &ready);
  PollBackground(backgroundPresets, &ready);
  PollBackground(backgroundFavourites, &ready);
  ScheduleRefresh();
}

// Empties the slot once its session has finished, which is what ScheduleRefresh's idle test waits
// for.
void TBrisvalCacheMain::PollBackground(std::unique_ptr<TBrisvalCacheSession>& slot,
                                       const fd_set* ready) {
  if (!slot) return;
  slot->PollSession(ready);
  if (slot->finished) slot.reset();
}

// A second controller is closed on arrival and does not replace the first, so answers to requests
// in flight still reach the controller that sent them.
void TBrisvalCacheMain::OnAccept(TMAEntServer*, TMAEntClient* newClient) {
  if (client) {
    newClient->Close();  // one controller at a time
    return;
  }
  client = newClient;
  client->listener = this;
  SetCloseOnExec(client->fd);
  client->AddToMasterSet(masterSet);
  // A new controller starts with an empty queue: bytes of the old one's
  // unfinished frame must not prefix its first frame.
  queue.Clear();
}

// Closes of other clients, such as a refused second controller, are ignored. Sessions keep
// running, and SendAnswer drops their answers while no controller is connected.
void TBrisvalCacheMain::OnClose(TMAEntClient* closing) {
  if (closing != client) return;
  client->RemoveFromSet(masterSet);
  client = nullptr;
  queue.Clear();
}

// Appended bytes are cut into whole frames, and each frame is dispatched in arrival order.
void TBrisvalCacheMain::OnReceive(TMAEntClient* from, const char* data, uint16_t len) {
  if (from != client || from == nullptr) return;
  queue.Append(data, len);
  queue.DrainFrames([this](const ControlFrameView& f) { DispatchCacheCommand(f); });
}

// Only descriptors from 0 to FD_SETSIZE-1 are registered, the same range RunOnce passes to select.
void TBrisvalCacheMain::OnSessionFdOpened(TBrisvalCacheSession*, int fd) {
  if (fd >= 0 && fd < FD_SETSIZE) FD_SET(fd, &masterSet);
}

void TBrisvalCacheMain::OnSessionFdClosed(TBrisvalCacheSession*, int fd) {
  if (fd >= 0 && fd < FD_SETSIZE) FD_CLR(fd, &masterSet);
}

// The location is the language name last set by a LOCATION notice.
void TBrisvalCacheMain::GetLocation(TBrisvalCacheSession*, std::string& location) {
  location = Str(language->current);
}

// Hands over the accumulated list and leaves it empty, so each menu ID or asset record is reported
// by one request only. The clear is needed because swap leaves in menuIDs whatever out held
// before.
void TBrisvalCacheMain::GetMenuIDs(std::string& out) {
  out.swap(menuIDs);
  menuIDs.clear();
}

void TBrisvalCacheMain::GetAssets(std::string& out) {
  out.swap(assets);
  assets.clear();
}

// Comma-separated decimals: IDs 12 and then -3 give "12,-3".
void TBrisvalCacheMain::AddMenuID(int menuID) {
  if (!menuIDs.empty()) menuIDs += ",";
  menuIDs += std::to_string(menuID);
}

// Each record is four numbers joined by colons, and records are joined by commas: (7,0,1,30) then
// (8,1,0,5) give "7:0:1:30,8:1:0:5".
void TBrisvalCacheMain::AddAsset(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (!assets.empty()) assets += ",";
  assets += std::to_string(a) + ":" + std::to_string(b) + ":" + std::to_string(c) + ":" +
            std::to_string(d);
}

// ---------------------------------------------------------------- cache link

void TBrisvalCacheMain::DispatchCacheCommand(const ControlFrameView& f) {
  // ArgB carries the controller's request number; it goes back in the answer and lets CANCEL find
  // the session.
  const uint8_t id = f.ArgB();
  const uint8_t cmd = f.Command();

  // Commands that need the network are refused at once while it is down.
  const bool needsNetwork =
      cmd == BV_IPC_CACHE_TYPE_INFOS_REQ || cmd == BV_IPC_CACHE_TYPE_SET_PRESET_REQ ||
      cmd == BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ || cmd == BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ ||
      cmd == BV_IPC_CACHE_TYPE_DEL_ALL_FAVOURITES_REQ ||
      cmd == BV_IPC_CACHE_TYPE_BUY_FAVOURITE_REQ || cmd == BV_IPC_CACHE_TYPE_LOCALIZATION_REQ ||
      cmd == BV_IPC_CACHE_TYPE_SET_LOCALIZATION_REQ;
  // The refusal is the error document built for online = 0. MENU, PRESETS and FAVOURITES are still
  // accepted while offline; their sessions are given the online flag.
  if (needsNetwork && !online) {
    SendError(id);
    return;
  }

  uint32_t value = 0;
  switch (cmd) {
    case BV_IPC_CACHE_TYPE_MENU_REQ: {
      // A request too short for its command still gets its one answer.
      if (!DecodeId(f, value)) return SendError(id);
      // Each request gets a session of its own. When none can be made, the error document is the
      // request's one answer.
      TBrisvalCacheSession* s = NewSession(id);
      if (!s) return SendError(id);
      // The ID is recorded for the menu IDs that the next request reports, even when this request
      // then fails to start.
      AddMenuID(static_cast<int32_t>(value));
      // On false the error answer goes out here; on true the session answers later, through
      // OnSessionAnswer or OnSessionError.
      if (!s->RequestMenu(static_cast<int32_t>(value), false, online)) SendError(id);
      return;
    }
    case BV_IPC_CACHE_TYPE_PRESETS_REQ:
    case BV_IPC_CACHE_TYPE_FAVOURITES_REQ: {
      TBrisvalCacheSession* s = NewSession(id);
      bool ok = s && (cmd == BV_IPC_CACHE_TYPE_PRESETS_REQ ? s->RequestPresets(false, online)
                                                           : s->RequestFavourites(false, online));
      if (!ok) SendError(id);
      return;
    }
    case BV_IPC_CACHE_TYPE_INFOS_REQ:
    case BV_IPC_CACHE_TYPE_DEL_ALL_FAVOURITES_REQ:
    case BV_IPC_CACHE_TYPE_LOCALIZATION_REQ: {
      TBrisvalCacheSession* s = NewSession(id);
      bool ok = s && (cmd == BV_IPC_CACHE_TYPE_INFOS_REQ          ? s->RequestInfos()
                      : cmd == BV_IPC_CACHE_TYPE_LOCALIZATION_REQ ? s->RequestLocalizations()
                                                                  : s->RequestDelAllFavourites());
      if (!ok) SendError(id);
      return;
    }
    case BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ:
    case BV_IPC_CACHE_TYPE_BUY_FAVOURITE_REQ:
    case BV_IPC_CACHE_TYPE_SET_LOCALIZATION_REQ: {
      if (!DecodeId(f, value)) return SendError(id);
      TBrisvalCacheSession* s = NewSession(id);
      // The unsigned 32-bit value is read as signed: 4294967295 becomes -1.
      const int v = static_cast<int32_t>(value);
      bool ok = s && (cmd == BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ   ? s->RequestDelFavourite(v)
                      : cmd == BV_IPC_CACHE_TYPE_BUY_FAVOURITE_REQ ? s->RequestBuyFavourite(v)
                                                                   : s->RequestSetLocalization(v));
      if (!ok) SendError(id);
      return;
    }
    case BV_IPC_CACHE_TYPE_SET_PRESET_REQ: {
      PresetPayload p;
      if (!DecodeSetPreset(f, p)) return SendError(id);
      TBrisvalCacheSession* s = NewSession(id);
      if (!s || !s->RequestSetPreset(p.button, static_cast<int32_t>(p.menuID))) SendError(id);
      return;
    }
    case BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ: {
      FavouritePayload p;
      if (!DecodeAddFavourite(f, p)) return SendError(id);
      TBrisvalCacheSession* s = NewSession(id);
      if (!s || !s->RequestAddFavourite(static_cast<int32_t>(p.menuID), p.metaData,
                                        static_cast<int32_t>(p.listenStartTime), p.extraData))
        SendError(id);
      return;
    }
    case BV_IPC_CACHE_TYPE_TRANSACTION_REQ: {
      // Not refused offline: the service may still be reachable.
      TransactionPayload p;
      if (!DecodeTransaction(f, p)) return SendError(id);
      TBrisvalCacheSession* s = NewSession(id);
      if (!s || !s->RequestTransaction(static_cast<int32_t>(p.transactionID),
                                       static_cast<int32_t>(p.menuID), p.extraData))
        SendError(id);
      return;
    }
    // Silencing sends nothing, so a cancelled request gets no answer at all.
    case BV_IPC_CACHE_TYPE_CANCEL_REQ: SilenceSession(id); return;
    case BV_IPC_CACHE_TYPE_NETWORK_UP:
      // Settings are reloaded first, so the clock request started below uses an endpoint written
      // to the set-up file while offline. clockSet is cleared so that StartClockSync really sends.
      ReloadServiceSettings();
      online = 1;
      clockSet = 0;
      StartClockSync();
      return;
    // Running sessions are left alone; only network-bound commands that arrive later are refused.
    case BV_IPC_CACHE_TYPE_NETWORK_DOWN: online = 0; return;
    case BV_IPC_CACHE_TYPE_LOCATION: {
      std::string name;
      // A name that cannot be decoded is ignored, because notices get no answer.
      if (DecodeLocation(f, name)) language->current = name.c_str();
      return;
    }
    case BV_IPC_CACHE_TYPE_ASSET: {
      AssetEntry e;
      if (DecodeAssetEntry(f, e))
        AddAsset(static_cast<int32_t>(e.serviceStreamId), static_cast<int32_t>(e.urlIndex),
                 static_cast<int32_t>(e.result), static_cast<int32_t>(e.seconds));
      return;
    }
    case BV_IPC_CACHE_TYPE_RESYNC:
      // RESYNC starts a new date-and-time request even when the clock is already set.
      clockSet = 0;
      StartClockSync();
      return;
    default: return;  // 0x00, the cache's own messages, unknown codes
  }
}

// Returns false on an empty frame or when no controller is connected. MSG_NOSIGNAL keeps a
// vanished controller from raising SIGPIPE, so that case shows up as a failed send here.
bool TBrisvalCacheMain::WriteToController(const std::vector<uint8_t>& frame) {
  if (!client || frame.empty()) return false;
  // The whole frame, also when a signal interrupts the write or the socket
  // takes it in pieces: a half frame would desynchronise the link for good.
  const uint8_t* p = frame.data();
  size_t left = frame.size();
  while (left > 0) {
    ssize_t w = ::send(client->fd, p, left, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // A return of 0 also ends the loop, which could otherwise spin without progress.
    if (w <= 0) return false;
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

void TBrisvalCacheMain::SendAnswer(uint8_t requestId, const std::string& text) {
  // Without a controller the answer is dropped.
  if (!client) return;
  std::vector<uint8_t> frame = EncodeAnswer(requestId, text);
  // A text that does not fit the link's length field is never sent cut or
  // with a wrapped length: the request gets the error document instead.
  if (frame.empty()) frame = EncodeAnswer(requestId, ErrorDocument(online));
  WriteToController(frame);
}

void TBrisvalCacheMain::SendError(uint8_t requestId) {
  SendAnswer(requestId, ErrorDocument(online));
}

// Hands a newly accepted token to the controller in its own frame, without a request number.
// Nothing is sent when no controller is connected.
void TBrisvalCacheMain::SendToken(const std::string& newToken) {
  if (!client) return;
  WriteToController(EncodeToken(newToken));
}

// ------------------------------------------------------------ request protocol

bool TBrisvalCacheMain::GetPasswordSalt(std::string& password, std::string& salt) {
  // Without the keys a request would go out signed with an empty key.
  if (passwordKey.empty() || proofKey.empty()) return false;
  MakePassword(password, salt);
  return true;
}

void TBrisvalCacheMain::MakePassword(std::string& password, std::string& salt) {
  // Once a token is taken, each request advances the counter, so consecutive requests carry salts
  // 1, 2, 3. At 0xFFFFFFFF the counter is held and never wraps to 0.
  if (saltCounter != 0xFFFFFFFFu) ++saltCounter;
  // The counter goes in as signed and comes out as unsigned text, so 0xFFFFFFFF gives
  // "4294967295".
  salt = ServiceProtocol::SaltText(static_cast<int32_t>(saltCounter));
  password = ServiceProtocol::PasswordDigest(mac, passwordKey, token, salt);
}

// Order matters: the proof is checked before the token, and the token is written to the saved file
// before it is used or sent on. Only then is the salt counter restarted.
bool TBrisvalCacheMain::CheckServerProof(const std::string& proof, const std::string& newToken) {
  // Without keys anybody who knows the MAC could compute the "proof".
  if (passwordKey.empty() || proofKey.empty()) return false;
  // The expected proof depends only on the MAC and the two keys, not on the token, so it is the
  // same for every answer.
  if (proof != ServiceProtocol::ExpectedProof(mac, passwordKey, proofKey)) return false;
  if (!ServiceProtocol::IsValidToken(newToken)) {
    std::printf("[BrisvalCache] new token refused: not a valid token\n");
    return false;
  }
  {
    TMAIniFile saved(kSavedIni, false);
    saved.SetSecret(true);  // the token is a credential: owner only
    saved.WriteString("Synchronization", "SonaretToken", newToken.c_str());
  }  // saved and synced here
  token = newToken;
  SendToken(token);
  saltCounter = 0;
  std::printf("[BrisvalCache] new service token taken\n");
  return true;
}

// All four values are checked before anything is written, so a refused redirection changes neither
// the set-up file nor the endpoint. The script is kept, and sessions made after this call are
// built with the new endpoint.
bool TBrisvalCacheMain::StoreNewServer(const std::string& host, const std::string& address,
                                       uint16_t newPort, const std::string& alias) {
  if (!ServiceProtocol::IsValidHost(host) || !ServiceProtocol::IsValidHost(address) ||
      newPort == 0 || !ServiceProtocol::IsValidAlias(alias)) {
    std::printf("[BrisvalCache] service redirection ignored: invalid values\n");
    return false;
  }
  {
    TMAIniFile setup(kSetupIni, false);
    setup.WriteString("Cache", "DNSName", host.c_str());
    setup.WriteString("Cache", "IPAddress", address.c_str());
    setup.WriteInt("Cache", "TCPPort", newPort);
    setup.WriteString("Cache", "Alias", alias.c_str());
  }
  endpoint.dnsName = host;
  endpoint.ipAddress = address;
  endpoint.tcpPort = newPort;
  endpoint.alias = alias;
  std::printf("[BrisvalCache] service moved to %s:%u\n", host.c_str(),
              static_cast<unsigned>(newPort));
  return true;
}

// Unlike start-up, an unusable set-up section keeps the current endpoint and does not fall back to
// the factory one; an empty script keeps the current script.
void TBrisvalCacheMain::ReloadServiceSettings() {
  TMAIniFile setup(kSetupIni, true);
  ServiceEndpoint e = ReadEndpoint(setup, "Cache");
  if (!Usable(e)) return;
  if (e.phpScript.empty()) e.phpScript = endpoint.phpScript;
  endpoint = e;
}

// ---------------------------------------------------- sessions, clock, refresh

std::unique_ptr<TBrisvalCacheSession> TBrisvalCacheMain::MakeSession(uint8_t requestId) {
  // Each session is given this object as its listener. MakeSession does not add the session to
  // sessions, so background sessions stay out of SilenceSession's reach.
  auto s = std::make_unique<TBrisvalCacheSession>(sessionContext, version, product, mac, &manager,
                                                  endpoint);
  s->listener = this;
  s->requestId = requestId;
  return s;
}

// Appends the session so that RunOnce polls it, within the current pass when called during
// polling.
TBrisvalCacheSession* TBrisvalCacheMain::NewSession(uint8_t requestId) {
  sessions.push_back(MakeSession(requestId));
  return sessions.back().get();
}

// Finished sessions are skipped, and only the first unfinished session with the number is
// silenced.
void TBrisvalCacheMain::SilenceSession(uint8_t requestId) {
  for (auto& s : sessions) {
    if (!s->finished && s->requestId == requestId) {
      s->Silence();
      return;
    }
  }
}

void TBrisvalCacheMain::OnClockSet() {
  // While clockSet is 1, StartClockSync sends nothing; NETWORK_UP or RESYNC clears it.
  clockSet = 1;
  // Every clock setting is followed by one cache-control request.
  NewSession(0)->RequestCache();
}

// Returns true without any request when the clock is already set; otherwise it sends a
// date-and-time request under number 0.
bool TBrisvalCacheMain::StartClockSync() {
  if (clockSet) return true;
  return NewSession(0)->RequestDateTime();
}

// Keeps reloadQueue ascending by unsigned value, without duplicates. Inserting 5 into [2, 9] gives
// [2, 5, 9], inserting 9 again changes nothing, and -1 sorts last as 4294967295.
void TBrisvalCacheMain::OnMenuToReload(int menuID) {
  const uint32_t key = static_cast<uint32_t>(menuID);
  auto at = std::find_if(reloadQueue.begin(), reloadQueue.end(),
                         [key](int q) { return static_cast<uint32_t>(q) >= key; });
  if (at != reloadQueue.end() && static_cast<uint32_t>(*at) == key) return;  // already queued
  reloadQueue.insert(at, menuID);
}

// Only one background request runs at a time: each step starts only when all three slots are
// empty. Queued menus go first, one per request, then presets, then favourites. When a request
// cannot start, its slot is emptied and the menu ID or stale flag stays for a later pass.
void TBrisvalCacheMain::ScheduleRefresh() {
  auto idle = [this] { return !backgroundMenu && !backgroundPresets && !backgroundFavourites; };
  if (idle() && !reloadQueue.empty()) {
    backgroundMenu = MakeSession(0);
    if (backgroundMenu->RequestMenu(reloadQueue.front(), true, online))
      reloadQueue.erase(reloadQueue.begin());
    else
      backgroundMenu.reset();
  }
  if (idle() && presetsStale) {
    backgroundPresets = MakeSession(0);
    if (backgroundPresets->RequestPresets(true, online))
      presetsStale = 0;
    else
      backgroundPresets.reset();
  }
  if (idle() && favouritesStale) {
    backgroundFavourites = MakeSession(0);
    if (backgroundFavourites->RequestFavourites(true, online))
      favouritesStale = 0;
    else
      backgroundFavourites.reset();
  }
}
