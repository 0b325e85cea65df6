#include "update/DownloadListener.h"

#include "framework/net/TMAEntClientHttp.h"

void DownloadListener::Begin(std::string* target) {
  content = target;
  if (content) content->clear();
  headerPending = 1;
  contentLength = 0;
  ok = 1;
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
    contentLength = http_.GetHeaderInt("Content-Length", 0);
    if (http_.GetStatus(0) != 200 || contentLength <= 0) {
      ok = 0;
      return;
    }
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
