/*
 * Each request method builds a query string and either answers from the store or starts a forked
 * child through SendServiceRequest, keeping one end of a socket pair. PollSession, called on every
 * loop pass, reads the child's body in chunks until end of output, then EndSession hands it to the
 * store. When the store rejects it or it is too large, a non-silent session falls back to the
 * stored copy or to an error answer. StoredCopyCheck lets the stored copy stand in once the
 * deadline set at construction passes, and then silences the session so the later answer only
 * refreshes the store. The finished flag tells the caller the session is done.
 */
#include "cache/TBrisvalCacheSession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "cache/TBrisvalCacheFetcher.h"
#include "cache/TBrisvalCacheManager.h"
#include "cache/TBrisvalCacheSignals.h"
#include "cache/TBrisvalListenerCacheSession.h"
#include "framework/links/CacheLink.h"
#include "platform/PlatformClock.h"

using ServiceProtocol::ServiceRequestKind;

namespace {

std::string Decimal(int v) { return std::to_string(v); }

// Writes all n bytes, going on after signals and short writes; never raises
// SIGPIPE when the reader has gone.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    // A zero return also fails, so a closed reader cannot make the loop spin.
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

TBrisvalCacheSession::TBrisvalCacheSession(const Context& context, const std::string& version,
                                           const std::string& product, const std::string& mac,
                                           TBrisvalCacheManager* store,
                                           const ServiceEndpoint& endpoint)
    : context(context),
      store(store),
      endpoint(endpoint),
      deadlineUs(context.clock->MonotonicUs() + kStoredCopyDelayUs),
      version(version),
      mac(mac),
      product(product) {}

TBrisvalCacheSession::~TBrisvalCacheSession() {
  // The socket is still open only when the session ends before EndSession ran.
  if (socket >= 0) ::close(socket);
}

bool TBrisvalCacheSession::Start(ServiceRequestKind k, const std::string& query) {
  kind = k;
  if (SendServiceRequest(query)) return true;
  // Marking the session finished lets the caller drop it; nothing goes to the listener.
  finished = 1;
  return false;
}

bool TBrisvalCacheSession::RequestWithStoredCopy(const std::string& query, bool found,
                                                 const std::string& text, bool expired,
                                                 bool online) {
  // The copy is kept even when a request goes out, so it can stand in for a late or unusable
  // answer.
  if (found) {
    hasStoredCopy = 1;
    storedCopy = text;
  }
  // Example: online and found but not expired sends nothing and delivers the copy at once; online
  // and expired sends the request, and the copy waits for the deadline.
  if (online && (!found || expired) && SendServiceRequest(query)) return true;
  // Nothing went out (offline, still valid, or the start failed): the stored
  // copy, valid or not, is the answer; without one the caller sends the
  // error answer.
  finished = 1;
  // False only when there is no copy, which is the caller's sign to send the error answer.
  return DeliverCachedCopy();
}

bool TBrisvalCacheSession::RequestMenu(int menuID, bool silentRequest, bool online) {
  kind = ServiceRequestKind::Menu;
  const std::string query = "Menu&WMenuID=" + Decimal(menuID);
  // A silent request skips the store and always goes to the service.
  if (silentRequest) {
    silent = 1;
    return Start(kind, query);
  }
  std::string text;
  bool expired = false;
  bool found = store->FindMenu(menuID, text, expired);
  if (menuID == 0 && found) {
    // The root menu is always answered at once; a stale one is refreshed
    // behind the controller's back.
    hasStoredCopy = 1;
    storedCopy = text;
    DeliverCachedCopy();
    silent = 1;
    // Clearing the copy keeps any later DeliverCachedCopy from sending the root menu a second
    // time.
    hasStoredCopy = 0;
    storedCopy.clear();
    // True even when the refresh fails to start, because the controller already has its answer.
    if (!(online && expired) || !SendServiceRequest(query)) finished = 1;
    return true;
  }
  return RequestWithStoredCopy(query, found, text, expired, online);
}

bool TBrisvalCacheSession::RequestPresets(bool silentRequest, bool online) {
  kind = ServiceRequestKind::Presets;
  if (silentRequest) {
    silent = 1;
    return Start(kind, "Presets");
  }
  std::string text;
  bool expired = false;
  bool found = store->GetPresets(text, expired);
  return RequestWithStoredCopy("Presets", found, text, expired, online);
}

bool TBrisvalCacheSession::RequestFavourites(bool silentRequest, bool online) {
  kind = ServiceRequestKind::Favourites;
  if (silentRequest) {
    silent = 1;
    return Start(kind, "Favourites");
  }
  std::string text;
  bool expired = false;
  bool found = store->GetFavourites(text, expired);
  return RequestWithStoredCopy("Favourites", found, text, expired, online);
}

bool TBrisvalCacheSession::RequestSetPreset(int button, int menuID) {
  return Start(ServiceRequestKind::SetPreset,
               "SetPreset&WButton=" + Decimal(button) + "&WMenuID=" + Decimal(menuID));
}

bool TBrisvalCacheSession::RequestAddFavourite(int menuID, const std::string& metaData,
                                               int listenStartTime, const std::string& extraData) {
  // The free-text fields are URL-encoded; the numbers are not.
  std::string q = "AddFavourite&WMenuID=" + Decimal(menuID) +
                  "&WMetaData=" + ServiceProtocol::UrlEncode(metaData) +
                  "&WListenStartTime=" + Decimal(listenStartTime);
  // WExtraData is left out of the query when empty.
  if (!extraData.empty()) q += "&WExtraData=" + ServiceProtocol::UrlEncode(extraData);
  return Start(ServiceRequestKind::AddFavourite, q);
}

bool TBrisvalCacheSession::RequestBuyFavourite(int favouriteID) {
  return Start(ServiceRequestKind::BuyFavourite,
               "BuyFavourite&WFavouriteID=" + Decimal(favouriteID));
}

bool TBrisvalCacheSession::RequestTransaction(int transactionID, int menuID,
                                              const std::string& extraData) {
  std::string q =
      "Transaction&WTransactionID=" + Decimal(transactionID) + "&WMenuID=" + Decimal(menuID);
  if (!extraData.empty()) q += "&WExtraData=" + ServiceProtocol::UrlEncode(extraData);
  return Start(ServiceRequestKind::Transaction, q);
}

bool TBrisvalCacheSession::RequestDelFavourite(int favouriteID) {
  return Start(ServiceRequestKind::DelFavourite,
               "DelFavourite&WFavouriteID=" + Decimal(favouriteID));
}

bool TBrisvalCacheSession::RequestDelAllFavourites() {
  return Start(ServiceRequestKind::DelAllFavourites, "DelAllFavourites");
}

bool TBrisvalCacheSession::RequestCache() {
  // Cache and date-time requests are always silent: their answers change only the store and the
  // clock.
  silent = 1;
  return Start(ServiceRequestKind::Cache, "Cache");
}

bool TBrisvalCacheSession::RequestDateTime() {
  silent = 1;
  return Start(ServiceRequestKind::DateTime, "DateTime");
}

bool TBrisvalCacheSession::RequestInfos() { return Start(ServiceRequestKind::Infos, "Infos"); }

bool TBrisvalCacheSession::RequestLocalizations() {
  return Start(ServiceRequestKind::Localization, "Localization");
}

bool TBrisvalCacheSession::RequestSetLocalization(int menuID) {
  // It shares the Localization kind with the list request, so the same answer content is accepted.
  return Start(ServiceRequestKind::Localization, "SetLocalization&WMenuID=" + Decimal(menuID));
}

bool TBrisvalCacheSession::SendServiceRequest(const std::string& query) {
  // Fails before any socket exists, so nothing needs closing.
  if (!listener || !context.fetcher) return false;
  ServiceProtocol::DeviceHeaders h;
  // Refused before anything is taken from the lists below.
  if (!listener->GetPasswordSalt(h.password, h.salt)) return false;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  if (pair[0] >= FD_SETSIZE) {
    // The loop's read set cannot hold it: a request it cannot watch fails.
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }

  h.product = product;
  h.version = version;
  listener->GetLocation(this, h.location);
  h.time = ServiceProtocol::TimeHeaderValue(ServiceProtocol::LocalUtcOffset(context.clock->Time()));
  h.mac = mac;
  listener->GetMenuIDs(h.menuIDs);
  listener->GetAssets(h.assets);
  const std::string path =
      ServiceProtocol::BuildRequestPath(endpoint.alias, endpoint.phpScript, query);
  const std::string headers = ServiceProtocol::BuildHeaderLines(h);

  // The path and headers are built before the fork, so the child only fetches and writes.
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  if (pid == 0) {
    ::close(pair[0]);
    // RunChild ends the child with _exit and never returns here.
    RunChild(pair[1], path, headers);
  }
  ::close(pair[1]);
  // The parent must close the child's end, or the read would never see end of output when the
  // child exits.
  socket = pair[0];
  child = pid;
  listener->OnSessionFdOpened(this, socket);
  return true;
}

void TBrisvalCacheSession::RunChild(int childEnd, const std::string& path,
                                    const std::string& headers) {
  // The child must not count or reap the helpers it starts itself, nor hold
  // the parent's connections open.
  TBrisvalCacheSignals::RestoreDefaults();
  if (context.masterSet) {
    for (int fd = 0; fd < FD_SETSIZE; ++fd)
      if (fd != childEnd && FD_ISSET(fd, context.masterSet)) ::close(fd);
  }
  std::string body;
  // A failed fetch or an empty body writes nothing; the parent then reads an empty answer, which
  // the store rejects.
  if (context.fetcher->Fetch(endpoint, path, headers, body) && !body.empty()) {
    // One byte past the largest usable answer is enough to show the parent
    // that the answer was too large.
    size_t n =
        body.size() > CacheLink::kMaxAnswerText ? CacheLink::kMaxAnswerText + 1 : body.size();
    WriteAll(childEnd, body.data(), n);
  }
  ::close(childEnd);
  // No destructors, no atexit handlers, no buffered output of the parent.
  ::_exit(0);
}

bool TBrisvalCacheSession::PollSession(const fd_set* ready) {
  if (socket < 0) return false;
  // The deadline is still checked while the child is quiet, so the stored copy stands in on time.
  if (!FD_ISSET(socket, ready)) {
    StoredCopyCheck();
    return false;
  }
  // The buffer is allocated on the first read and freed in EndSession.
  if (readBuffer.empty()) readBuffer.resize(kReadChunk);
  ssize_t n = ::read(socket, readBuffer.data(), readBuffer.size());
  // Any other read error falls through to the end-of-output handling below.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;  // try again next pass
  if (n > 0) {
    context.signals->TakeChild();
    answer.append(readBuffer.data(), static_cast<size_t>(n));
    if (answer.size() > CacheLink::kMaxAnswerText) {
      // Too large for one frame: unusable, like an answer that does not parse.
      overflow = true;
      EndSession();
      return true;
    }
    StoredCopyCheck();
    return true;
  }
  // End of the child's output; a child whose ending has been signalled but
  // not yet counted down is given one more pass.
  if (context.signals->TakeChild()) return true;
  EndSession();
  return true;
}

void TBrisvalCacheSession::EndSession() {
  // The listener hears of the descriptor before it is closed, while its number still refers to
  // this session.
  if (listener) listener->OnSessionFdClosed(this, socket);
  ::close(socket);
  socket = -1;
  readBuffer.clear();
  readBuffer.shrink_to_fit();
  // An overflowed answer is discarded, never applied to the store.
  if (overflow) answer.clear();
  if (!overflow && ApplyAnswer()) {
    finished = 1;
    return;
  }
  // Fallback order: the stored copy first, otherwise the error answer; a silent session reports
  // nothing.
  if (!silent && !DeliverCachedCopy()) ReportError();
  finished = 1;
}

void TBrisvalCacheSession::StoredCopyCheck() {
  if (silent || !hasStoredCopy) return;
  // The copy stands in only once the deadline has strictly passed.
  if (context.clock->MonotonicUs() <= deadlineUs) return;
  DeliverCachedCopy();
  // Once the copy has stood in, being silent keeps EndSession from sending the service answer or
  // an error afterwards.
  silent = 1;
}

bool TBrisvalCacheSession::DeliverCachedCopy() {
  if (!hasStoredCopy || !listener) return false;
  listener->OnSessionAnswer(requestId, storedCopy);
  return true;
}

void TBrisvalCacheSession::ReportError() {
  if (listener) listener->OnSessionError(requestId);
}

bool TBrisvalCacheSession::ApplyAnswer() {
  // The store is updated whether or not the session is silent.
  bool accepted = store->ApplyServiceAnswer(answer, kind);
  // An accepted answer to a silent session counts as done without going to the listener.
  if (accepted && silent) return true;
  if (accepted && listener) {
    listener->OnSessionAnswer(requestId, answer);
    return true;
  }
  return false;
}
