#pragma once
// What a request session needs of the cache's main object: its descriptor in
// the loop's read set, delivering answers and errors to the controller, and
// the values of the device headers that live in the main object (language,
// menu ids and statistics waiting to be reported, password and salt).
//
// Threading: called on the cache's loop thread only (never in a child).

#include <cstdint>
#include <string>

class TBrisvalCacheSession;

class TBrisvalListenerCacheSession {
 public:
  virtual void OnSessionFdOpened(TBrisvalCacheSession* session, int fd) = 0;
  virtual void OnSessionFdClosed(TBrisvalCacheSession* session, int fd) = 0;
  // One answer text for the controller under request id.
  virtual void OnSessionAnswer(uint8_t requestId, const std::string& text) = 0;
  // The error document for the controller under request id.
  virtual void OnSessionError(uint8_t requestId) = 0;
  virtual void GetLocation(TBrisvalCacheSession* session, std::string& location) = 0;
  // Each hands out its list and empties it.
  virtual void GetMenuIDs(std::string& menuIDs) = 0;
  virtual void GetAssets(std::string& assets) = 0;
  // Steps the salt counter and gives this request's password and salt;
  // false, nothing given, when requests cannot be signed (no service keys):
  // the request is then refused.
  virtual bool GetPasswordSalt(std::string& password, std::string& salt) = 0;

 protected:
  ~TBrisvalListenerCacheSession() = default;
};
