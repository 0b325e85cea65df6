/*
 * Performs a UPnP SOAP action as one HTTP/1.0 POST over a raw non-blocking socket. Send checks the
 * URL and wraps the action document in a SOAP envelope. Exchange then connects, writes and reads
 * under one deadline that every step shares, and Send checks the answer's size and nesting before
 * ixml parses it. WaitFor and Left turn that deadline into poll time-outs, and Socket closes the
 * descriptor on every return path.
 */
#include "upnp/SoapActionClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <upnp.h>
#include <upnpconfig.h>

#include "framework/net/TMAUrl.h"
#include "upnp/DocumentHelpers.h"
#include "upnp/XmlText.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left before the deadline (0 when it has passed).
int Left(Clock::time_point deadline) {
  // Example: a deadline 250 ms ahead gives 250; one already passed gives 0, which callers treat as
  // expired.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is recomputed on each pass, so an EINTR retry never waits past the deadline.
    const int left = Left(deadline);
    if (left == 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

class Socket {
 public:
  Socket() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket() {
    if (fd >= 0) close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd;
};

// The answer's status code and body, or nullopt when the exchange failed
// (connection, time, size).
struct Answer {
  int status = 0;
  std::string body;
};

std::optional<Answer> Exchange(const sockaddr_in& to, const std::string& request,
                               const SoapActionClient::Limits& limits) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
  Socket s;
  if (s.fd < 0) return std::nullopt;
  if (connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // A non-blocking connect normally reports EINPROGRESS; writability then marks its end, and
    // SO_ERROR tells whether it succeeded.
    if (errno != EINPROGRESS || !WaitFor(s.fd, POLLOUT, deadline)) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return std::nullopt;
  }
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL turns a peer's closed connection into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = send(s.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return std::nullopt;
    } else if (!WaitFor(s.fd, POLLOUT, deadline)) {
      return std::nullopt;
    }
  }
  // Headers, then the body up to its Content-Length or the end of the
  // connection (HTTP/1.0: never chunked).
  const size_t cap = limits.maxAnswerBytes + 16384;
  std::string data;
  size_t headerEnd = std::string::npos, bodyStart = 0;
  std::optional<size_t> length;
  char buffer[16384];
  for (;;) {
    // Stops as soon as the whole declared body is in; without a Content-Length, only the server's
    // close (n == 0) ends the loop.
    if (headerEnd != std::string::npos && length && data.size() - bodyStart >= *length) break;
    const ssize_t n = recv(s.fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN || !WaitFor(s.fd, POLLIN, deadline)) return std::nullopt;
      continue;
    }
    data.append(buffer, static_cast<size_t>(n));
    // cap leaves 16384 bytes beyond maxAnswerBytes for the headers, so an oversized answer is
    // dropped while it is still arriving.
    if (data.size() > cap) return std::nullopt;
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      size_t separator = 4;
      if (headerEnd == std::string::npos) {
        // A bare LF separator is accepted too, with a separator length of 2 instead of 4.
        headerEnd = data.find("\n\n");
        separator = 2;
      }
      if (headerEnd == std::string::npos) continue;
      bodyStart = headerEnd + separator;
      const std::string head = data.substr(0, headerEnd);
      // Content-Length, its name in any case, at the start of a line.
      for (size_t at = head.find('\n'); at != std::string::npos; at = head.find('\n', at + 1)) {
        // The search starts at the first newline, so the status line is never taken for a header;
        // with several Content-Length lines, the last one wins.
        if (strncasecmp(head.c_str() + at + 1, "content-length:", 15) != 0) continue;
        const char* value = head.c_str() + at + 16;
        char* end = nullptr;
        const unsigned long long v = std::strtoull(value, &end, 10);
        // strtoull skips leading blanks. With the default 2 MiB limit, a declared 3000000 is
        // refused before any body is read.
        if (end == value || v > limits.maxAnswerBytes) return std::nullopt;
        length = static_cast<size_t>(v);
      }
    }
  }
  if (headerEnd == std::string::npos) return std::nullopt;
  Answer answer;
  // The status is the number after the version, e.g. 200 from "HTTP/1.1 200 OK".
  if (std::sscanf(data.c_str(), "HTTP/%*d.%*d %d", &answer.status) != 1) return std::nullopt;
  answer.body = data.substr(bodyStart, length ? *length : std::string::npos);
  if (length && answer.body.size() < *length) return std::nullopt;  // cut short
  if (answer.body.size() > limits.maxAnswerBytes) return std::nullopt;
  return answer;
}

}  // namespace

int SoapActionClient::Send(const std::string& controlURL, const char* serviceType,
                           IXML_Document* action, IXML_Document** response, const Limits& limits) {
  *response = nullptr;
  // *response is cleared first, so it stays null on every failure return below.
  if (!action || !serviceType) return UPNP_E_INVALID_PARAM;
  TMAUrl url;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // inet_pton accepts only a dotted IPv4 address, so a host name makes the URL invalid rather than
  // being resolved.
  if (TMAUrl::Parse(controlURL, url) != TMAUrl::Error::None || url.scheme != "http" ||
      url.hasUserInfo || inet_pton(AF_INET, url.host.c_str(), &to.sin_addr) != 1)
    return UPNP_E_INVALID_URL;
  to.sin_port = htons(url.PortOr(80));

  IXML_Node* root = ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(action));
  const char* name = root ? ixmlNode_getLocalName(root) : nullptr;
  if (!name) return UPNP_E_INVALID_ACTION;
  DOMString printed = ixmlPrintNode(root);
  if (!printed) return UPNP_E_OUTOF_MEMORY;
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
      std::string(printed) + "</s:Body></s:Envelope>\r\n";
  ixmlFreeDOMString(printed);
  // An empty or relative path gets a leading slash: "" becomes "/" and "ctl" becomes "/ctl".
  const std::string path = url.path.empty() || url.path[0] != '/' ? "/" + url.path : url.path;
  const std::string request =
      "POST " + path + " HTTP/1.0\r\nHOST: " + url.host + ":" + std::to_string(url.PortOr(80)) +
      "\r\nCONTENT-LENGTH: " + std::to_string(body.size()) +
      "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"" + serviceType + "#" + name +
      "\"\r\nUSER-AGENT: Linux, UPnP/1.0, Portable SDK for UPnP devices/" + UPNP_VERSION_STRING +
      "\r\n\r\n" + body;

  const std::optional<Answer> answer = Exchange(to, request, limits);
  if (!answer) return UPNP_E_SOCKET_ERROR;
  // Only 200 (success) and 500 (SOAP fault) carry a body worth parsing.
  if (answer->status != 200 && answer->status != 500) return UPNP_E_BAD_RESPONSE;
  // Depth is checked on the raw text, so a deeply nested answer never reaches the parser.
  if (!XmlText::NestingWithin(answer->body, limits.maxDepth)) return UPNP_E_BAD_RESPONSE;
  IXML_Document* doc = nullptr;
  if (ixmlParseBufferEx(answer->body.c_str(), &doc) != IXML_SUCCESS || !doc)
    return UPNP_E_BAD_RESPONSE;
  if (answer->status == 500) {
    // A SOAP fault: its UPnPError's errorCode.
    const auto code = DocumentHelpers::FindElementText(doc, "errorCode", true);
    ixmlDocument_free(doc);
    const int value = code ? std::atoi(code->c_str()) : 0;
    // Example: <errorCode>701</errorCode> returns 701. A missing, zero or unreadable code becomes
    // UPNP_E_BAD_RESPONSE, so a fault never reads as success.
    return value > 0 ? value : UPNP_E_BAD_RESPONSE;
  }
  *response = doc;
  return UPNP_E_SUCCESS;
}
