#pragma once
// What the store asks of the cache's main object while it applies a service
// answer: refresh orders, the clock having been set, the service's proof with
// a new token, and a new service endpoint.
//
// Threading: called on the cache's loop thread only.

#include <cstdint>
#include <string>

class TBrisvalListenerCacheManager {
 public:
  virtual void OnMenuToReload(int menuID) = 0;
  virtual void OnPresetsMustUpdate() = 0;
  virtual void OnFavouritesMustUpdate() = 0;
  virtual void OnClockSet() = 0;
  // The service's proof and the token it offers; true when the proof holds
  // and the token was taken.
  virtual bool OnAuthentication(const std::string& proof, const std::string& newToken) = 0;
  // A new service endpoint; true when it was valid and taken.
  virtual bool OnNewServer(const std::string& host, const std::string& address, uint16_t port,
                           const std::string& alias) = 0;

 protected:
  ~TBrisvalListenerCacheManager() = default;
};
