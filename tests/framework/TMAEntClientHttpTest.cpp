/*
 * Tests TMAEntClientHttp against a loopback socket that the fixture opens and plays as the server.
 * A test starts a request with Get or Post, accepts and reads it, sends answer bytes in pieces,
 * then calls Pump to run one select pass into OnReadable, so the Recorder listener sees each chunk
 * and close. GetSync and PostSync block, so their server side runs on a thread. The HttpHeader
 * tests set header directly and check the status and field readers. A last test uses python3's
 * http.server as a real peer.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/net/TMAEntClientHttp.h"
#include "framework/net/TMAListenerEntClient.h"
#include "tests/support/TestSandbox.h"

namespace {

// Every test runs in a fresh folder whose ./BrisvalDNS answers 127.0.0.1,
// with a listening socket on a free loopback port that plays the server.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.Enter("");
    std::ofstream("BrisvalDNS") << "#!/bin/sh\nprintf '127.0.0.1\\0'\n";
    // Without the execute bits the script could not be run as a program.
    chmod("BrisvalDNS", 0755);

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listenFd_, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sin_port asks the kernel for a free port; getsockname below reads which one it
    // gave.
    ASSERT_EQ(bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listenFd_, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  void TearDown() override {
    // peer_ stays -1 in tests that never accepted, so only a real descriptor is closed.
    if (peer_ >= 0) close(peer_);
    close(listenFd_);
  }

  // Accepts the client's connection (bounded wait); -1 when none came.
  int Accept(int timeoutMs = 5000) {
    pollfd p{listenFd_, POLLIN, 0};
    // poll gives 1 only when a connection waits; 0 on timeout and -1 on error both return -1.
    // Accept(0) checks without waiting.
    if (poll(&p, 1, timeoutMs) != 1) return -1;
    return accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  // Reads what the client sent until want bytes or the header's end.
  static std::string ReadRequest(int fd, size_t want = 0) {
    std::string got;
    char buf[4096];
    while (true) {
      // With want at 0, reading stops at the blank line that ends the header; otherwise it stops
      // at want bytes. Five seconds of silence, end of stream or an error also stop it, so the
      // result may be short.
      if (want ? got.size() >= want : got.find("\r\n\r\n") != std::string::npos) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  static void Send(int fd, const std::string& s) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error rather than a SIGPIPE that would
    // end the test process.
    ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // One pass of a loop for the client, bounded.
  static bool Pump(TMAEntClientHttp& c) {
    fd_set set;
    FD_ZERO(&set);
    c.AddToSet(set);
    timeval tv{5, 0};
    // Only the client's descriptor is watched; false means nothing arrived within five seconds,
    // otherwise OnReadable's result is passed on.
    if (select(c.fd + 1, &set, nullptr, nullptr, &tv) != 1) return false;
    return c.OnReadable(set);
  }

  TestSandbox box{"brisval-http", TestSandbox::RootVariable::kKeep};
  int listenFd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

struct Recorder : TMAListenerEntClient {
  std::vector<std::string> chunks;
  int closes = 0;
  void OnReceive(TMAEntClient*, const char* data, uint16_t len) override {
    // len is used, not a C string, so zero bytes survive and a zero-length call records an empty
    // chunk.
    chunks.emplace_back(data, len);
  }
  void OnClose(TMAEntClient*) override { ++closes; }
};

}  // namespace

TEST_F(HttpTest, RequestBytes) {
  TMAEntClientHttp c;
  // The connection goes to the address argument, while the Host line carries the name and port, as
  // the expected bytes show.
  ASSERT_TRUE(c.Get("radio.example", "127.0.0.1", port_, "/menu?id=3", ""));
  peer_ = Accept();
  EXPECT_EQ(ReadRequest(peer_),
            "GET /menu?id=3 HTTP/1.0\r\nHost: radio.example:" + std::to_string(port_) + "\r\n\r\n");
  c.Close();
  // The server end is closed before the same client object is reused for Post.
  close(peer_);

  const std::string body = "mac=00:11:22:33:44:55&version=1.2.3&x";  // 37 bytes
  // The literal Content-Length: 37 in want depends on this size.
  ASSERT_EQ(body.size(), 37u);
  ASSERT_TRUE(
      c.Post("update.example", "127.0.0.1", port_, "/check", body.c_str(), "X-A: 1\r\nX-B: 2\r\n"));
  peer_ = Accept();
  const std::string want =
      "POST /check HTTP/1.0\r\nHost: update.example:" + std::to_string(port_) +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 37\r\n"
      "X-A: 1\r\nX-B: 2\r\n\r\n" +
      body;
  // The body follows the blank line, so reading must count bytes rather than stop at the header's
  // end.
  EXPECT_EQ(ReadRequest(peer_, want.size()), want);
}

TEST_F(HttpTest, HostOrPathThatCouldAddLinesIsRefused) {
  const char* bad[] = {"/a b", "/a\r\nX-Evil: 1", "/a\nb", "/a\tb", "/a\x01", "/a\x7f"};
  TMAEntClientHttp c;
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(c.Get("h", "127.0.0.1", port_, path, ""));
    EXPECT_FALSE(c.Post("h", "127.0.0.1", port_, path, "", ""));
    // path + 1 drops the slash so the same bad bytes are tried as the host name.
    EXPECT_FALSE(c.Get(path + 1, "127.0.0.1", port_, "/", ""));
  }
  TMAString withNul;
  // The NUL sits inside a length-4 TMAString, so refusing it means the length is checked, not the
  // C text.
  withNul.SetData("/a\0b", 4);
  EXPECT_FALSE(c.Get("h", "127.0.0.1", port_, withNul, ""));
  EXPECT_FALSE(c.connected);
  // Accept(0) polls without waiting; -1 shows that none of the refused calls ever opened a
  // connection.
  EXPECT_EQ(Accept(0), -1);  // nothing ever connected
}

TEST_F(HttpTest, HeaderAndContentSplitOverReads) {
  Recorder r;
  TMAEntClientHttp c;
  c.listener = &r;
  ASSERT_TRUE(c.Get("h", "127.0.0.1", port_, "/", ""));
  peer_ = Accept();
  ReadRequest(peer_);

  Send(peer_, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r");
  // The header still lacks its final line feed, so nothing is delivered yet.
  ASSERT_TRUE(Pump(c));
  EXPECT_EQ(c.headerDone, 0);
  EXPECT_TRUE(r.chunks.empty());
  Send(peer_, "\n");  // the header ends alone: one OnReceive of length 0
  ASSERT_TRUE(Pump(c));
  EXPECT_EQ(c.headerDone, 1);
  EXPECT_EQ(r.chunks, std::vector<std::string>{""});
  EXPECT_STREQ(c.header.GetString(), "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
  // The content carries a NUL and must arrive whole, with its length.
  Send(peer_, std::string("ab\0c", 4));
  ASSERT_TRUE(Pump(c));
  EXPECT_EQ(r.chunks.back(), std::string("ab\0c", 4));
  EXPECT_EQ(c.content.GetLength(), 4);
  // Without a length, an empty line in the content ends the answer, also
  // when it spans two reads.
  Send(peer_, "x\r\n\r");
  ASSERT_TRUE(Pump(c));
  EXPECT_TRUE(c.connected);  // the search stops at the content's NUL byte
  c.Close();
  close(peer_);
  // Close reports to the listener once.
  EXPECT_EQ(r.closes, 1);

  r.chunks.clear();
  ASSERT_TRUE(c.Get("h", "127.0.0.1", port_, "/", ""));
  peer_ = Accept();
  ReadRequest(peer_);
  // One read holding the header's end and content gives one chunk holding only the content.
  Send(peer_, "HTTP/1.0 200 OK\r\n\r\nfirst");  // header and first content together
  ASSERT_TRUE(Pump(c));
  EXPECT_EQ(r.chunks, std::vector<std::string>{"first"});
  Send(peer_, " line\r\n");
  ASSERT_TRUE(Pump(c));
  // " line\r\n" then "\r\nrest" form an empty line that spans two reads; the answer ends on the
  // second, and "rest" is still kept in content.
  EXPECT_TRUE(c.connected);
  Send(peer_, "\r\nrest");
  ASSERT_TRUE(Pump(c));
  EXPECT_FALSE(c.connected);
  EXPECT_EQ(r.closes, 2);
  EXPECT_STREQ(c.content.GetString(), "first line\r\n\r\nrest");
}

TEST_F(HttpTest, ContentLengthEndsTheAnswerNotAnEmptyLineInside) {
  TMAEntClientHttp c;
  ASSERT_TRUE(c.Get("h", "127.0.0.1", port_, "/", ""));
  peer_ = Accept();
  ReadRequest(peer_);
  // "ab\r\n\r\n" is 6 bytes and "cdefgh" another 6, reaching the 12 announced, so the answer ends
  // there and not at the empty line inside.
  Send(peer_, "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nab\r\n\r\n");
  ASSERT_TRUE(Pump(c));
  EXPECT_TRUE(c.connected);
  Send(peer_, "cdefgh");
  ASSERT_TRUE(Pump(c));
  EXPECT_FALSE(c.connected);
  EXPECT_STREQ(c.content.GetString(), "ab\r\n\r\ncdefgh");
}

TEST(HttpHeader, StatusAndFields) {
  TMAEntClientHttp c;
  // With no header yet, both readers return the default they were given.
  EXPECT_EQ(c.GetStatus(-1), -1);
  EXPECT_STREQ(c.GetHeader("Location", "none").GetString(), "none");

  // Content-Location comes before LOCATION, so a plain substring search would return /wrong; names
  // match regardless of case, and blanks after the colon are skipped.
  c.header =
      "HTTP/1.0 404 Not Found\r\n"
      "Content-Location: /wrong\r\n"
      "content-type:   audio/mpeg\r\n"
      "LOCATION: http://right/\r\n"
      "Content-Length: 1234\r\n"
      "X-Word: abc\r\n"
      "\r\n";
  EXPECT_EQ(c.GetStatus(0), 404);
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Location", "http://right/"},  // never inside Content-Location
      {"Content-Type", "audio/mpeg"},
      {"content-length", "1234"},
      {"Absent", "dflt"},
      {"Word", "dflt"},
      {"HTTP/1.0 404 Not Found\r\nContent-Location", "dflt"},
      {"", "dflt"},
  };
  for (const Case& k : cases)
    EXPECT_STREQ(c.GetHeader(k.name, "dflt").GetString(), k.want) << k.name;
  // The value 1234 is read as a number.
  EXPECT_EQ(c.GetHeaderInt("Content-Length", 7), 1234);
  EXPECT_EQ(c.GetHeaderInt("Absent", 7), 7);
  // A field that is present but not a number reads as 0, not the default.
  EXPECT_EQ(c.GetHeaderInt("X-Word", 7), 0);

  // An ICY status line gives its code just as an HTTP one does.
  c.header = "ICY 200 OK\r\nicy-metaint: 8192\r\n";
  EXPECT_EQ(c.GetStatus(0), 200);
  EXPECT_EQ(c.GetHeaderInt("icy-metaint", 0), 8192);
  // A field whose line end has not arrived is not read.
  c.header = "ICY 200 OK\r\nicy-name: cut";  // no line end yet
  EXPECT_STREQ(c.GetHeader("icy-name", "d").GetString(), "d");
  c.header = "HTTP/1.0 20";
  // A cut status line gives the default rather than the partial 20.
  EXPECT_EQ(c.GetStatus(5), 5);
}

// A server's numbers are read without overflow: one past the int range is
// held at its end.
TEST(HttpHeader, NumbersPastAnIntAreHeldAtItsEnds) {
  const struct {
    const char* value;
    int want;
  } cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"4294967296", 2147483647},
      {"9223372036854775808", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-9223372036854775808", -2147483647 - 1},
      {" +12x", 12},
      {"-", 0},
  };
  TMAEntClientHttp c;
  for (const auto& k : cases) {
    // The field is always present, so the default 7 is never the expected result.
    c.header = (std::string("HTTP/1.0 200 OK\r\nContent-Length: ") + k.value + "\r\n\r\n").c_str();
    EXPECT_EQ(c.GetHeaderInt("Content-Length", 7), k.want) << k.value;
  }
}

TEST_F(HttpTest, SyncAnswersCompleteTruncatedAndTimedOut) {
  struct Case {
    const char* name;
    std::string answer;
    bool closeAfter;
    bool want;
    const char* content;
  } cases[] = {
      {"complete with length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, true,
       "hello"},
      {"complete at close", "HTTP/1.0 200 OK\r\n\r\nhello", true, true, "hello"},
      {"truncated", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhell", true, false, "hell"},
      {"header never ends", "HTTP/1.0 200 OK\r\nX: y", true, false, ""},
      {"not modified", "HTTP/1.0 304 Not Modified\r\nContent-Length: 99\r\n\r\n", true, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // GetSync blocks until the answer ends, so the server runs on its own thread; it captures k by
    // reference, which holds because join comes before the next case.
    std::thread server([&] {
      int fd = Accept();
      // If the client never connects, the thread ends so that join cannot hang.
      if (fd < 0) return;
      ReadRequest(fd);
      send(fd, k.answer.data(), k.answer.size(), MSG_NOSIGNAL);
      if (k.closeAfter)
        close(fd);
      else {
        // Waiting until the client hangs up means this answer can end only by its Content-Length.
        ReadRequest(fd, 1);  // until the client hangs up
        close(fd);
      }
    });
    TMAEntClientHttp c;
    // A 304 counts as complete with empty content despite its Content-Length: 99; a short body or
    // an unfinished header fails.
    EXPECT_EQ(c.GetSync("h", "127.0.0.1", port_, "/", ""), k.want);
    EXPECT_STREQ(c.content.GetString(), k.content);
    c.Close();
    server.join();
  }
}

TEST_F(HttpTest, SyncTimeLimit) {
  int serverFd = -1;
  // serverFd is written on the thread and read only after join.
  std::thread server([&] {
    serverFd = Accept();
    ReadRequest(serverFd);
    Send(serverFd, "HTTP/1.0 200 OK\r\n\r\nsome");  // then keeps the connection open
  });
  TMAEntClientHttp c;
  const auto start = std::chrono::steady_clock::now();
  // The 1 before the body is the one-second limit measured below.
  EXPECT_FALSE(c.PostSync("h", "127.0.0.1", port_, "/", 1, "a=b", ""));
  const double waited =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  server.join();
  // The one-second limit of the machine's clock: never early; late by what
  // a busy machine adds, not for ever.
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 20.0);
  // On timeout the connection and everything received so far are kept.
  EXPECT_TRUE(c.connected);  // left open for the caller
  EXPECT_EQ(c.GetStatus(0), 200);
  EXPECT_STREQ(c.content.GetString(), "some");
  c.Close();
  close(serverFd);
}

// A real peer: Python's own HTTP server for a plain GET.
TEST_F(HttpTest, RealServerPlainGet) {
  // The test is skipped when python3 cannot be run.
  if (system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 missing";
  std::string body;
  // Empty lines run through the whole body, tens of kilobytes, so only Content-Length can end the
  // answer at the right place.
  for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i) + "\r\n\r\n";
  std::ofstream("page.txt") << body;

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // dup2 clears close-on-exec on descriptor 1, so the server's banner reaches the pipe.
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);  // its request log
    // Port 0 lets the server pick a free port; -u makes its banner arrive without buffering.
    execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
           "--directory", ".", static_cast<char*>(nullptr));
    // If exec fails, the banner stays empty, port stays 0, and the check at the end fails after
    // cleanup.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a dead child gives end of stream instead of a
  // hang.
  close(out[1]);
  // "Serving HTTP on 127.0.0.1 port NNNNN (...)": bounded wait for that line.
  std::string banner;
  char ch;
  // The banner is read one byte at a time until its closing parenthesis, with each wait bounded at
  // 30 seconds.
  while (banner.find(')') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 30000) != 1 || read(out[0], &ch, 1) != 1) break;
    banner += ch;
  }
  const size_t at = banner.find(" port ");
  const uint16_t port =
      at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(banner.c_str() + at + 6));
  if (port != 0) {
    TMAEntClientHttp c;
    EXPECT_TRUE(c.GetSync("localhost", "127.0.0.1", port, "/page.txt", ""));
    EXPECT_EQ(c.GetStatus(0), 200);
    EXPECT_EQ(c.GetHeaderInt("content-length", -1), static_cast<int>(body.size()));
    EXPECT_EQ(std::string(c.content.GetString(), static_cast<size_t>(c.content.GetLength())), body);
    // The client has closed once the announced length was read.
    EXPECT_FALSE(c.connected);
  }
  // The server is stopped and reaped before the final assert, so a failure leaves no process
  // behind.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  ASSERT_NE(port, 0) << "no banner from python3 http.server: " << banner;
}
