#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <poll.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntDNS.h"
#include "framework/net/TMAEntRetry.h"
#include "framework/net/TMAEntSelect.h"
#include "framework/net/TMAEntServer.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/net/TMAListenerEntServer.h"
#include "framework/text/TMAString.h"
#include "platform/FakeClock.h"
#include "tests/support/TestSandbox.h"

namespace {

// Ends the test program when a test hangs, instead of stalling CI.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex);
          if (!cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
            std::fprintf(stderr, "watchdog: test hung for %d s\n", seconds);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    cv.notify_one();
    thread.join();
  }

 private:
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::thread thread;
};

int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

bool HasUncollectedChild() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD;
}

// Runs each test in a fresh folder holding a stand-in ./BrisvalDNS.
class NetTest : public testing::Test {
 protected:
  void SetUp() override {
    box.Enter("");
    Helper("printf '127.0.0.1\\0'");
  }
  void Helper(const std::string& body) {
    std::ofstream("BrisvalDNS.new") << "#!/bin/sh\n" << body << "\n";
    chmod("BrisvalDNS.new", 0755);
    rename("BrisvalDNS.new", "BrisvalDNS");
  }
  TestSandbox box{"brisval-net", TestSandbox::RootVariable::kKeep};
};

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A plain socket connected to port, for the peer side of a test.
int PeerConnect(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(0, connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
  return s;
}

// An owner as the loop contract describes it: one master set, adopts or
// refuses in OnAccept, takes closed clients out of the set in OnClose.
class Owner : public TMAListenerEntServer, public TMAListenerEntClient {
 public:
  void OnAccept(TMAEntServer*, TMAEntClient* client) override {
    ++accepted;
    if (refuse || (single && last != nullptr)) {
      ++refused;
      client->Close();
      return;
    }
    client->listener = this;
    client->AddToSet(master);
    last = client;
  }
  void OnReceive(TMAEntClient*, const char* data, uint16_t len) override {
    received.append(data, len);
  }
  void OnClose(TMAEntClient* client) override {
    ++closes;
    connectedDuringClose = client->connected;
    secondCloseResult = client->Close();
    client->RemoveFromSet(master);
    if (client == last) last = nullptr;
  }
  // One pass of the loop over the given objects.
  int Pass(TMAEntServer* server, std::vector<TMAEntClient*> clients, long timeoutUs = 1000000) {
    fd_set ready;
    const int n = TMAEntSelect::Wait(master, ready, timeoutUs);
    if (server) server->OnReadable(ready);
    for (auto* c : clients) c->OnReadable(ready);
    return n;
  }

  fd_set master{};
  bool refuse = false;
  bool single = false;  // one client at a time, as the programs' links
  int refused = 0;
  int accepted = 0;
  int closes = 0;
  int connectedDuringClose = -1;
  bool secondCloseResult = true;
  TMAEntClient* last = nullptr;
  std::string received;
};

}  // namespace

TEST_F(NetTest, LookUpAnswers) {
  Watchdog dog(20);
  TMAEntDNS dns;
  TMAString address("unchanged");
  const struct {
    const char* helper;
    bool ok;
    const char* address;
  } cases[] = {
      {"printf '10.0.0.7\\0ignored'", true, "10.0.0.7"},
      {"printf '\\0'", false, "unchanged"},
      {"exit 0", false, "unchanged"},
      {"printf '10.0.0.7'", false, "unchanged"},  // no NUL: incomplete
      {"printf '%s\\0' \"$1 $#\"", true, "radio.example 1"},
  };
  for (const auto& c : cases) {
    Helper(c.helper);
    address = "unchanged";
    EXPECT_EQ(c.ok, dns.Resolve("radio.example", address)) << c.helper;
    EXPECT_STREQ(c.address, address.GetString()) << c.helper;
    EXPECT_FALSE(HasUncollectedChild()) << c.helper;
  }
  unlink("BrisvalDNS");
  EXPECT_FALSE(dns.Resolve("radio.example", address));
  EXPECT_FALSE(HasUncollectedChild());  // the failed start has ended and been collected
}

TEST_F(NetTest, LookUpRefusesOptionLikeHostsAndLeavesOtherChildrenAlone) {
  Watchdog dog(20);
  Helper("touch ran; printf '1.2.3.4\\0'");
  TMAEntDNS dns;
  TMAString address;
  EXPECT_FALSE(dns.Resolve("-h", address));
  EXPECT_FALSE(dns.Resolve("", address));
  EXPECT_NE(0, access("ran", F_OK));

  // The helper inherits no descriptor of the program.
  const int programFd = dup(1);
  Helper("if [ -e /proc/$$/fd/" + std::to_string(programFd) +
         " ]; then printf 'leak\\0'; else printf 'none\\0'; fi");
  EXPECT_TRUE(dns.Resolve("x", address));
  EXPECT_STREQ("none", address.GetString());
  close(programFd);

  // A child of the program's own that ends during a look-up is its to collect.
  const pid_t own = fork();
  if (own == 0) _exit(7);
  siginfo_t info{};
  ASSERT_EQ(0, waitid(P_PID, own, &info, WEXITED | WNOWAIT));  // ended, not collected
  EXPECT_TRUE(dns.Resolve("x", address));
  int status = 0;
  ASSERT_EQ(own, waitpid(own, &status, 0));
  EXPECT_EQ(7, WEXITSTATUS(status));
}

TEST_F(NetTest, AThousandLookUpsLeaveNoDescriptorOrZombie) {
  Watchdog dog(120);
  TMAEntDNS dns;
  TMAString address;
  const int before = OpenDescriptors();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(dns.Resolve("localhost", address)) << i;
  EXPECT_EQ(before, OpenDescriptors());
  EXPECT_FALSE(HasUncollectedChild());
}

TEST_F(NetTest, LoopContract) {
  Watchdog dog(30);
  Owner owner;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  ASSERT_TRUE(server.AddToSet(owner.master));
  const uint16_t port = PortOf(server.fd);

  // The server is bound to the address it was given, not to every interface.
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  getsockname(server.fd, reinterpret_cast<sockaddr*>(&bound), &len);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), bound.sin_addr.s_addr);
  TMAEntServer taken;
  const int before = OpenDescriptors();
  EXPECT_FALSE(taken.Open("127.0.0.1", port));
  EXPECT_EQ(before, OpenDescriptors());

  TMAEntClient client;
  client.listener = &owner;
  ASSERT_TRUE(client.Connect("127.0.0.1", port));
  EXPECT_FALSE(client.Connect("127.0.0.1", port));  // already connected: kept
  EXPECT_EQ(1, client.connected);
  client.AddToSet(owner.master);
  owner.Pass(&server, {});
  ASSERT_EQ(1, owner.accepted);
  ASSERT_NE(nullptr, owner.last);
  TMAEntClient* accepted = owner.last;
  EXPECT_EQ(&server, accepted->owner);

  ASSERT_TRUE(client.Write("hello", 5));
  while (owner.received.size() < 5) owner.Pass(&server, {accepted, &client});
  EXPECT_EQ("hello", owner.received);

  // A client whose bit is clear reads nothing.
  fd_set none;
  FD_ZERO(&none);
  EXPECT_FALSE(accepted->OnReadable(none));

  // The peer closes: OnClose once, `connected` already 0, a second Close false.
  ASSERT_TRUE(client.Close());
  EXPECT_EQ(1, owner.closes);
  EXPECT_FALSE(client.Close());
  while (owner.closes < 2) owner.Pass(&server, {accepted});
  EXPECT_EQ(0, owner.connectedDuringClose);
  EXPECT_FALSE(owner.secondCloseResult);
  EXPECT_EQ(accepted, server.closedClient);
  EXPECT_EQ(0, server.clients.count);
  // Nothing closed is left in the master set: select still works.
  EXPECT_GE(owner.Pass(&server, {}, 0), 0);
}

TEST_F(NetTest, ClosedClientsAreDeletedAtTheNextCloseAndRefusedOnesAtOnce) {
  Watchdog dog(30);
  Owner owner;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  server.AddToSet(owner.master);
  const uint16_t port = PortOf(server.fd);

  const int p1 = PeerConnect(port);
  owner.Pass(&server, {});
  TMAEntClient* first = owner.last;
  const int p2 = PeerConnect(port);
  owner.Pass(&server, {});
  TMAEntClient* second = owner.last;
  ASSERT_EQ(2, server.clients.count);

  close(p1);
  while (owner.closes < 1) owner.Pass(&server, {first, second});
  EXPECT_EQ(first, server.closedClient);
  close(p2);
  while (owner.closes < 2)
    owner.Pass(&server, {second});  // `first` is deleted now: never ask it again
  EXPECT_EQ(second, server.closedClient);
  EXPECT_EQ(0, server.clients.count);

  // Refused clients never pile up in the server.
  owner.refuse = true;
  std::vector<int> peers;
  for (int i = 0; i < 20; ++i) {
    peers.push_back(PeerConnect(port));
    owner.Pass(&server, {});
  }
  EXPECT_EQ(22, owner.accepted);
  EXPECT_EQ(0, server.clients.count);
  for (int p : peers) {
    char b;
    EXPECT_EQ(0, read(p, &b, 1));  // closed by the server
    close(p);
  }
}

TEST_F(NetTest, AClientThatReconnectsAtOnceFindsItsOldConnectionClosed) {
  Watchdog dog(30);
  Owner owner;
  owner.single = true;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  server.AddToSet(owner.master);
  const uint16_t port = PortOf(server.fd);
  const int first = PeerConnect(port);
  owner.Pass(&server, {});
  ASSERT_NE(nullptr, owner.last);

  // Its last words, its close and its new connection are all ready in one
  // pass; the loop serves the server first, then the client it holds (by
  // then the new one, maybe under the old one's descriptor number).
  ASSERT_EQ(3, write(first, "bye", 3));
  close(first);
  const int second = PeerConnect(port);
  while (owner.accepted < 2) {
    fd_set ready;
    TMAEntSelect::Wait(owner.master, ready, 1000000);
    server.OnReadable(ready);
    if (owner.last) owner.last->OnReadable(ready);
  }
  EXPECT_EQ("bye", owner.received);
  EXPECT_EQ(1, owner.closes);
  EXPECT_EQ(0, owner.refused);
  ASSERT_NE(nullptr, owner.last);
  EXPECT_EQ(1, server.clients.count);
  ASSERT_EQ(2, write(second, "hi", 2));
  while (owner.received.size() < 5) owner.Pass(&server, {owner.last});
  EXPECT_EQ("byehi", owner.received);
  close(second);
}

TEST_F(NetTest, APortIsListenedOnAgainAtOnceAndTakesConnectsThatComeTogether) {
  Watchdog dog(30);
  Owner owner;
  uint16_t port = 0;
  {
    TMAEntServer server;
    server.listener = &owner;
    ASSERT_TRUE(server.Open("127.0.0.1", 0));
    server.AddToSet(owner.master);
    port = PortOf(server.fd);
    const int peer = PeerConnect(port);
    owner.Pass(&server, {});
    ASSERT_NE(nullptr, owner.last);
    // The server's side closes first, so its port has a connection in
    // TIME-WAIT, as after a program's restart.
    owner.last->Close();
    close(peer);
  }
  TMAEntServer again;
  ASSERT_TRUE(again.Open("127.0.0.1", port));

  // Connects that arrive before the loop accepts complete without waiting
  // for a retransmission.
  std::vector<int> peers;
  for (int i = 0; i < 5; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    EXPECT_TRUE(rc == 0 || errno == EINPROGRESS);
    peers.push_back(s);
  }
  for (int s : peers) {
    pollfd p{s, POLLOUT, 0};
    EXPECT_EQ(1, poll(&p, 1, 500));
    int error = -1;
    socklen_t len = sizeof error;
    getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
    EXPECT_EQ(0, error);
    close(s);
  }
}

TEST(TMAEntRetryTest, AttemptsAreDueOncePerPeriodOfTheMonotonicClock) {
  FakeClock clock;
  TMAEntRetry retry(clock, 1000000);
  EXPECT_EQ(0, retry.WaitUs());
  EXPECT_TRUE(retry.Due());  // the first at once
  EXPECT_FALSE(retry.Due());
  EXPECT_EQ(1000000, retry.WaitUs());
  clock.Advance(999999);
  EXPECT_FALSE(retry.Due());
  EXPECT_EQ(1, retry.WaitUs());
  (void)clock.SetTime(0);  // setting the date changes nothing
  EXPECT_FALSE(retry.Due());
  clock.Advance(1);
  EXPECT_EQ(0, retry.WaitUs());
  EXPECT_TRUE(retry.Due());
  EXPECT_FALSE(retry.Due());
  retry.Reset();
  EXPECT_TRUE(retry.Due());
}

TEST_F(NetTest, PacedReadFollowsTheInjectedClock) {
  Watchdog dog(30);
  Owner owner;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  server.AddToSet(owner.master);
  const int peer = PeerConnect(PortOf(server.fd));
  owner.Pass(&server, {});
  TMAEntClient* client = owner.last;
  ASSERT_NE(nullptr, client);

  FakeClock clock;
  client->SetClock(&clock);
  client->SetReadRate(1000);
  const std::string data(40000, 'd');
  ASSERT_EQ(static_cast<ssize_t>(data.size()), write(peer, data.data(), data.size()));

  // A loop leaves the socket out of its wait until a twentieth of a
  // second's bytes may be read (50 at 1000 B/s): 50 ms after a read.
  const struct {
    int64_t advanceUs;
    size_t expectRead;
    long waitAfterUs;
  } steps[] = {
      {3000000, 3000, 50000},    // 3 s at 1000 B/s
      {500, 0, 49500},           // 0.5 ms allows nothing, and the allowance keeps growing
      {1000, 1, 50000},          // 1.5 ms since the last read: 1 byte
      {20000000, 16384, 50000},  // capped at one buffer
  };
  size_t total = 0;
  for (const auto& s : steps) {
    clock.Advance(s.advanceUs);
    EXPECT_EQ(1, owner.Pass(&server, {client}));
    EXPECT_EQ(total + s.expectRead, owner.received.size()) << s.advanceUs;
    EXPECT_EQ(s.waitAfterUs, client->PaceWaitUs()) << s.advanceUs;
    total = owner.received.size();
  }
  client->SetReadRate(-1);  // unpaced: read whenever readable
  EXPECT_EQ(0, client->PaceWaitUs());
  client->SetReadRate(1000);
  clock.Advance(50000);
  EXPECT_EQ(0, client->PaceWaitUs());
  close(peer);
}

TEST_F(NetTest, WritesToAGonePeerFailWithoutSignal) {
  Watchdog dog(30);
  struct sigaction dfl {
  }, old{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);  // a SIGPIPE would end the test program

  Owner owner;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  server.AddToSet(owner.master);
  TMAEntClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", PortOf(server.fd)));
  owner.Pass(&server, {});
  ASSERT_NE(nullptr, owner.last);

  static char big[70000];
  EXPECT_FALSE(client.Write(big, sizeof big));  // above 65,535: refused, never cut short
  owner.last->Close();                          // the peer goes away
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !client.Write(big, 65535);
  EXPECT_TRUE(failed);
  sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(NetTest, ConnectGivesUpAfterFiveSecondsAndLeavesTheProgramsAlarm) {
  Watchdog dog(30);
  // A listener that never accepts, with its one-connection queue filled:
  // further handshakes get no answer.
  const int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, listen(l, 0));
  const uint16_t port = PortOf(l);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    a.sin_port = htons(port);
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(s);
  }
  pollfd queued{fillers[0], POLLOUT, 0};
  ASSERT_EQ(1, poll(&queued, 1, 5000));  // the first handshake is done and waits in the queue

  struct sigaction mine {
  }, old{}, after{};
  mine.sa_handler = [](int) {};
  sigaction(SIGALRM, &mine, &old);
  alarm(100);  // the program's own alarm

  const int before = OpenDescriptors();
  TMAEntClient client;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Connect("127.0.0.1", port));
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Five seconds of the machine's time, and a busy machine's lateness on
  // top (far from the system's own two minutes for a handshake).
  EXPECT_GE(took, 4.5);
  EXPECT_LE(took, 20.0);
  EXPECT_EQ(0, client.connected);
  EXPECT_EQ(before, OpenDescriptors());

  const unsigned left = alarm(0);
  EXPECT_GE(left, 80u);
  EXPECT_LE(left, 96u);
  sigaction(SIGALRM, nullptr, &after);
  EXPECT_EQ(mine.sa_handler, after.sa_handler);
  sigaction(SIGALRM, &old, nullptr);
  for (int s : fillers) close(s);
  close(l);
}

TEST_F(NetTest, ASignalDuringSelectDispatchesNothing) {
  Watchdog dog(30);
  struct sigaction usr {
  }, old{};
  usr.sa_handler = [](int) {};  // no SA_RESTART: select fails with EINTR
  sigaction(SIGUSR1, &usr, &old);

  Owner owner;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  server.AddToSet(owner.master);

  // Signals keep coming until the loop has seen one, however late select starts.
  const pthread_t loop = pthread_self();
  std::atomic<bool> stop{false};
  std::thread signaller([loop, &stop] {
    while (!stop) {
      pthread_kill(loop, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // Without the emptied set the server would block in accept for ever.
  const int result = owner.Pass(&server, {}, 5000000);
  const int error = errno;
  stop = true;
  signaller.join();
  EXPECT_EQ(-1, result);
  EXPECT_EQ(EINTR, error);
  EXPECT_EQ(0, owner.accepted);
  sigaction(SIGUSR1, &old, nullptr);
}

// A client closed without its listener (as a request that failed closes)
// gives the owner no OnClose in which to clear its bit: the object clears
// the master set it was added to, or every later select would fail.
TEST_F(NetTest, AClosedDescriptorLeavesTheMasterSetWhicheverPathClosesIt) {
  Watchdog dog(30);
  Owner owner;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  ASSERT_TRUE(server.AddToMasterSet(owner.master));
  TMAEntClient client;
  ASSERT_TRUE(client.Connect("127.0.0.1", PortOf(server.fd)));
  ASSERT_TRUE(client.AddToMasterSet(owner.master));
  ASSERT_TRUE(FD_ISSET(client.fd, &owner.master));

  ASSERT_TRUE(client.Close());  // no listener: nobody else clears the bit
  EXPECT_FALSE(FD_ISSET(client.fd, &owner.master));
  EXPECT_GE(owner.Pass(&server, {}, 0), 0);

  const int listening = server.fd;
  ASSERT_TRUE(server.Close());
  EXPECT_FALSE(FD_ISSET(listening, &owner.master));
  EXPECT_GE(owner.Pass(nullptr, {}, 0), 0);
}

// A descriptor closed behind its object's back fails every select. The
// loop drops it, the object closes (its owner hears OnClose) without
// closing the number again, which a new descriptor may hold by then, and
// the next frame is served.
TEST_F(NetTest, ALoopDropsADescriptorClosedBehindItsBackAndServesTheNextFrame) {
  Watchdog dog(30);
  Owner owner;
  TMAEntServer server;
  server.listener = &owner;
  ASSERT_TRUE(server.Open("127.0.0.1", 0));
  ASSERT_TRUE(server.AddToMasterSet(owner.master));
  const int first = PeerConnect(PortOf(server.fd));
  owner.Pass(&server, {});
  ASSERT_NE(nullptr, owner.last);
  TMAEntClient* accepted = owner.last;
  const int lostFd = accepted->fd;

  ASSERT_EQ(0, close(lostFd));
  fd_set ready;
  EXPECT_EQ(-1, TMAEntSelect::Wait(owner.master, ready, 0));
  EXPECT_EQ(EBADF, errno);
  fd_set lost;
  EXPECT_EQ(1, TMAEntSelect::DropClosed(owner.master, lost, "test"));
  EXPECT_EQ(EBADF, errno);
  EXPECT_TRUE(FD_ISSET(lostFd, &lost));
  EXPECT_FALSE(FD_ISSET(lostFd, &owner.master));
  EXPECT_TRUE(FD_ISSET(server.fd, &owner.master));

  const int reused = open("/dev/null", O_RDONLY | O_CLOEXEC);  // likely lostFd's number
  ASSERT_GE(reused, 0);
  EXPECT_TRUE(server.CloseIfLost(lost));
  EXPECT_EQ(1, owner.closes);
  EXPECT_EQ(0, accepted->connected);
  EXPECT_NE(-1, fcntl(reused, F_GETFD)) << "the number was closed again";
  EXPECT_FALSE(server.CloseIfLost(lost));
  EXPECT_EQ(1, server.listening);

  const int second = PeerConnect(PortOf(server.fd));
  ASSERT_EQ(5, send(second, "next!", 5, MSG_NOSIGNAL));
  for (int pass = 0; pass < 100 && owner.received.size() < 5; pass++) {
    if (owner.last)
      owner.Pass(&server, {owner.last});
    else
      owner.Pass(&server, {});
  }
  EXPECT_EQ("next!", owner.received);
  close(reused);
  close(first);
  close(second);
}

// An interrupted wait is no failure: nothing is dropped.
TEST_F(NetTest, AnInterruptedWaitDropsNothing) {
  fd_set master;
  FD_ZERO(&master);
  int pair[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  FD_SET(pair[0], &master);
  close(pair[1]);
  const int stale = pair[1];
  FD_SET(stale, &master);
  fd_set lost;
  errno = EINTR;
  EXPECT_EQ(0, TMAEntSelect::DropClosed(master, lost, "test"));
  EXPECT_TRUE(FD_ISSET(stale, &master));
  errno = EBADF;
  EXPECT_EQ(1, TMAEntSelect::DropClosed(master, lost, "test"));
  EXPECT_TRUE(FD_ISSET(pair[0], &master));
  EXPECT_FALSE(FD_ISSET(stale, &master));
  close(pair[0]);
}
