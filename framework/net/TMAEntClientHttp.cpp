#include "framework/net/TMAEntClientHttp.h"

#include <strings.h>
#include <sys/select.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/net/TMAListenerEntClient.h"
#include "framework/text/TextNumber.h"

namespace {

constexpr char kEndOfHeader[] = "\r\n\r\n";

// A blank, CR, LF or control byte (NUL included) in the request line or the
// Host field would end the field and let the rest be read as more lines.
bool SafeRequestText(const TMAString& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.GetString());
  for (int i = 0; i < text.GetLength(); ++i)
    if (p[i] <= 0x20 || p[i] == 0x7f) return false;
  return true;
}

std::string Decimal(long long v) { return std::to_string(v); }

}  // namespace

TMAEntClientHttp::TMAEntClientHttp() : headerDone(0), keepContent(1) {}

TMAEntClientHttp::~TMAEntClientHttp() = default;

bool TMAEntClientHttp::Request(const TMAString& address, uint16_t port, const TMAString& request) {
  headerDone = 0;
  header = "";
  content = "";
  contentBytes_ = 0;
  expected_ = -1;
  contentScanFrom_ = 0;
  if (static_cast<size_t>(request.GetLength()) > kMaxWrite) return false;
  if (!Connect(address, port)) return false;
  if (Write(request.GetString(), static_cast<size_t>(request.GetLength()))) return true;
  // A request cut short leaves nothing to wait for on this connection.
  Close();
  return false;
}

bool TMAEntClientHttp::Get(const TMAString& host, const TMAString& address, uint16_t port,
                           const TMAString& path, const TMAString& extraHeaders) {
  if (!SafeRequestText(host) || !SafeRequestText(path)) {
    headerDone = 0;
    header = "";
    content = "";
    return false;
  }
  std::string r = "GET ";
  r += path.GetString();
  r += " HTTP/1.0\r\nHost: ";
  r += host.GetString();
  r += ":" + Decimal(port) + "\r\n";
  r += extraHeaders.GetString();
  r += "\r\n";
  return Request(address, port, TMAString(r.c_str()));
}

bool TMAEntClientHttp::Post(const TMAString& host, const TMAString& address, uint16_t port,
                            const TMAString& path, const TMAString& body,
                            const TMAString& extraHeaders) {
  if (!SafeRequestText(host) || !SafeRequestText(path)) {
    headerDone = 0;
    header = "";
    content = "";
    return false;
  }
  std::string r = "POST ";
  r += path.GetString();
  r += " HTTP/1.0\r\nHost: ";
  r += host.GetString();
  r += ":" + Decimal(port) + "\r\n";
  r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
  r += Decimal(body.GetLength()) + "\r\n";
  r += extraHeaders.GetString();
  r += "\r\n";
  TMAString request(r.c_str());
  request.AppendData(body.GetString(), body.GetLength());
  return Request(address, port, request);
}

bool TMAEntClientHttp::GetSync(const TMAString& host, const TMAString& address, uint16_t port,
                               const TMAString& path, const TMAString& extraHeaders) {
  if (!Get(host, address, port, path, extraHeaders)) return false;
  return WaitForAnswer(kGetSyncSeconds);
}

bool TMAEntClientHttp::PostSync(const TMAString& host, const TMAString& address, uint16_t port,
                                const TMAString& path, uint16_t seconds, const TMAString& body,
                                const TMAString& extraHeaders) {
  if (!Post(host, address, port, path, body, extraHeaders)) return false;
  return WaitForAnswer(seconds);
}

bool TMAEntClientHttp::WaitForAnswer(int seconds) {
  // Linux's select leaves in the time-out what is left of it, also when a
  // signal interrupts it, so the one time-out bounds the whole wait without
  // reading a clock: setting the date never cuts or stretches it.
  timeval left{static_cast<time_t>(seconds), 0};
  while (connected) {
    fd_set set;
    FD_ZERO(&set);
    AddToSet(set);
    const int n = select(fd + 1, &set, nullptr, nullptr, &left);
    if (n == 0) return false;  // time is up
    // A failed select (a signal) leaves the set undefined: read nothing.
    if (n < 0) {
      if (errno != EINTR || (left.tv_sec == 0 && left.tv_usec == 0)) return false;
      continue;
    }
    OnReadable(set);
  }
  // The server closed: complete only when the header ended and every
  // announced content byte arrived.
  if (!headerDone) return false;
  return expected_ < 0 || contentBytes_ >= expected_;
}

void TMAEntClientHttp::OnData(const char* data, uint16_t len) {
  if (headerDone) {
    if (keepContent) content.AppendData(data, len);
    contentBytes_ += len;
    if (listener) listener->OnReceive(this, data, len);
    CheckEnd();
    return;
  }
  // Search only where the new bytes can complete the empty line.
  const int searchFrom = header.GetLength() > 3 ? header.GetLength() - 3 : 0;
  header.AppendData(data, len);
  const char* h = header.GetString();
  const void* end =
      memmem(h + searchFrom, static_cast<size_t>(header.GetLength() - searchFrom), kEndOfHeader, 4);
  if (!end) return;
  const int headerLen = static_cast<int>(static_cast<const char*>(end) - h) + 4;
  const int rest = header.GetLength() - headerLen;
  TMAString first;
  first.SetData(h + headerLen, rest);
  header.SetData(h, headerLen);
  headerDone = 1;
  expected_ = ExpectedContentLength();
  contentBytes_ = rest;
  if (keepContent) content.SetData(first.GetString(), rest);
  if (listener) listener->OnReceive(this, first.GetString(), static_cast<uint16_t>(rest));
  CheckEnd();
}

void TMAEntClientHttp::CheckEnd() {
  if (!connected || !headerDone) return;
  if (expected_ >= 0) {
    if (contentBytes_ >= expected_) Close();
    return;
  }
  // No length announced: an empty line in the content ends the answer.
  // The search sees the content up to its first NUL byte.
  const char* c = content.GetString();
  const size_t textLen = strnlen(c, static_cast<size_t>(content.GetLength()));
  size_t from = static_cast<size_t>(contentScanFrom_);
  if (from > textLen) from = textLen;
  if (memmem(c + from, textLen - from, kEndOfHeader, 4)) {
    Close();
    return;
  }
  contentScanFrom_ = textLen > 3 ? static_cast<int>(textLen - 3) : 0;
  if (textLen < static_cast<size_t>(content.GetLength()))
    contentScanFrom_ = static_cast<int>(textLen);  // past a NUL nothing more is searched
}

long long TMAEntClientHttp::ExpectedContentLength() const {
  const int status = GetStatus(0);
  if ((status >= 100 && status < 200) || status == 204 || status == 304) return 0;
  const TMAString v = GetHeader("Content-Length", "");
  const char* p = v.GetString();
  if (*p < '0' || *p > '9') return -1;
  errno = 0;
  char* endp = nullptr;
  const long long n = std::strtoll(p, &endp, 10);
  if (errno != 0 || n < 0) return -1;
  while (*endp == ' ' || *endp == '\t') ++endp;
  return *endp == '\0' ? n : -1;
}

int TMAEntClientHttp::GetStatus(int def) const {
  if (header.GetLength() == 0) return def;
  const char* h = header.GetString();
  const char* blank = std::strchr(h, ' ');
  if (!blank || strnlen(blank + 1, 3) < 3) return def;
  char digits[4] = {blank[1], blank[2], blank[3], '\0'};
  return std::atoi(digits);
}

TMAString TMAEntClientHttp::GetHeader(const TMAString& name, const TMAString& def) const {
  const char* h = header.GetString();
  const size_t n = static_cast<size_t>(name.GetLength());
  if (n == 0) return def;
  // Fields begin after the status line, each at the start of a line.
  const char* line = std::strstr(h, "\r\n");
  while (line) {
    line += 2;
    if (strncasecmp(line, name.GetString(), n) == 0 && line[n] == ':') {
      const char* v = line + n + 1;
      while (*v == ' ' || *v == '\t') ++v;
      const char* eol = std::strstr(v, "\r\n");
      if (!eol) return def;
      TMAString value;
      value.SetData(v, static_cast<int>(eol - v));
      return value;
    }
    line = std::strstr(line, "\r\n");
  }
  return def;
}

int TMAEntClientHttp::GetHeaderInt(const TMAString& name, int def) const {
  TMAString defText;
  defText.SetInt(def);
  const TMAString value = GetHeader(name, defText);
  const std::string_view text(value.GetString(), static_cast<size_t>(value.GetLength()));
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  const bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  int64_t number = 0;
  if (!ReadDecimal(text, pos, number)) {
    // No digit: no number. Too many digits: far past the int range.
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return 0;
    return negative ? INT_MIN : INT_MAX;
  }
  if (negative) return number > -int64_t{INT_MIN} ? INT_MIN : static_cast<int>(-number);
  return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}
