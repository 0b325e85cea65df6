#include "update/DownloadListener.h"

#include <cerrno>
#include <cstdlib>

#include "framework/net/TMAEntClientHttp.h"

namespace {

// The announced length as a whole number; 0 when it is missing, not a
// number or beyond what a long long holds (no length: refused).
long long ContentLength(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  if (errno != 0) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' ? n : 0;
}

}  // namespace

void DownloadListener::Begin(std::string* target) {
  content = target;
  if (content) content->clear();
  headerPending = 1;
  contentLength = 0;
  ok = 1;
  tooLarge = 0;
  closed = 0;
  received = 0;
  gotData = false;
}

void DownloadListener::OnReceive(TMAEntClient* /*client*/, const char* data, uint16_t len) {
  closed = 0;
  gotData = true;
  if (!ok) return;
  if (headerPending) {
    // The status comes from the status line, not from a "200" found
    // anywhere in the header.
    contentLength = ContentLength(http_.GetHeader("Content-Length", "").GetString());
    if (http_.GetStatus(0) != 200 || contentLength <= 0) {
      ok = 0;
      return;
    }
    if (contentLength > maxLength) {
      ok = 0;
      tooLarge = 1;
      return;
    }
    if (content) content->reserve(static_cast<size_t>(contentLength));
    headerPending = 0;
  }
  if (len == 0) return;
  if (received + len > contentLength) {
    // More than announced: not the file that was described.
    ok = 0;
    return;
  }
  if (content) content->append(data, len);
  received += len;
  if (onBytes) onBytes(len);
}

void DownloadListener::OnClose(TMAEntClient* /*client*/) { closed = 1; }
