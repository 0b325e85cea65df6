#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "audio/streams/TMAEntClientHttpRadio.h"
#include "audio/streams/TMAListenerEntClientHttpRadio.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/text/TMAString.h"
#include "platform/FakeClock.h"
#include "tests/support/TestSandbox.h"

// The process's send, interposed: while failSends is set every write to a
// socket fails as a reset connection would, so a request that cannot be
// written after the TCP connection was made can be tested.
namespace {
std::atomic<bool> failSends{false};
}  // namespace

extern "C" ssize_t send(int fd, const void* data, size_t len, int flags) {
  using SendFn = ssize_t (*)(int, const void*, size_t, int);
  static const SendFn realSend = reinterpret_cast<SendFn>(dlsym(RTLD_NEXT, "send"));
  if (failSends) {
    errno = ECONNRESET;
    return -1;
  }
  return realSend(fd, data, len, flags);
}

namespace {

// The owner's side: records every call and keeps the master read set the
// way the audio main object does.
class Owner : public TMAListenerEntClient, public TMAListenerEntClientHttpRadio {
 public:
  Owner() { FD_ZERO(&master); }

  void OnReceive(TMAEntClient*, const char* data, uint16_t len) override {
    body.append(data, len);
    ++receives;
  }
  void OnClose(TMAEntClient* c) override {
    c->RemoveFromSet(master);
    ++closes;
    statusAtClose = static_cast<TMAEntClientHttp*>(c)->GetStatus(0);
  }
  void GetVersion(TMAEntClientHttpRadio*, TMAString& version) override { version = "5.2.0"; }
  void GetLocation(TMAEntClientHttpRadio*, TMAString& location) override { location = "en_GB"; }
  void MakePassword(TMAEntClientHttpRadio*, const TMAString& mac, TMAString& password,
                    TMAString& salt) override {
    ++passwords;
    macSeen = mac.GetString();
    password = "PASSWORD";
    salt.SetInt(passwords);
  }
  bool CheckNewToken(TMAEntClientHttpRadio*, const TMAString&, const TMAString& proof,
                     const TMAString& newToken) override {
    proofs.push_back(std::string(proof.GetString()) + "/" + newToken.GetString());
    return true;
  }
  void OnStreamStart(TMAEntClientHttpRadio*, uint8_t kind, int metaInt) override {
    starts.push_back({kind, metaInt});
    bodyAtStart = body.size();
    if (closeOnStart) {
      client->Close();
    }
  }
  void Unwatch(TMAEntClientHttpRadio* c) override {
    c->RemoveFromSet(master);
    ++unwatches;
  }
  bool Watch(TMAEntClientHttpRadio* c) override {
    ++watches;
    return c->AddToSet(master);
  }
  void GetMacAddress(TMAEntClientHttpRadio*, TMAString& mac) override { mac = "00:11:22:33:44:55"; }

  TMAEntClientHttpRadio* client = nullptr;
  fd_set master;
  std::string body;
  int receives = 0;
  int closes = 0;
  int statusAtClose = -1;
  int passwords = 0;
  std::string macSeen;
  std::vector<std::string> proofs;
  std::vector<std::pair<int, int>> starts;
  size_t bodyAtStart = 0;
  bool closeOnStart = false;
  int unwatches = 0;
  int watches = 0;
};

// Runs the client in a scratch folder that holds the look-up helper, with
// the owner wired as the audio main object wires it.
class HttpRadioClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(symlink(BRISVAL_DNS_HELPER, box.Path("BrisvalDNS").c_str()), 0);
    box.Enter("");
    client.listener = &owner;
    client.radioListener = &owner;
    client.keepContent = 0;
    owner.client = &client;
    client.SetStartPosition(0, 0);
  }
  void TearDown() override { client.Close(); }

  bool Connect(uint16_t port, const char* path, const char* host = "127.0.0.1") {
    const bool ok = client.Connect(host, host, port, path, "");
    if (ok) {
      client.AddToSet(owner.master);
    }
    return ok;
  }

  // The owner's loop, until the client is closed, bounded in time.
  void RunUntilClosed() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client.connected) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "watchdog: the client never closed";
      fd_set ready = owner.master;
      timeval tv{0, 100000};
      if (select(FD_SETSIZE, &ready, nullptr, nullptr, &tv) < 0) {
        continue;
      }
      client.OnReadable(ready);
    }
  }

  FakeClock clock;
  TMAEntClientHttpRadio client{&clock};
  Owner owner;
  TestSandbox box{"brisval-radio", TestSandbox::RootVariable::kKeep};
};

std::string Header(const std::string& request) {
  return request.substr(0, request.find("\r\n\r\n") + 4);
}

TEST_F(HttpRadioClientTest, PlainRequestAndIcyStreamPassBodyAfterStart) {
  const std::string answer =
      "ICY 200 OK\r\nicy-metaint: 8192\r\nContent-Type: audio/mpeg\r\n\r\nBODYBYTES";
  ScriptedServer server([&](size_t, const std::string&) { return answer; });
  client.SetStartPosition(4096, 12);
  ASSERT_TRUE(Connect(server.Port(), "/live"));
  RunUntilClosed();
  ASSERT_EQ(owner.starts.size(), 1u);
  EXPECT_EQ(owner.starts[0], (std::pair<int, int>{1, 8192}));
  EXPECT_EQ(owner.bodyAtStart, 0u);
  EXPECT_EQ(owner.body, "BODYBYTES");
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.passwords, 0);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& r = requests[0];
  EXPECT_EQ(
      r.rfind("GET /live HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n", 0),
      0u)
      << r;
  EXPECT_NE(r.find("\r\nIcy-MetaData:1\r\nRange: bytes=4096-\r\n\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("stream-time=12000,"), std::string::npos) << r;
}

TEST_F(HttpRadioClientTest, AnswerSplitAtEveryOffsetGivesOneStartAndTheWholeBody) {
  // The socket is up (the server keeps it open and silent); the answer is
  // handed to the client in two pieces cut at every offset.
  ScriptedServer server([](size_t, const std::string&) { return std::string(); }, true);
  const std::string answer =
      "HTTP/1.0 200 OK\r\nContent-Type: application/x-mms-framed\r\nContent-Length: "
      "20\r\n\r\n$D\x04\x00"
      "0123456789abcdef";
  const size_t headerLength = answer.find("\r\n\r\n") + 4;
  for (size_t cut = 0; cut <= answer.size(); ++cut) {
    owner = Owner();
    owner.client = &client;
    ASSERT_TRUE(Connect(server.Port(), "/mms"));
    client.OnData(answer.data(), static_cast<uint16_t>(cut));
    client.OnData(answer.data() + cut, static_cast<uint16_t>(answer.size() - cut));
    ASSERT_EQ(owner.starts.size(), 1u) << cut;
    EXPECT_EQ(owner.starts[0], (std::pair<int, int>{2, -1}));
    EXPECT_EQ(owner.bodyAtStart, 0u) << cut;
    EXPECT_EQ(owner.body, answer.substr(headerLength)) << cut;
    EXPECT_EQ(client.contentLength, 20);
    client.Close();
  }
}

TEST_F(HttpRadioClientTest, RefusedAnswersCloseWithoutStarting) {
  struct Case {
    const char* answer;
    int status;
  };
  const Case cases[] = {
      {"HTTP/1.0 404 Not Found\r\nContent-Type: audio/mpeg\r\n\r\nnope", 404},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html>", 200},
      {"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n[playlist]", 200},
      {"HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\nhttp://x/", 200},
  };
  for (const Case& c : cases) {
    owner = Owner();
    owner.client = &client;
    ScriptedServer server([&](size_t, const std::string&) { return std::string(c.answer); });
    ASSERT_TRUE(Connect(server.Port(), "/x"));
    RunUntilClosed();
    EXPECT_TRUE(owner.starts.empty()) << c.answer;
    EXPECT_EQ(owner.body, "") << c.answer;
    EXPECT_EQ(owner.closes, 1) << c.answer;
    EXPECT_EQ(owner.statusAtClose, c.status) << c.answer;
  }
}

TEST_F(HttpRadioClientTest, PartialContentIsAccepted) {
  ScriptedServer server([](size_t, const std::string&) {
    return std::string(
        "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: 3\r\n\r\nabc");
  });
  ASSERT_TRUE(Connect(server.Port(), "/file.mp3"));
  RunUntilClosed();
  ASSERT_EQ(owner.starts.size(), 1u);
  EXPECT_EQ(owner.body, "abc");
  EXPECT_EQ(client.contentLength, 3);
}

TEST_F(HttpRadioClientTest, TruncatedHeaderEndsWithoutStartOrStatus) {
  ScriptedServer server(
      [](size_t, const std::string&) { return std::string("HTTP/1.0 200 OK\r\nContent-Ty"); });
  ASSERT_TRUE(Connect(server.Port(), "/x"));
  RunUntilClosed();
  EXPECT_TRUE(owner.starts.empty());
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.receives, 0);
}

TEST_F(HttpRadioClientTest, HeaderThatNeverEndsIsClosed) {
  std::string endless = "HTTP/1.0 200 OK\r\n";
  while (endless.size() < 3 * TBrisvalAudioHttpHeader::kMaxHeader) {
    endless += "X-Filler: 0123456789012345678901234567890123456789\r\n";
  }
  ScriptedServer server([&](size_t, const std::string&) { return endless; }, true);
  ASSERT_TRUE(Connect(server.Port(), "/x"));
  RunUntilClosed();
  EXPECT_TRUE(owner.starts.empty());
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.statusAtClose, 0);
}

TEST_F(HttpRadioClientTest, ElevenRedirectsInARowFollowTenThenClose) {
  uint16_t port = 0;
  ScriptedServer server([&](size_t index, const std::string&) {
    return "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(port) + "/r" +
           std::to_string(index + 1) + "\r\n\r\n";
  });
  port = server.Port();
  ASSERT_TRUE(Connect(port, "/r0"));
  RunUntilClosed();
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 11u);  // the first request and ten redirects
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].rfind("GET /r" + std::to_string(i) + " HTTP/1.0\r\n", 0), 0u)
        << requests[i];
  }
  EXPECT_EQ(owner.unwatches, 10);
  EXPECT_EQ(owner.watches, 10);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_TRUE(owner.starts.empty());
  // A new stream counts from zero again.
  owner = Owner();
  owner.client = &client;
  ASSERT_TRUE(Connect(port, "/r0"));
  RunUntilClosed();
  EXPECT_EQ(server.Requests().size(), 22u);
}

TEST_F(HttpRadioClientTest, RelativeRedirectThenStream) {
  ScriptedServer server([](size_t index, const std::string&) {
    if (index == 0) {
      return std::string("HTTP/1.0 301 Moved\r\nLocation: other/b.mp3\r\n\r\n");
    }
    return std::string("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nDATA");
  });
  ASSERT_TRUE(Connect(server.Port(), "/dir/a.mp3"));
  RunUntilClosed();
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("GET /dir/other/b.mp3 HTTP/1.0\r\n", 0), 0u) << requests[1];
  ASSERT_EQ(owner.starts.size(), 1u);
  EXPECT_EQ(owner.body, "DATA");
  EXPECT_EQ(owner.closes, 1);
}

TEST_F(HttpRadioClientTest, FailedRedirectReportsTheRedirectAnswer) {
  // Port 1 on the loopback: nothing listens there.
  ScriptedServer server([](size_t, const std::string&) {
    return std::string("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/x\r\n\r\n");
  });
  ASSERT_TRUE(Connect(server.Port(), "/a"));
  RunUntilClosed();
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.statusAtClose, 302);
  EXPECT_EQ(client.redirectCount, 0);
}

TEST_F(HttpRadioClientTest, FailedConnectIsReportedOnlyByItsResult) {
  EXPECT_FALSE(Connect(1, "/x"));
  EXPECT_EQ(owner.closes, 0);
  EXPECT_FALSE(client.connected);

  // The TCP connection is made, then the request cannot be written (the
  // server's side fails the write). Still only the result tells: an
  // OnClose as well would make the owner move on to a next URL twice.
  ScriptedServer server([](size_t, const std::string&) { return std::string(); });
  failSends = true;
  const bool ok = Connect(server.Port(), "/x");
  failSends = false;
  EXPECT_FALSE(ok);
  EXPECT_EQ(owner.closes, 0);
  EXPECT_FALSE(client.connected);
}

TEST_F(HttpRadioClientTest, AuthenticatedRequestAndTokenFromTheServiceHost) {
  ScriptedServer server([](size_t, const std::string&) {
    return std::string(
        "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nSonaret-Default-Sonaret-Password: PROOF\r\n"
        "Sonaret-Set-New-Sonaret-Token: NEWTOKEN\r\n\r\n");
  });
  client.SetAuthMode(1);
  ASSERT_TRUE(Connect(server.Port(), "/stream?id=7"));
  RunUntilClosed();
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string r = Header(requests[0]);
  EXPECT_EQ(r.rfind("GET /stream?id=7&MAC_ADDRESS=00:11:22:33:44:55&HTTP_SONARET_PASSWORD=PASSWORD"
                    "&HTTP_SONARET_SALT=1 HTTP/1.0\r\n",
                    0),
            0u)
      << r;
  EXPECT_NE(r.find("\r\nHTTP_LOCATION: en_GB\r\nHTTP_TIME: "), std::string::npos) << r;
  EXPECT_NE(r.find("\r\nHTTP_SONARET_PASSWORD: PASSWORD\r\nHTTP_SONARET_SALT: 1\r\n\r\n"),
            std::string::npos)
      << r;
  EXPECT_EQ(r.find("Icy-MetaData"), std::string::npos);
  EXPECT_EQ(r.find("Range:"), std::string::npos);
  EXPECT_EQ(owner.macSeen, "00:11:22:33:44:55");
  EXPECT_EQ(owner.proofs, std::vector<std::string>{"PROOF/NEWTOKEN"});
}

TEST_F(HttpRadioClientTest, CredentialsAndTokensStayWithTheServiceHost) {
  // The service host is 127.0.0.1; its redirect points at "localhost",
  // another host name (the same server here), which gets neither the
  // credentials nor a say about the token. A redirect back to the service
  // host carries them again, with a new salt step.
  uint16_t port = 0;
  ScriptedServer server([&](size_t index, const std::string&) {
    const std::string p = std::to_string(port);
    switch (index) {
      case 0: return "HTTP/1.0 302 Found\r\nLocation: http://localhost:" + p + "/cdn\r\n\r\n";
      case 1:
        return "HTTP/1.0 302 Found\r\nSonaret-Default-Sonaret-Password: X\r\n"
               "Sonaret-Set-New-Sonaret-Token: STOLEN\r\nLocation: http://127.0.0.1:" +
               p + "/back\r\n\r\n";
      default: return std::string("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
    }
  });
  port = server.Port();
  client.SetAuthMode(1);
  ASSERT_TRUE(Connect(port, "/s"));
  RunUntilClosed();
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].find("MAC_ADDRESS="), std::string::npos);
  const std::string offHost = Header(requests[1]);
  EXPECT_EQ(offHost.rfind("GET /cdn HTTP/1.0\r\nHost: localhost:", 0), 0u) << offHost;
  EXPECT_EQ(offHost.find("SONARET"), std::string::npos) << offHost;
  EXPECT_EQ(offHost.find("MAC_ADDRESS"), std::string::npos) << offHost;
  EXPECT_EQ(offHost.find("HTTP_LOCATION"), std::string::npos) << offHost;
  EXPECT_NE(offHost.find("Icy-MetaData:1\r\n"), std::string::npos) << offHost;
  EXPECT_TRUE(owner.proofs.empty());
  EXPECT_NE(requests[2].find("HTTP_SONARET_SALT=2 HTTP/1.0"), std::string::npos) << requests[2];
  EXPECT_EQ(owner.passwords, 2);
  EXPECT_EQ(owner.starts.size(), 1u);
}

TEST_F(HttpRadioClientTest, OwnerClosingInStartGetsNoBody) {
  ScriptedServer server([](size_t, const std::string&) {
    return std::string("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nDATA");
  });
  owner.closeOnStart = true;
  ASSERT_TRUE(Connect(server.Port(), "/x"));
  RunUntilClosed();
  EXPECT_EQ(owner.starts.size(), 1u);
  EXPECT_EQ(owner.body, "");
  EXPECT_EQ(owner.closes, 1);
}

}  // namespace

namespace {

// The client still waits for its answer's header a second before the
// header's time is up, and is closed when it is.
void ExpectClosedAtTheHeaderDeadline(TMAEntClientHttpRadio& c, FakeClock& clk) {
  clk.Advance((TMAEntClientHttpRadio::kHeaderSeconds - 1) * 1000000LL);
  EXPECT_FALSE(c.CheckHeaderDeadline());
  EXPECT_TRUE(c.connected);
  clk.Advance(1000000);
  EXPECT_TRUE(c.CheckHeaderDeadline());
  EXPECT_FALSE(c.connected);
}

TEST_F(HttpRadioClientTest, HeaderThatDripsIsClosedAtItsDeadline) {
  ScriptedServer server(
      [](size_t, const std::string&) { return std::string("HTTP/1.0 200 OK\r\n"); }, true);
  ASSERT_TRUE(Connect(server.Port(), "/x"));
  // The first bytes arrive; the header is still open.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "watchdog: nothing arrived";
    fd_set ready = owner.master;
    timeval tv{0, 100000};
    if (select(FD_SETSIZE, &ready, nullptr, nullptr, &tv) > 0 && client.OnReadable(ready)) break;
  }
  ASSERT_TRUE(client.connected);
  ExpectClosedAtTheHeaderDeadline(client, clock);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.statusAtClose, 0);
  EXPECT_TRUE(owner.starts.empty());
}

// A clock whose monotonic time jumps once the name look-up has run: the
// look-up helper's stand-in leaves a mark, as a slow start of the helper on
// a busy machine would leave the time gone.
class LookUpClock : public FakeClock {
 public:
  static constexpr int64_t kLookUpUs = 9000000;
  int64_t MonotonicUs() override {
    return FakeClock::MonotonicUs() + (access("looked-up", F_OK) == 0 ? kLookUpUs : 0);
  }
};

TEST_F(HttpRadioClientTest, HeaderTimeCountsFromTheRequestNotFromTheLookUp) {
  // The helper's stand-in: marks that the look-up took its time, then
  // answers the address.
  ASSERT_EQ(unlink(box.Path("BrisvalDNS").c_str()), 0);
  box.Write("BrisvalDNS", "#!/bin/sh\n: > looked-up\nprintf '127.0.0.1\\0'\n");
  ASSERT_EQ(chmod(box.Path("BrisvalDNS").c_str(), 0755), 0);
  LookUpClock slowClock;
  TMAEntClientHttpRadio slow{&slowClock};
  slow.listener = &owner;
  slow.radioListener = &owner;
  slow.keepContent = 0;
  owner.client = &slow;
  slow.SetStartPosition(0, 0);
  // The server takes the request and stays silent.
  ScriptedServer server([](size_t, const std::string&) { return std::string(); }, true);
  ASSERT_TRUE(slow.Connect("127.0.0.1", "127.0.0.1", server.Port(), "/x", ""));
  // The server has its whole time from the request on: the look-up's
  // seconds are not taken from it.
  ExpectClosedAtTheHeaderDeadline(slow, slowClock);
  EXPECT_EQ(owner.statusAtClose, 0);
  owner.client = &client;
}

TEST_F(HttpRadioClientTest, ChunkedBodyReachesTheOwnerWithoutFraming) {
  // The server keeps the connection open: the last chunk ends the stream.
  ScriptedServer server(
      [](size_t, const std::string&) {
        return std::string(
            "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 99\r\n"
            "Transfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n");
      },
      true);
  ASSERT_TRUE(Connect(server.Port(), "/chunked.mp3"));
  RunUntilClosed();
  ASSERT_EQ(owner.starts.size(), 1u);
  EXPECT_EQ(owner.body, "hello world");
  EXPECT_EQ(client.contentLength, 0);
  // The last chunk tells the file's size that no header gave: a resume
  // then finds the whole body here instead of asking past its end.
  EXPECT_EQ(client.TotalLength(), 11);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.statusAtClose, 200);
}

TEST_F(HttpRadioClientTest, AChunkedBodyCutShortTellsNoSize) {
  ScriptedServer server([](size_t, const std::string&) {
    return std::string(
        "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\nhello\r\nzz\r\n");
  });
  ASSERT_TRUE(Connect(server.Port(), "/chunked.mp3"));
  RunUntilClosed();
  EXPECT_EQ(owner.body, "hello");
  EXPECT_EQ(client.TotalLength(), 0);
}

TEST_F(HttpRadioClientTest, StreamsNeverReachTheLinkPortsOrLoopbackByName) {
  client.streamReach = TMALocalAddress::Reach::Streams;
  // A redirect to the audio link of this very engine is refused: the
  // owner sees the redirect answer's close.
  ScriptedServer server([](size_t, const std::string&) {
    return std::string("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:2001/\r\n\r\n");
  });
  ASSERT_TRUE(Connect(server.Port(), "/a"));
  RunUntilClosed();
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.statusAtClose, 302);
  // A name that resolves back to the device is refused before any
  // request; the literal loopback address the owner names is not.
  EXPECT_FALSE(Connect(server.Port(), "/a", "localhost"));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(Connect(2001, "/a"));
}

}  // namespace

// A transcoding server that cannot serve ranges refuses "bytes=0-" with 406:
// the same request goes once more without the Range line. A second 406 (or
// a 406 to a request without a range) ends the stream.
TEST_F(HttpRadioClientTest, RangeRefusedWith406IsAskedOnceMoreWithoutIt) {
  const struct {
    const char* what;
    bool secondAlso406;
    size_t requests;
    size_t starts;
  } cases[] = {
      {"served without the range", false, 2, 1},
      {"refused again", true, 2, 0},
  };
  for (const auto& c : cases) {
    owner = Owner();
    owner.client = &client;
    ScriptedServer server([&](size_t index, const std::string& request) {
      const bool ranged = request.find("Range: bytes=0-") != std::string::npos;
      if (ranged || c.secondAlso406)
        return std::string("HTTP/1.1 406 Not Acceptable\r\nContent-Length: 0\r\n\r\n");
      (void)index;
      return std::string("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nDATA");
    });
    ASSERT_TRUE(Connect(server.Port(), "/transcoded.mp3")) << c.what;
    RunUntilClosed();
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), c.requests) << c.what;
    EXPECT_NE(requests[0].find("Range: bytes=0-"), std::string::npos) << c.what;
    EXPECT_EQ(requests[1].find("Range:"), std::string::npos) << c.what;
    EXPECT_EQ(requests[1].rfind("GET /transcoded.mp3 HTTP/1.0\r\n", 0), 0u) << c.what;
    EXPECT_EQ(owner.starts.size(), c.starts) << c.what;
    if (c.starts) {
      EXPECT_EQ(owner.body, "DATA") << c.what;
    }
  }
}

namespace {

// A file's bytes, each telling its offset in the file.
std::string FileBody(size_t n) {
  std::string body(n, '\0');
  for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return body;
}

}  // namespace

// Whatever part of the file a server answers with, the owner gets the file
// from the byte it asked for, and learns the whole file's size: a server
// that ignores ranges sends it all (skipped up to that byte), one that
// starts before it too; one that starts after it leaves a gap, which is
// no stream. A live stream's body is taken as it comes.
TEST_F(HttpRadioClientTest, TheOwnerGetsTheFileFromTheByteItAsked) {
  const std::string file = FileBody(100000);
  const auto answer = [&file](const std::string& status, size_t from, const std::string& range) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
           std::to_string(file.size() - from) + "\r\n" + range + "\r\n" + file.substr(from);
  };
  const struct {
    const char* what;
    int asked;
    std::string answer;
    bool starts;
    int total;
  } cases[] = {
      {"a 200 from a server without ranges", 70000, answer("200 OK", 0, ""), true, 100000},
      {"a 206 from the byte asked", 70000,
       answer("206 Partial Content", 70000, "Content-Range: bytes 70000-99999/100000\r\n"), true,
       100000},
      {"a 206 from before it", 70000,
       answer("206 Partial Content", 69000, "Content-Range: bytes 69000-99999/100000\r\n"), true,
       100000},
      {"a 206 without its range", 70000, answer("206 Partial Content", 70000, ""), true, 100000},
      {"a 206 from after it", 70000,
       answer("206 Partial Content", 71000, "Content-Range: bytes 71000-99999/100000\r\n"),
       false, 0},
      {"the whole file asked", 0, answer("200 OK", 0, ""), true, 100000},
      // Asked from the end: every byte came before, the page is not the file's.
      {"a 416 at the file's end", 100000,
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Type: text/html\r\n"
       "Content-Range: bytes */100000\r\nContent-Length: 9\r\n\r\nnot here!",
       true, 100000},
      {"a 416 of a shorter file", 100000,
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */90000\r\n\r\n", false, 0},
      {"a live stream", 70000,
       "ICY 200 OK\r\nicy-metaint: 8192\r\nContent-Type: audio/mpeg\r\n\r\n" + file, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    owner = Owner();
    owner.client = &client;
    ScriptedServer server([&](size_t, const std::string&) { return c.answer; });
    client.SetStartPosition(c.asked, 0);
    ASSERT_TRUE(Connect(server.Port(), "/file.mp3"));
    RunUntilClosed();
    ASSERT_EQ(owner.starts.size(), c.starts ? 1u : 0u);
    if (!c.starts) {
      EXPECT_EQ(owner.body, "");
      continue;
    }
    const bool live = c.total == 0;
    const std::string want = live ? file : file.substr(static_cast<size_t>(c.asked));
    EXPECT_TRUE(owner.body == want) << owner.body.size() << " bytes instead of " << want.size();
    EXPECT_EQ(client.TotalLength(), c.total);
    EXPECT_EQ(client.Length(), live ? 0 : static_cast<int>(want.size()));
  }
}

// An HTTP/1.0 server that tells no length and takes no ranges sends a file
// whole from its first byte, whatever byte was asked for: the owner of a
// file gets it from that byte (a resume, a seek), by a first request and a
// reposition alike; a live stream's body is what plays now, taken whole,
// and so is a station's, which its fields name.
TEST_F(HttpRadioClientTest, AFileToldWithoutALengthIsSkippedToTheByteAsked) {
  const std::string file = FileBody(60000);
  const struct {
    const char* what;
    bool file;
    const char* fields;
    bool isFile;
  } cases[] = {
      {"a file", true, "", true},
      {"a live stream", false, "", false},
      {"a station's stream", true, "icy-name: Stand-in\r\nicy-br: 128\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool isFile = c.isFile;
    owner = Owner();
    owner.client = &client;
    ScriptedServer server([&](size_t, const std::string&) {
      return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n" + std::string(c.fields) + "\r\n" + file;
    });
    TBrisvalAudioStreamClient::StreamTarget target;
    target.host = target.address = "127.0.0.1";
    target.port = server.Port();
    target.path = "/song.mp3";
    target.startByte = 40000;
    target.file = c.file;
    ASSERT_TRUE(client.Open(target, owner.master));
    RunUntilClosed();
    EXPECT_EQ(owner.starts.size(), 1u);
    const std::string want = isFile ? file.substr(40000) : file;
    EXPECT_TRUE(owner.body == want) << owner.body.size() << " bytes instead of " << want.size();
    if (!isFile) continue;
    owner.body.clear();
    ASSERT_TRUE(client.Reposition(25000));
    RunUntilClosed();
    EXPECT_EQ(owner.starts.size(), 1u);
    EXPECT_TRUE(owner.body == file.substr(25000)) << owner.body.size() << " bytes after the reposition";
  }
}

// Asked for again from an offset (the decoder jumps in the file), the
// stream goes on from there without a new start, also from a server that
// answers with the whole file.
TEST_F(HttpRadioClientTest, ARepositionContinuesFromItsOffsetWhateverTheServerSends) {
  const std::string file = FileBody(50000);
  for (const bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "with ranges" : "without ranges");
    owner = Owner();
    owner.client = &client;
    ScriptedServer server([&](size_t index, const std::string&) {
      const std::string fields = "Content-Type: audio/mp4\r\n";
      if (index == 0 || !ranges)
        return "HTTP/1.0 200 OK\r\n" + fields + "Content-Length: 50000\r\n\r\n" + file;
      return "HTTP/1.1 206 Partial Content\r\n" + fields +
             "Content-Length: 20000\r\nContent-Range: bytes 30000-49999/50000\r\n\r\n" +
             file.substr(30000);
    });
    client.SetStartPosition(0, 0);
    ASSERT_TRUE(Connect(server.Port(), "/late.m4a"));
    RunUntilClosed();
    owner.body.clear();
    ASSERT_TRUE(client.Reposition(30000));
    RunUntilClosed();
    EXPECT_EQ(owner.starts.size(), 1u);
    EXPECT_TRUE(owner.body == file.substr(30000)) << owner.body.size() << " bytes";
    EXPECT_EQ(client.TotalLength(), 50000);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].find("Range: bytes=30000-"), std::string::npos);
  }
}

// The stream is opened again while its client is still connected (the
// demuxer's jump had just connected it): the old connection ends quietly
// (no close report) and its bit leaves the loop's master set, and the new
// request replaces it. A bit left behind would make every later select fail
// and the engine would serve no command again.
TEST_F(HttpRadioClientTest, AnOpenOnAConnectedClientReplacesItsConnection) {
  ScriptedServer server([](size_t, const std::string&) { return std::string(); }, true);
  TBrisvalAudioStreamClient::StreamTarget target;
  target.host = target.address = "127.0.0.1";
  target.port = server.Port();
  target.path = "/late.m4a";
  ASSERT_TRUE(client.Open(target, owner.master));
  const int fd = client.fd;
  ASSERT_TRUE(FD_ISSET(fd, &owner.master));
  EXPECT_TRUE(client.Open(target, owner.master));
  EXPECT_TRUE(client.connected);
  EXPECT_EQ(owner.closes, 0);
  EXPECT_TRUE(FD_ISSET(client.fd, &owner.master));
  if (client.fd != fd) {
    EXPECT_FALSE(FD_ISSET(fd, &owner.master));
  }
  fd_set ready = owner.master;
  timeval none{0, 0};
  EXPECT_GE(select(FD_SETSIZE, &ready, nullptr, nullptr, &none), 0);
}

// A partial answer without a range from a later byte, whose length takes
// the file past an int: the start and the length are added in 64 bits.
TEST_F(HttpRadioClientTest, AStartAndALengthPastAnIntDoNotOverflow) {
  const std::string body = FileBody(1000);
  ScriptedServer server([&](size_t, const std::string&) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\n"
           "Content-Length: 2147483647\r\n\r\n" +
           body;
  });
  client.SetStartPosition(70000, 0);
  ASSERT_TRUE(Connect(server.Port(), "/big.mp3"));
  RunUntilClosed();
  ASSERT_EQ(owner.starts.size(), 1u);
  EXPECT_TRUE(owner.body == body);
  EXPECT_GE(client.TotalLength(), 2147483647);
}
