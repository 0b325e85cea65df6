#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/net/TMAListenerEntClient.h"

class TMAEntClientHttp;

// DownloadListener: collects the content of one file's reply. The reply is
// taken only when its status line says 200 and it announces a non-zero
// Content-Length of at most maxLength; otherwise ok turns 0 (tooLarge 1 for
// a length above maxLength) and nothing is kept. The buffer is sized once
// for the announced length and never grows beyond it. Every content byte
// taken is reported to onBytes (the download progress).
//
// Threading: the agent's thread, inside the agent's download waits.
class DownloadListener : public TMAListenerEntClient {
 public:
  explicit DownloadListener(TMAEntClientHttp& http) : http_(http) {}

  // Prepares for the next request; bytes go to content (may be null: the
  // sizes pass keeps nothing).
  void Begin(std::string* target);

  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;

  std::string* content = nullptr;
  uint8_t headerPending = 1;
  long long contentLength = 0;
  long long maxLength = 0;  // set before Begin
  uint8_t ok = 1;
  uint8_t tooLarge = 0;
  uint8_t closed = 0;
  long long received = 0;  // content bytes taken
  bool gotData = false;    // any reply byte arrived (header included)
  std::function<void(size_t)> onBytes;

 private:
  TMAEntClientHttp& http_;
};
