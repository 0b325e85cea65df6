#pragma once
// The cache's in-memory store: up to 200 menus (most recently stored first),
// the presets and the favourites documents, and one validity time per
// category. It also applies each service answer: the acceptance test, the
// account part (proof and new token, new endpoint), the content (store,
// remove, set the clock) and the cache-control part (validity times and
// refresh orders). Nothing is written to disk; the store starts empty and
// expired at every start.
//
// Expiry times are kept on the monotonic clock: the wall clock jumps when it
// is set from the service, and a validity is a duration, not a date.
//
// Threading: the cache's loop thread only.

#include <cstdint>
#include <ctime>
#include <string>

#include "cache/ServiceProtocol.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/text/TMAList.h"

class PlatformClock;
class TBrisvalCacheMenu;
class TBrisvalListenerCacheManager;

class TBrisvalCacheManager {
 public:
  static constexpr int kMaxMenus = 200;

  // timeSettingsPath: the ini file with the user's manual clock offset
  // ([UserTime] Offset, IsManual).
  TBrisvalCacheManager(PlatformClock& clock, const std::string& timeSettingsPath);
  ~TBrisvalCacheManager();
  TBrisvalCacheManager(const TBrisvalCacheManager&) = delete;
  TBrisvalCacheManager& operator=(const TBrisvalCacheManager&) = delete;

  bool FindMenu(int id, std::string& text, bool& expired) const;
  bool GetPresets(std::string& text, bool& expired) const;
  bool GetFavourites(std::string& text, bool& expired) const;
  void StoreMenu(int id, const std::string& text);
  void SetPresets(const std::string& text) { presets = text; }
  void SetFavourites(const std::string& text) { favourites = text; }
  bool RemoveMenu(int id);
  int MenuCount() const { return menus.count; }

  // Parses and applies one answer to a request of that kind; true when the
  // answer was accepted (and may go to the controller).
  bool ApplyServiceAnswer(const std::string& text, ServiceProtocol::ServiceRequestKind kind);

  TBrisvalListenerCacheManager* listener = nullptr;

 private:
  bool Expired(int64_t expiryUs) const;
  void SetClock(const struct tm& serviceTime);
  void ApplyAuthentication();
  void ApplyCacheControl(ServiceProtocol::ServiceRequestKind kind, int contentType);

  TMAList menus;  // of TBrisvalCacheMenu*, owned
  std::string presets;
  std::string favourites;
  TBVXMLParser parser;
  int64_t menusExpiryUs;
  int64_t presetsExpiryUs;
  int64_t favouritesExpiryUs;
  PlatformClock& clock;
  std::string timeSettingsPath;
};
