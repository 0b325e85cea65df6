// The control point's SOAP exchange against a scripted server on the
// loopback: answers, faults, and what a hostile server sends (endless
// nesting, too much, too slow, cut short) refused within the limits.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <upnp.h>
#include <upnptools.h>

#include "upnp/DocumentHelpers.h"
#include "upnp/SoapActionClient.h"
#include "upnp/XmlText.h"

namespace {

constexpr const char* kType = "urn:schemas-upnp-org:service:ContentDirectory:1";

// One connection: reads the request, writes the answer, then holds the
// connection open until the test ends when hold is set.
class ScriptedServer {
 public:
  // Binds port 0 on the loopback so the kernel picks a free port, which getsockname reads back for
  // Url. The serving thread starts only after listen, so a client can connect as soon as the
  // constructor returns.
  ScriptedServer(std::string answer, bool hold = false) : answer(std::move(answer)), hold(hold) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    listen(fd, 4);
    thread = std::thread([this] { Serve(); });
  }
  // Setting done ends the hold loop within one 20 ms poll. Shutting down the listening socket
  // makes a still-waiting accept return an error, so join is not left waiting on a client that
  // never connected.
  ~ScriptedServer() {
    done = true;
    shutdown(fd, SHUT_RDWR);
    close(fd);
    thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/ctl"; }

  // Every byte the client sent, kept for the test to search once Send has returned.
  std::string request;

 private:
  void Serve() {
    const int c = accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buffer[4096];
    // Reads until the envelope's closing tag appears rather than by the request's length. A client
    // that closes first ends the loop with whatever arrived.
    while (request.find("</s:Envelope>") == std::string::npos) {
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // Sends in a loop because send may take only part of the answer. MSG_NOSIGNAL turns a write to
    // a client that has already given up into an error instead of a SIGPIPE that would end the
    // test run.
    for (size_t sent = 0; sent < answer.size();) {
      const ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // With hold the connection stays open and silent, so only the client's own timeout can end the
    // exchange.
    while (hold && !done) {
      pollfd p{c, POLLIN, 0};
      poll(&p, 1, 20);
    }
    close(c);
  }
  std::string answer;
  bool hold;
  int fd = -1;
  uint16_t port = 0;
  std::atomic<bool> done{false};
  std::thread thread;
};

// With length false no CONTENT-LENGTH is sent, so the body ends only when the server closes the
// connection.
std::string Http(const std::string& status, const std::string& body, bool length = true) {
  return "HTTP/1.1 " + status + "\r\nCONTENT-TYPE: text/xml\r\n" +
         (length ? "CONTENT-LENGTH: " + std::to_string(body.size()) + "\r\n" : "") + "\r\n" + body;
}

std::string Envelope(const std::string& inner) {
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + inner +
         "</s:Body></s:Envelope>";
}

IXML_Document* Browse() {
  IXML_Document* action = nullptr;
  UpnpAddToAction(&action, "Browse", kType, "ObjectID", "0");
  UpnpAddToAction(&action, "Browse", kType, "BrowseFlag", "BrowseDirectChildren");
  return action;
}

TEST(SoapActionClient, AnswersFaultsAndRefusals) {
  const std::string ok = Envelope(
      "<u:BrowseResponse xmlns:u=\"urn:x\"><Result>&lt;DIDL-Lite/&gt;</Result>"
      "<NumberReturned>0</NumberReturned><TotalMatches>0</TotalMatches></u:BrowseResponse>");
  const std::string fault = Envelope(
      "<s:Fault><faultcode>s:Client</faultcode><detail><UPnPError "
      "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode></UPnPError></detail>"
      "</s:Fault>");
  std::string unclosed;
  // 300000 copies of the three-byte tag make 900000 bytes, the 900 KB of the case below, nested
  // far past any depth limit.
  for (int i = 0; i < 300000; ++i) unclosed += "<a>";
  // Each case pairs the raw bytes the server writes, whether it then holds the connection, and the
  // result Send must return.
  const struct {
    const char* what;
    std::string answer;
    bool hold;
    int result;
  } cases[] = {
      {"an answer", Http("200 OK", ok), false, UPNP_E_SUCCESS},
      {"an answer read to the end of the connection", Http("200 OK", ok, false), false,
       UPNP_E_SUCCESS},
      {"a fault gives the server's code", Http("500 Internal Server Error", fault), false, 701},
      {"a fault without a code", Http("500 Internal Server Error", Envelope("<x/>")), false,
       UPNP_E_BAD_RESPONSE},
      {"900 KB of unclosed tags", Http("200 OK", Envelope(unclosed)), false, UPNP_E_BAD_RESPONSE},
      {"not an HTTP status", "garbage\r\n\r\n", false, UPNP_E_SOCKET_ERROR},
      {"another status", Http("404 Not Found", ok), false, UPNP_E_BAD_RESPONSE},
      {"cut short of its length", Http("200 OK", ok).substr(0, 150), false, UPNP_E_SOCKET_ERROR},
      {"a header that never ends", "HTTP/1.1 200 OK\r\nX-Slow: ", true, UPNP_E_SOCKET_ERROR},
      {"a body that never ends", Http("200 OK", ok).substr(0, 150), true, UPNP_E_SOCKET_ERROR},
      {"a length past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n<a>", true,
       UPNP_E_SOCKET_ERROR},
  };
  SoapActionClient::Limits limits;
  limits.timeoutMs = 500;  // the held connections never answer: this ends them
  for (const auto& c : cases) {
    ScriptedServer server(c.answer, c.hold);
    IXML_Document* action = Browse();
    IXML_Document* response = nullptr;
    EXPECT_EQ(SoapActionClient::Send(server.Url(), kType, action, &response, limits), c.result)
        << c.what;
    // A response document exists exactly when Send succeeds; on every failure it stays null.
    EXPECT_EQ(response != nullptr, c.result == UPNP_E_SUCCESS) << c.what;
    if (response) {
      EXPECT_EQ(DocumentHelpers::FindElementText(response, "NumberReturned", true).value_or(""),
                "0")
          << c.what;
      ixmlDocument_free(response);
    }
    ixmlDocument_free(action);
    // The request as the library would send it.
    EXPECT_NE(server.request.find("SOAPACTION: \"" + std::string(kType) + "#Browse\""),
              std::string::npos)
        << c.what;
    // The request is checked even for failing cases, since the server records it before writing
    // any answer.
    EXPECT_NE(server.request.find("<ObjectID>0</ObjectID>"), std::string::npos) << c.what;
  }
}

TEST(SoapActionClient, AnswerOverTheSizeLimitIsRefused) {
  // The envelope is over 20000 bytes and is sent with no length. The client must therefore stop at
  // 4096 by counting what it reads, not by trusting a header.
  const std::string big = Envelope("<Result>" + std::string(20000, 'x') + "</Result>");
  ScriptedServer server(Http("200 OK", big, false));
  SoapActionClient::Limits limits;
  limits.maxAnswerBytes = 4096;
  IXML_Document* action = Browse();
  IXML_Document* response = nullptr;
  EXPECT_EQ(SoapActionClient::Send(server.Url(), kType, action, &response, limits),
            UPNP_E_SOCKET_ERROR);
  EXPECT_EQ(response, nullptr);
  ixmlDocument_free(action);
}

TEST(SoapActionClient, OnlyNumericHttpControlUrls) {
  IXML_Document* action = Browse();
  IXML_Document* response = nullptr;
  // Each URL lacks something the client demands: a numeric host, the plain http scheme, no user
  // part, a scheme at all, or any text. All must give UPNP_E_INVALID_URL, so no server is started
  // and one response pointer serves every call.
  for (const char* url : {"http://server.example:8200/ctl", "https://10.0.0.5/ctl",
                          "http://user@10.0.0.5:8200/ctl", "10.0.0.5:8200/ctl", ""})
    EXPECT_EQ(SoapActionClient::Send(url, kType, action, &response), UPNP_E_INVALID_URL) << url;
  ixmlDocument_free(action);
}

TEST(XmlNesting, DepthTable) {
  const struct {
    const char* text;
    int limit;
    bool within;
  } cases[] = {
      {"<a><b><c/></b></a>", 2, true},
      {"<a><b><c></c></b></a>", 2, false},
      {"<a/><b/><c/>", 1, true},
      {"<?xml version=\"1.0\"?><!-- c --><a><b/></a>", 1, true},
      {"<a><a><a>", 2, false},
      {"<a><a><a", 2, false},
      {"<a><a", 2, true},
      {"", 0, true},
      {"text only", 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XmlText::NestingWithin(c.text, c.limit), c.within) << c.text << " " << c.limit;
}

}  // namespace
