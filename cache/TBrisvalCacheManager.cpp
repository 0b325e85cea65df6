/*
 * Keeps menus in a list ordered by most recent store and trimmed from the tail, and keeps presets
 * and favourites as whole answer strings. Each lookup returns the text together with whether its
 * category's monotonic deadline has passed. ApplyServiceAnswer is the single entry for service
 * answers: it parses once into the shared parser, then runs the account step, the content step and
 * the cache-control step in that order, all reading that same parser state. Cache-control runs
 * last, so validity times and reload orders take effect after the content has been stored or
 * removed.
 */
#include "cache/TBrisvalCacheManager.h"

#include <cstdio>

#include "cache/TBrisvalCacheMenu.h"
#include "cache/TBrisvalListenerCacheManager.h"
#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLCacheParser.h"
#include "framework/service/TBVXMLDateTimeParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "platform/PlatformClock.h"

using ServiceProtocol::ServiceRequestKind;

TBrisvalCacheManager::TBrisvalCacheManager(PlatformClock& clock,
                                           const std::string& timeSettingsPath)
    : clock(clock), timeSettingsPath(timeSettingsPath) {
  // Anything stored before the first cache-control part counts as expired.
  menusExpiryUs = presetsExpiryUs = favouritesExpiryUs = clock.MonotonicUs() - 1;
}

TBrisvalCacheManager::~TBrisvalCacheManager() {
  // The list holds raw pointers it owns, so each entry is deleted before it is unlinked.
  while (menus.count > 0) {
    delete static_cast<TBrisvalCacheMenu*>(menus.Get(0));
    menus.RemoveAt(0);
  }
}

bool TBrisvalCacheManager::Expired(int64_t expiryUs) const {
  // A deadline equal to the current time is still valid; it expires one microsecond later.
  return expiryUs < clock.MonotonicUs();
}

// The expired flag belongs to the whole menu category, not to the entry: a menu stored a moment
// ago still reports expired if the menus deadline has passed. The outputs are left untouched when
// nothing matches.
bool TBrisvalCacheManager::FindMenu(int id, std::string& text, bool& expired) const {
  for (int i = 0; i < menus.count; ++i) {
    auto* m = static_cast<TBrisvalCacheMenu*>(menus.Get(i));
    if (m->menuID == id) {
      text = m->text;
      expired = Expired(menusExpiryUs);
      return true;
    }
  }
  return false;
}

bool TBrisvalCacheManager::GetPresets(std::string& text, bool& expired) const {
  // An empty string means absent, so an empty presets answer is never returned as a stored copy.
  if (presets.empty()) return false;
  text = presets;
  expired = Expired(presetsExpiryUs);
  return true;
}

bool TBrisvalCacheManager::GetFavourites(std::string& text, bool& expired) const {
  if (favourites.empty()) return false;
  text = favourites;
  expired = Expired(favouritesExpiryUs);
  return true;
}

// A match is moved to the front, so ids stay unique and the front is always the latest store. A
// new id goes in front, and the tail is deleted while the count exceeds kMaxMenus: with 200
// stored, a 201st id evicts the entry at index 200. Storing does not touch menusExpiryUs, which
// only the cache-control step sets.
void TBrisvalCacheManager::StoreMenu(int id, const std::string& text) {
  for (int i = 0; i < menus.count; ++i) {
    auto* m = static_cast<TBrisvalCacheMenu*>(menus.Get(i));
    if (m->menuID == id) {
      m->text = text;
      menus.RemoveAt(i);
      menus.AddFirst(m);
      return;
    }
  }
  menus.AddFirst(new TBrisvalCacheMenu(id, text));
  while (menus.count > kMaxMenus) {
    int last = menus.count - 1;
    delete static_cast<TBrisvalCacheMenu*>(menus.Get(last));
    menus.RemoveAt(last);
  }
}

// Only the first match is removed, which is enough because StoreMenu never lets an id appear
// twice.
bool TBrisvalCacheManager::RemoveMenu(int id) {
  for (int i = 0; i < menus.count; ++i) {
    auto* m = static_cast<TBrisvalCacheMenu*>(menus.Get(i));
    if (m->menuID == id) {
      menus.RemoveAt(i);
      delete m;
      return true;
    }
  }
  return false;
}

bool TBrisvalCacheManager::ApplyServiceAnswer(const std::string& text, ServiceRequestKind kind) {
  TMAString doc;
  doc.SetData(text.data(), static_cast<int>(text.size()));
  // A parse failure rejects the answer before any state changes.
  if (!parser.Parse(doc)) return false;

  const int contentType = parser.GetContentType();
  // An account part that reports anything but code 1 (no Error counts as 0)
  // goes to the controller whatever the content; otherwise the content must
  // fit the request.
  const bool accountAnswer = parser.authentication && parser.authentication->errorCode != 1;
  // An answer whose content type AcceptsContent does not allow for this request kind is dropped
  // before any step runs, unless it carries such an account part.
  if (!accountAnswer && !ServiceProtocol::AcceptsContent(kind, contentType)) return false;

  // The account step runs before the content, so a new token or server is taken even for content
  // that is never stored.
  ApplyAuthentication();

  switch (contentType) {
    case ServiceProtocol::kContentMenuNode:
      // The whole answer text is stored under the id; a non-cachable answer also removes any older
      // copy, so a stale one is never served for it.
      if (TBVXMLMenuNodeParser* p = parser.GetMenuNodeParser()) {
        if (p->isCachable)
          StoreMenu(p->menuID, text);
        else
          RemoveMenu(p->menuID);
      }
      break;
    case ServiceProtocol::kContentMenuAsset:
      if (TBVXMLMenuAssetParser* p = parser.GetMenuAssetParser()) {
        if (p->isCachable)
          StoreMenu(p->menuID, text);
        else
          RemoveMenu(p->menuID);
      }
      break;
    case ServiceProtocol::kContentPresets: SetPresets(text); break;
    case ServiceProtocol::kContentFavourites: SetFavourites(text); break;
    case ServiceProtocol::kContentDateTime:
      if (TBVXMLDateTimeParser* p = parser.GetDateTimeParser()) SetClock(p->time);
      break;
    case ServiceProtocol::kContentTransaction:
      // A transaction answer drops the menu it names, so the next request for that menu goes to
      // the service.
      if (TBVXMLTransactionParser* p = parser.GetTransactionParser()) RemoveMenu(p->menuID);
      break;
    default: break;  // information texts, localisation lists, account only: not stored
  }

  // This also runs for account-only and unstored content, since any answer may carry a cache part.
  ApplyCacheControl(kind, contentType);
  return true;
}

void TBrisvalCacheManager::ApplyAuthentication() {
  TBVXMLAuthenticationParser* auth = parser.authentication;
  if (!auth || !listener) return;
  bool proofHeld = true;
  // proofHeld starts true, so a redirection without a synchronization part is passed on.
  if (auth->hasSynchronization)
    proofHeld =
        listener->OnAuthentication(auth->defaultPassword.GetString(), auth->newToken.GetString());
  // A redirection that arrives with a proof is only believed when the proof
  // holds; one that carries no proof is still checked by the listener.
  if (auth->hasNewSvcAddress && proofHeld)
    listener->OnNewServer(auth->svcHost.GetString(), auth->svcIPAddress.GetString(), auth->svcPort,
                          auth->svcAddress.GetString());
}

void TBrisvalCacheManager::ApplyCacheControl(ServiceRequestKind kind, int contentType) {
  TBVXMLCacheParser* cache = parser.cache;
  const int64_t now = clock.MonotonicUs();
  // With no cache part the validity times stay as they were, except after a date-time answer.
  if (!cache) {
    // A new date and time without validity times: everything counts as
    // expired, so the next look at the store asks the service again.
    if (contentType == ServiceProtocol::kContentDateTime)
      menusExpiryUs = presetsExpiryUs = favouritesExpiryUs = now;
    return;
  }
  // Seconds are widened before multiplying, so a validity of 3600 gives now + 3600000000 µs
  // without int overflow; a validity of 0 makes the category expire one microsecond later.
  menusExpiryUs = now + int64_t{cache->validityMenus} * 1000000;
  presetsExpiryUs = now + int64_t{cache->validityPresets} * 1000000;
  favouritesExpiryUs = now + int64_t{cache->validityFavourites} * 1000000;
  // Validity times are kept even without a listener; only the refresh orders need one.
  if (!listener) return;
  if (cache->mustUpdateMenus) {
    // Walk every child: a node that is not a MenuID fails its read but does
    // not end the list.
    for (int i = 0; i < cache->menuCount; ++i) {
      int id = 0;
      // The first child is read with FirstMenuToUpdate and every later one with NextMenuToUpdate,
      // menuCount reads in all.
      bool ok = i == 0 ? cache->FirstMenuToUpdate(&id) : cache->NextMenuToUpdate(&id);
      if (!ok) continue;
      std::string unused;
      bool expired = false;
      // A Cache request reports every listed id; any other kind reports only ids held in the
      // store.
      if (kind == ServiceRequestKind::Cache || FindMenu(id, unused, expired))
        listener->OnMenuToReload(id);
    }
  }
  if (cache->mustUpdatePresets) listener->OnPresetsMustUpdate();
  if (cache->mustUpdateFavourites) listener->OnFavouritesMustUpdate();
}

void TBrisvalCacheManager::SetClock(const struct tm& serviceTime) {
  // Starting from the current UTC time fills the fields the service does not give before its own
  // fields overwrite the rest.
  time_t now = clock.Time();
  struct tm t {};
  gmtime_r(&now, &t);
  t.tm_sec = serviceTime.tm_sec;
  t.tm_min = serviceTime.tm_min;
  t.tm_hour = serviceTime.tm_hour;
  t.tm_mday = serviceTime.tm_mday;
  t.tm_mon = serviceTime.tm_mon;
  t.tm_year = serviceTime.tm_year;
  // timegm may normalise t in place, so the given fields are copied first.
  const struct tm asGiven = t;
  time_t utc = timegm(&t);
  // timegm quietly turns 31/02 into March: a date that does not come back
  // unchanged was not a real one.
  struct tm back {};
  // Example: 31 February comes back as 3 March, month and day differ, and the time is ignored.
  bool valid = utc != static_cast<time_t>(-1) && gmtime_r(&utc, &back) != nullptr &&
               back.tm_year == asGiven.tm_year && back.tm_mon == asGiven.tm_mon &&
               back.tm_mday == asGiven.tm_mday && back.tm_hour == asGiven.tm_hour &&
               back.tm_min == asGiven.tm_min && back.tm_sec == asGiven.tm_sec;
  if (!valid || !ServiceProtocol::IsPlausibleServiceTime(utc)) {
    std::printf("[BrisvalCache] service date and time ignored: not plausible\n");
    return;
  }
  TMAIniFile timeSettings(timeSettingsPath.c_str(), true);
  // When IsManual is non-zero, the stored offset is added as it is to the service's UTC seconds.
  if (SavedNumbers::kTimeIsManual.Read(timeSettings) != 0)
    utc += SavedNumbers::kTimeOffset.Read(timeSettings);
  if (!clock.SetTime(utc)) {
    std::printf("[BrisvalCache] setting the clock failed\n");
    return;
  }
  // The listener is told only after the clock was actually set.
  if (listener) listener->OnClockSet();
}
