// The main object in-process: a real listening socket on a free port, this
// test as the controller, and a fake fetcher in the forked children that
// answers from a table, logs each request path to a file and can be held at
// a gate (a pipe the test opens) instead of sleeping.
#include "cache/TBrisvalCacheMain.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cache/TBrisvalCacheFetcher.h"
#include "cache/TBrisvalCacheSignals.h"
#include "platform/PlatformStopSignals.h"
#include "framework/links/CacheLink.h"
#include "platform/FakeClock.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestSandbox.h"

using namespace CacheLink;

namespace {

// These match the keys written to BrisvalCache.ini in SetUp, so ExpectedProof in the renewal test
// gives the proof the cache checks against.
constexpr const char* kPasswordKey = "5d331410d7872ad1b10c59791b45ef7a";
constexpr const char* kProofKey = "f4e3b4a9acc6eb7616bb71b1bf02b3ff";
// Written to /etc/wifi.macaddress in SetUp. The renewal test's proof computed from it is accepted,
// so the cache uses this MAC.
constexpr const char* kMac = "02:42:56:00:00:01";

// Builds a minimal cachable menu document for the id, titled "M<id>". extra goes inside the root
// element before the menu.
std::string MenuDoc(int id, const std::string& extra = "") {
  return "<Brisval Version=\"1.5.0\">" + extra + "<Menu MenuID=\"" + std::to_string(id) +
         "\" Title=\"M" + std::to_string(id) +
         "\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"1\"><Node><MenuItem MenuID=\"9\" "
         "Title=\"x\" IconID=\"1\" /></Node></Menu></Brisval>";
}

// Runs in the children: answers by request name, writes "path" lines to a log.
class FakeFetcher : public TBrisvalCacheFetcher {
 public:
  // Runs in a child forked for the request. The log is opened with O_APPEND on each call and gets
  // one line, so lines from several children are added at the end instead of over each other.
  bool Fetch(const ServiceEndpoint& e, const std::string& path, const std::string& headers,
             std::string& body) override {
    int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    // A line holds host:port and path, then the salt, then the menu ids in brackets. For example:
    // "svc.test:81/s.php?WRequest=DateTime 4294967295 [...]".
    std::string line = e.dnsName + ":" + std::to_string(e.tcpPort) + path + " " +
                       HeaderValue(headers, "Sonaret-Salt") + " [" +
                       HeaderValue(headers, "Sonaret-MenuIDs") + "]\n";
    if (fd >= 0) {
      ssize_t ignored = ::write(fd, line.data(), line.size());
      (void)ignored;
      ::close(fd);
    }
    // Only a request whose path contains gatedRequest blocks, reading one byte from the pipe until
    // the test writes it. With gateFd at -1 nothing blocks.
    if (gateFd >= 0 && path.find(gatedRequest) != std::string::npos) {
      char c;
      ssize_t ignored = ::read(gateFd, &c, 1);  // held until the test opens the gate
      (void)ignored;
    }
    // 9 is the length of "WRequest=". The name ends at the first '&', so "Menu&WMenuID=42" gives
    // "Menu".
    std::string request = path.substr(path.find("WRequest=") + 9);
    std::string name = request.substr(0, request.find('&'));
    // A table entry wins. A menu without one is generated from the number after "WMenuID=" (8
    // characters), e.g. 42. Any other name fails the fetch.
    auto it = answers.find(name);
    if (it != answers.end()) {
      body = it->second;
    } else if (name == "Menu") {
      body = MenuDoc(std::atoi(request.c_str() + request.find("WMenuID=") + 8));
    } else {
      return false;
    }
    return true;
  }

  // Returns the text after "Name: " up to the next CR LF, or "?" when the header is absent, so a
  // missing header shows in the log.
  static std::string HeaderValue(const std::string& headers, const std::string& name) {
    size_t at = headers.find(name + ": ");
    if (at == std::string::npos) return "?";
    at += name.size() + 2;
    return headers.substr(at, headers.find("\r\n", at) - at);
  }

  std::string logPath;
  std::map<std::string, std::string> answers;
  int gateFd = -1;
  std::string gatedRequest = "\x01";
};

// The stream is a temporary, so the file is created or truncated, written, and closed within this
// statement.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class CacheMainTest : public ::testing::Test {
 protected:
  // Writes every file the cache reads before constructing and starting it, since Start takes its
  // port and keys from them. Then it connects as the controller.
  void SetUp() override {
    sandbox.MakeFolders({"/root/bin", "/root/data/conf", "/root/data/sav", "/etc", "/var"});
    // A free port per test keeps tests from clashing over one listening port.
    port = FreePort();
    WriteFile(root + "/root/data/conf/BrisvalCache.ini",
              "[Server]\nTCPPort=" + std::to_string(port) +
                  "\n[BrisvalSvc]\nIPAddress=127.0.0.1\nTCPPort=81\nAlias=\nDNSName=svc.test\n"
                  "PHPScript=s.php\n[Keys]\nPasswordKey=" +
                  kPasswordKey + "\nProofKey=" + kProofKey + "\n");
    WriteFile(root + "/root/data/conf/BrisvalVersion.ini", "[Version]\nProduct=P\nVersion=1\n");
    WriteFile(root + "/root/data/conf/BrisvalLanguage.ini", "[Languages]\nCount=1\n0=EN\n[EN]\n");
    WriteFile(root + "/etc/wifi.macaddress", kMac);
    sandbox.Enter("/root/bin");
    // Set before the cache is built. Each child forked for a request gets a copy of the fetcher as
    // it stands then, which is how later changes to answers reach new requests.
    fetcher.logPath = root + "/var/requests.log";
    cache = std::make_unique<TBrisvalCacheMain>(clock, stop, signals, fetcher);
    ASSERT_TRUE(cache->Start());
    controller = Connect();
  }

  // The controller closes before the cache goes. Then every remaining child is waited for, so no
  // forked fetcher outlives the test.
  void TearDown() override {
    if (controller >= 0) ::close(controller);
    cache.reset();
    while (waitpid(-1, nullptr, 0) > 0) {}
  }

  // The kernel completes the connection from the listen backlog, and one RunOnce lets the cache
  // accept it before the socket is returned.
  int Connect() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    cache->RunOnce();  // accept
    return s;
  }

  // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. The whole buffer
  // must go out in one call.
  void Send(const std::vector<uint8_t>& bytes, int to = -1) {
    ASSERT_EQ(::send(to < 0 ? controller : to, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Runs the loop until a whole frame is there for the controller; fails
  // after the watchdog's passes (100 ms each).
  bool NextFrame(std::vector<uint8_t>& frame, int passes = 60, int from = -1) {
    // Each connection has its own buffer, so bytes past one frame stay there for the next call.
    int s = from < 0 ? controller : from;
    std::vector<uint8_t>& buf = from < 0 ? pending : otherPending;
    for (int i = 0; i < passes; ++i) {
      // The 6-byte header holds the payload length in bytes 4 and 5, low byte first. Bytes 0x10,
      // 0x01 give 6 + 272 = 278 bytes.
      if (buf.size() >= 6) {
        size_t len = 6 + (buf[4] | (buf[5] << 8));
        if (buf.size() >= len) {
          frame.assign(buf.begin(), buf.begin() + static_cast<long>(len));
          buf.erase(buf.begin(), buf.begin() + static_cast<long>(len));
          return true;
        }
      }
      // A frame already buffered is returned before the loop runs again. Otherwise the loop makes
      // one pass and everything readable is taken without blocking. The chunk is larger than 6 +
      // 65535, the largest frame.
      cache->RunOnce();
      uint8_t chunk[70000];
      ssize_t n;
      while ((n = ::recv(s, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
        buf.insert(buf.end(), chunk, chunk + n);
    }
    return false;
  }

  // Takes the next frame, checks it is an XML answer with the request id in ArgB, and returns the
  // decoded text. On timeout it records a failure and returns "".
  std::string Answer(uint8_t id) {
    std::vector<uint8_t> f;
    if (!NextFrame(f)) {
      ADD_FAILURE() << "no answer for id " << int(id);
      return "";
    }
    ControlFrameView v;
    EXPECT_TRUE(ViewFrame(f, v));
    EXPECT_EQ(v.Command(), BV_IPC_CACHE_TYPE_XML_RES);
    EXPECT_EQ(v.ArgB(), id);
    std::string text;
    DecodeAnswer(v, text);
    return text;
  }

  void Pump(int passes) {
    for (int i = 0; i < passes; ++i) cache->RunOnce();
  }

  // The whole log is read again on each call, because the children append to it while the loop
  // runs.
  std::vector<std::string> Requests() {
    std::ifstream in(fetcher.logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Runs the loop until the children have made n requests in all.
  void WaitRequests(size_t n) {
    // At most 60 passes; the assertion then fails if fewer lines have arrived.
    for (int i = 0; i < 60 && Requests().size() < n; ++i) cache->RunOnce();
    ASSERT_GE(Requests().size(), n);
  }

  // The network-state frame makes the cache ask for DateTime and then Cache, so two log lines are
  // awaited, and five more passes let it apply both answers. A Cache answer set by the test is
  // kept.
  void NetworkUp() {
    fetcher.answers["DateTime"] =
        "<Brisval><DateTime Date=\"15/06/2031\" GMTTime=\"10:00:00\" /></Brisval>";
    if (!fetcher.answers.count("Cache"))
      fetcher.answers["Cache"] =
          "<Brisval><Cache ValidityMenus=\"600\" ValidityPresets=\"600\" "
          "ValidityFavourites=\"600\" /></Brisval>";
    Send(EncodeNetworkState(true));
    WaitRequests(2);
    Pump(5);
  }

  // Members are built in declaration order: the sandbox before root, which refers to its path, and
  // the clock, stop signal, signals and fetcher before the cache that is given them. The cache is
  // destroyed before all of them.
  TestSandbox sandbox{"cache-main"};
  const std::string& root = sandbox.Root();
  uint16_t port = 0;
  FakeClock clock;
  PlatformStopSignal stop;
  TBrisvalCacheSignals signals;
  FakeFetcher fetcher;
  std::unique_ptr<TBrisvalCacheMain> cache;
  // Set to -1 when a test closes the controller itself, so TearDown does not close it twice.
  int controller = -1;
  // Bytes received but not yet returned as a frame: one buffer for the controller, one for another
  // connection.
  std::vector<uint8_t> pending, otherPending;
};

}  // namespace

// The fixture's cache is dropped first to free its port. With no TCPPort in the ini, Port reports
// the default whether or not the bind succeeds.
TEST_F(CacheMainTest, MissingPortFallsBackTo2004) {
  cache.reset();
  WriteFile(root + "/root/data/conf/BrisvalCache.ini", "[Server]\n");
  TBrisvalCacheMain other(clock, stop, signals, fetcher);
  (void)other.Start();  // the port may be taken: a try, no wait
  EXPECT_EQ(other.Port(), kDefaultPort);
}

// The clock counts microseconds here, so Advance(1000000) is the one second between bind attempts.
TEST_F(CacheMainTest, ATakenPortIsTriedAgainFromTheLoopOncePerSecond) {
  TBrisvalCacheMain other(clock, stop, signals, fetcher);
  EXPECT_FALSE(other.Start());  // the fixture's cache holds the port
  ::close(controller);
  controller = -1;
  cache.reset();  // free now, with the old connection in TIME-WAIT
  // This pass comes less than a second after the failed Start, so no bind is attempted yet.
  other.RunOnce();
  EXPECT_FALSE(other.Listening());  // the next try is a second after the last
  clock.Advance(1000000);
  other.RunOnce();
  EXPECT_TRUE(other.Listening());
}

// Only temporaries named after BrisvalCache.ini are removed. Another ini's temporary with the same
// suffix stays.
TEST_F(CacheMainTest, StartRemovesTheTemporariesOfKilledSaves) {
  const std::string stale = root + "/root/data/sav/BrisvalCache.ini.Xy12Zq";
  WriteFile(stale, "[Synchronization]\nSonaretToken=secret\n");
  WriteFile(root + "/root/data/sav/BrisvalOther.ini.Xy12Zq", "not the cache's");
  ::close(controller);
  controller = -1;
  cache.reset();
  // A fresh cache over the same folders runs Start again, which does the removal.
  cache = std::make_unique<TBrisvalCacheMain>(clock, stop, signals, fetcher);
  ASSERT_TRUE(cache->Start());
  EXPECT_NE(::access(stale.c_str(), F_OK), 0);
  EXPECT_EQ(::access((root + "/root/data/sav/BrisvalOther.ini.Xy12Zq").c_str(), F_OK), 0);
}

// Two frames joined in one send give two answers in order, id 1 then 2. ErrorDocument(false) is
// the answer while the network is down.
TEST_F(CacheMainTest, FramesSplitOrJoinedAreEachAnsweredOnce) {
  std::vector<uint8_t> a = EncodeBare(BV_IPC_CACHE_TYPE_INFOS_REQ, 1);
  std::vector<uint8_t> b = EncodeMenuRequest(2, 42);
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  Send(both);
  EXPECT_EQ(Answer(1), ErrorDocument(false));
  EXPECT_EQ(Answer(2), ErrorDocument(false));
  // A header, then the payload in two reads.
  std::vector<uint8_t> c = EncodeMenuRequest(3, 43);
  // The third frame arrives as the header, then two payload bytes, then the rest, with loop passes
  // between, so partial input must be kept across reads.
  Send(std::vector<uint8_t>(c.begin(), c.begin() + 6));
  Pump(1);
  Send(std::vector<uint8_t>(c.begin() + 6, c.begin() + 8));
  Pump(1);
  Send(std::vector<uint8_t>(c.begin() + 8, c.end()));
  EXPECT_EQ(Answer(3), ErrorDocument(false));
  std::vector<uint8_t> f;
  // Three more passes bring no extra frame, so each request was answered only once.
  EXPECT_FALSE(NextFrame(f, 3));
}

// The ini written below has no [Keys] section.
TEST_F(CacheMainTest, WithoutServiceKeysNoRequestGoesOut) {
  ::close(controller);
  cache.reset();
  WriteFile(root + "/root/data/conf/BrisvalCache.ini",
            "[Server]\nTCPPort=" + std::to_string(port) +
                "\n[BrisvalSvc]\nIPAddress=127.0.0.1\nTCPPort=81\nDNSName=svc.test\n"
                "PHPScript=s.php\n");
  cache = std::make_unique<TBrisvalCacheMain>(clock, stop, signals, fetcher);
  ASSERT_TRUE(cache->Start());
  controller = Connect();
  Send(EncodeNetworkState(true));  // would fetch the date at once
  Pump(3);
  Send(EncodeMenuRequest(4, 42));
  EXPECT_EQ(Answer(4), ErrorDocument(true));  // online, but nothing can be asked
  Pump(3);
  // Neither the date fetch nor the menu request reached the fetcher.
  EXPECT_TRUE(Requests().empty());
}

// A second connection is accepted and closed at once, so recv sees end of stream (0) while the
// first stays the controller.
TEST_F(CacheMainTest, OneControllerAtATimeAndAFreshQueueForTheNext) {
  int second = Connect();
  char byte;
  Pump(2);
  EXPECT_EQ(::recv(second, &byte, 1, 0), 0) << "a second controller is closed at once";
  ::close(second);
  // Half a frame from the first controller, which then goes away.
  std::vector<uint8_t> half = EncodeMenuRequest(7, 5);
  // Four bytes, less than the 6-byte header. The next controller starts with an empty buffer, so
  // its frame is read from its own first byte and id 9 is answered.
  half.resize(4);
  Send(half);
  Pump(1);
  ::close(controller);
  Pump(2);
  controller = Connect();
  Send(EncodeBare(BV_IPC_CACHE_TYPE_INFOS_REQ, 9));
  EXPECT_EQ(Answer(9), ErrorDocument(false));
}

// The Cache answer names menus 7 and 3 and the presets. After DateTime and Cache, the fetches come
// as menu 3, menu 7, then presets.
TEST_F(CacheMainTest, CacheControlQueuesMenusAndRefreshesLowestFirst) {
  fetcher.answers["Cache"] =
      "<Brisval><Cache ValidityMenus=\"600\" ValidityPresets=\"600\" ValidityFavourites=\"600\">"
      "<MustUpdateMenus><MenuID>7</MenuID><MenuID>3</MenuID></MustUpdateMenus>"
      "<MustUpdatePresets /></Cache></Brisval>";
  NetworkUp();
  WaitRequests(5);
  std::vector<std::string> r = Requests();
  ASSERT_EQ(r.size(), 5u);
  // The first request carries salt 4294967295, which is SaltText(-1).
  EXPECT_NE(r[0].find("s.php?WRequest=DateTime 4294967295"), std::string::npos) << r[0];
  EXPECT_NE(r[1].find("WRequest=Cache"), std::string::npos) << r[1];
  EXPECT_NE(r[2].find("WRequest=Menu&WMenuID=3"), std::string::npos) << r[2];
  EXPECT_NE(r[3].find("WRequest=Menu&WMenuID=7"), std::string::npos) << r[3];
  EXPECT_NE(r[4].find("WRequest=Presets"), std::string::npos) << r[4];
  // The DateTime answer given by NetworkUp has been applied to the fake clock.
  EXPECT_EQ(clock.Time(), 1939284000);
  std::vector<uint8_t> f;
  EXPECT_FALSE(NextFrame(f, 3)) << "the cache's own requests never reach the controller";
}

// Validity 0 makes every stored copy expired, so the second request for menu 20 goes to the
// service.
TEST_F(CacheMainTest, StoredCopyStandsInForALateAnswerOnce) {
  fetcher.answers["Cache"] =
      "<Brisval><Cache ValidityMenus=\"0\" ValidityPresets=\"0\" ValidityFavourites=\"0\" "
      "/></Brisval>";
  NetworkUp();
  Send(EncodeMenuRequest(1, 20));
  const std::string stored = Answer(1);
  ASSERT_NE(stored.find("MenuID=\"20\""), std::string::npos);

  // The pipe holds the second fetch of menu 20 in its child until the test writes a byte.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  fetcher.gateFd = gate[0];
  fetcher.gatedRequest = "WMenuID=20";
  clock.Advance(10);
  Send(EncodeMenuRequest(2, 20));
  Pump(3);
  std::vector<uint8_t> f;
  EXPECT_FALSE(NextFrame(f, 2)) << "nothing before the second has passed";
  // 1.1 s on, past the one-second wait, the expired stored copy is sent in place of the held
  // answer.
  clock.Advance(1100000);
  EXPECT_EQ(Answer(2), stored);
  ASSERT_EQ(::write(gate[1], "x", 1), 1);  // the service answers late
  // Four log lines: DateTime, Cache and both fetches of menu 20.
  WaitRequests(4);
  EXPECT_FALSE(NextFrame(f, 5)) << "the late answer only refreshes the store";
  ::close(gate[0]);
  ::close(gate[1]);
}

// The fetch for menu 33 is held at the gate. Its log line is written before it blocks, so
// WaitRequests(3) shows it is in the fetcher before the cancel goes out.
TEST_F(CacheMainTest, CancelledRequestGetsNoAnswerButRefreshesTheStore) {
  NetworkUp();
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  fetcher.gateFd = gate[0];
  fetcher.gatedRequest = "WMenuID=33";
  Send(EncodeMenuRequest(5, 33));
  WaitRequests(3);
  Send(EncodeCancel(5));
  Pump(2);
  ASSERT_EQ(::write(gate[1], "x", 1), 1);
  std::vector<uint8_t> f;
  // Ten passes bring no frame for the cancelled id 5, yet the late answer is still stored.
  EXPECT_FALSE(NextFrame(f, 10));
  std::string text;
  bool expired;
  EXPECT_TRUE(cache->Store().FindMenu(33, text, expired));
  ::close(gate[0]);
  ::close(gate[1]);
}

// Set-preset answers carry an Authentication part with token renewal and redirection. The proof
// and each value are checked before a token is saved or the endpoint moves.
TEST_F(CacheMainTest, RenewalAndRedirectionAreChecked) {
  NetworkUp();
  // Computed from the MAC and keys the cache was configured with, so it equals the proof the cache
  // expects.
  const std::string proof = ServiceProtocol::ExpectedProof(kMac, kPasswordKey, kProofKey);
  // Wraps an Authentication part in a Brisval answer with a presets part beside it.
  auto withAuth = [](const std::string& inner) {
    return "<Brisval><Authentication>" + inner +
           "</Authentication><Presets><Preset Button=\"1\" MenuID=\"5\" Title=\"P\" IconID=\"1\" "
           "/></Presets></Brisval>";
  };
  auto sync = [](const std::string& p, const std::string& t) {
    return "<Synchronization><DefaultSonaretPassword>" + p +
           "</DefaultSonaretPassword><SetNewSonaretToken>" + t +
           "</SetNewSonaretToken></Synchronization>";
  };
  const std::string savedIni = root + "/root/data/sav/BrisvalCache.ini";
  const std::string setupIni = root + "/root/data/sav/BrisvalSetup.ini";

  // Set-preset requests always go to the service (presets would come from
  // memory). A token too long for its field, then a lower-case proof: refused.
  fetcher.answers["SetPreset"] = withAuth(sync(proof, std::string(64, 'a')));
  // 64 characters is one more than IsValidToken allows, so this renewal is refused.
  Send(EncodeSetPreset(1, PresetPayload{1, 5}));
  Answer(1);
  // The proof in lower case. ExpectedProof gives upper-case hex and this one is refused, so the
  // comparison is case-sensitive, and the redirection in the same answer is dropped too.
  std::string lower = proof;
  for (char& ch : lower) ch = static_cast<char>(tolower(ch));
  fetcher.answers["SetPreset"] =
      withAuth(sync(lower, "goodtoken") +
               "<SetNewSvcAddress Host=\"evil.test\" IPAddress=\"10.9.9.9\" "
               "Port=\"80\">x</SetNewSvcAddress>");
  Send(EncodeSetPreset(2, PresetPayload{1, 5}));
  Answer(2);
  struct stat st;
  EXPECT_NE(::stat(savedIni.c_str(), &st), 0) << "no token may be written";
  EXPECT_EQ(cache->Endpoint().dnsName, "svc.test") << "no redirection after a failed proof";

  // Bad redirections without a proof: port 0, a line break in the alias.
  fetcher.answers["SetPreset"] =
      withAuth("<SetNewSvcAddress Host=\"b.test\" IPAddress=\"10.0.0.2\">v2</SetNewSvcAddress>");
  // This redirection has no Port attribute, so it is refused as port 0.
  Send(EncodeSetPreset(3, PresetPayload{1, 5}));
  Answer(3);
  // &#13;&#10; become CR and LF inside the alias, which IsValidAlias rejects.
  fetcher.answers["SetPreset"] = withAuth(
      "<SetNewSvcAddress Host=\"b.test\" IPAddress=\"10.0.0.2\" Port=\"81\">v2 "
      "HTTP/1.0&#13;&#10;X: "
      "y</SetNewSvcAddress>");
  Send(EncodeSetPreset(4, PresetPayload{1, 5}));
  Answer(4);
  EXPECT_EQ(cache->Endpoint().dnsName, "svc.test");

  // The right proof with a redirection: token saved 0600, sent on, endpoint moved.
  fetcher.answers["SetPreset"] =
      withAuth(sync(proof, "goodtoken") +
               "<SetNewSvcAddress Host=\"b.test\" IPAddress=\"10.0.0.2\" "
               "Port=\"8081\">v2</SetNewSvcAddress>");
  Send(EncodeSetPreset(5, PresetPayload{1, 5}));
  std::vector<uint8_t> f;
  // The new token arrives as a TOKEN frame before the XML answer to id 5.
  ASSERT_TRUE(NextFrame(f));
  ControlFrameView v;
  ASSERT_TRUE(ViewFrame(f, v));
  std::string token;
  ASSERT_EQ(v.Command(), BV_IPC_CACHE_TYPE_TOKEN);
  ASSERT_TRUE(DecodeToken(v, token));
  EXPECT_EQ(token, "goodtoken");
  Answer(5);
  // The ini holding the token is readable and writable by its owner only.
  ASSERT_EQ(::stat(savedIni.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(cache->Endpoint().dnsName, "b.test");
  EXPECT_EQ(cache->Endpoint().tcpPort, 8081);
  EXPECT_EQ(cache->Endpoint().alias, "v2");
  // The new endpoint is also written to BrisvalSetup.ini, the file a later Start takes its
  // endpoint from.
  std::ifstream setup(setupIni);
  std::stringstream setupText;
  setupText << setup.rdbuf();
  EXPECT_NE(setupText.str().find("DNSName=b.test"), std::string::npos);

  // The next request goes to the new endpoint with salt 1.
  fetcher.answers.erase("SetPreset");
  // The Infos request checks the new host, port and alias segment and the salt of 1 in its log
  // line.
  fetcher.answers["Infos"] =
      "<Brisval><Infos DelayOfNextRequest=\"1\"><Info StaticText=\"s\">"
      "<InfoItem ScrollingText=\"t\" /></Info></Infos></Brisval>";
  Send(EncodeBare(BV_IPC_CACHE_TYPE_INFOS_REQ, 6));
  Answer(6);
  EXPECT_NE(Requests().back().find("b.test:8081/v2/s.php?WRequest=Infos 1 "), std::string::npos)
      << Requests().back();
}

// Validity 0 expires the root menu at once. Even so, the second request is answered from memory
// while a refresh goes out unanswered.
TEST_F(CacheMainTest, RootMenuIsAnsweredFromMemoryOnceAndRefreshedSilently) {
  fetcher.answers["Cache"] =
      "<Brisval><Cache ValidityMenus=\"0\" ValidityPresets=\"0\" ValidityFavourites=\"0\" "
      "/></Brisval>";
  NetworkUp();
  Send(EncodeMenuRequest(1, 0));
  const std::string first = Answer(1);
  clock.Advance(10);
  Send(EncodeMenuRequest(2, 0));
  EXPECT_EQ(Answer(2), first);
  WaitRequests(4);  // DateTime, Cache, the first menu 0, the silent refresh
  std::vector<uint8_t> f;
  EXPECT_FALSE(NextFrame(f, 5)) << "exactly one answer for the stored root menu";
  // Ids of menus answered from memory are reported too.
  Send(EncodeBare(BV_IPC_CACHE_TYPE_INFOS_REQ, 3));
  Answer(3);
  // The bracketed field is the Sonaret-MenuIDs header. Both root-menu fetches carry 0, and the
  // later Infos request carries none.
  EXPECT_NE(Requests().back().find("[]"), std::string::npos) << Requests().back();
  EXPECT_NE(Requests()[2].find("[0]"), std::string::npos) << Requests()[2];
  EXPECT_NE(Requests()[3].find("[0]"), std::string::npos) << Requests()[3];
}

// A 70000-byte attribute cannot fit a frame whose length field holds at most 65535, so the online
// error document is sent once instead.
TEST_F(CacheMainTest, AnswerTooLargeForTheLinkBecomesTheErrorDocument) {
  NetworkUp();
  // Well-formed, accepted by the store, but one frame cannot carry it.
  std::string big = "<Brisval><Infos DelayOfNextRequest=\"1\"><Info StaticText=\"" +
                    std::string(70000, 's') +
                    "\"><InfoItem ScrollingText=\"t\" /></Info></Infos></Brisval>";
  fetcher.answers["Infos"] = big;
  Send(EncodeBare(BV_IPC_CACHE_TYPE_INFOS_REQ, 1));
  EXPECT_EQ(Answer(1), ErrorDocument(true));
  std::vector<uint8_t> f;
  EXPECT_FALSE(NextFrame(f, 3));
}

// Each case writes the [Cache] section of BrisvalSetup.ini and starts a fresh cache. Its endpoint
// comes from there or else from BrisvalCache.ini: svc.test, 81, empty alias, s.php.
TEST_F(CacheMainTest, EndpointFromSettingsWithFactoryFallBack) {
  cache.reset();
  ::close(controller);
  controller = -1;
  const std::string setup = root + "/root/data/sav/BrisvalSetup.ini";
  struct Case {
    const char* cache;
    const char* dns;
    uint16_t port;
    const char* alias;
    const char* script;
  } cases[] = {
      // Complete: taken as it is.
      {"IPAddress=10.0.0.5\nTCPPort=8000\nAlias=a\nDNSName=mine.test\nPHPScript=m.php\n",
       "mine.test", 8000, "a", "m.php"},
      // No host name: all five from the factory, alias and script included.
      {"IPAddress=10.0.0.5\nTCPPort=8000\nAlias=a\nDNSName=\nPHPScript=m.php\n", "svc.test", 81, "",
       "s.php"},
      // Values no redirection would be taken with (a port past 16 bits, not
      // its low bits; a host name or alias with a control byte or a blank)
      // are none: all five from the factory.
      {"IPAddress=10.0.0.5\nTCPPort=73536\nAlias=a\nDNSName=mine.test\nPHPScript=m.php\n",
       "svc.test", 81, "", "s.php"},
      {"IPAddress=10.0.0.5\nTCPPort=-1\nAlias=a\nDNSName=mine.test\nPHPScript=m.php\n",
       "svc.test", 81, "", "s.php"},
      {"IPAddress=10.0.0.5\nTCPPort=8000\nAlias=a\nDNSName=h\x1B[2J\x85\nPHPScript=m.php\n",
       "svc.test", 81, "", "s.php"},
      {"IPAddress=10.0.0.5 x\nTCPPort=8000\nAlias=a\nDNSName=mine.test\nPHPScript=m.php\n",
       "svc.test", 81, "", "s.php"},
      {"IPAddress=10.0.0.5\nTCPPort=8000\nAlias=a\x7F\nDNSName=mine.test\nPHPScript=m.php\n",
       "svc.test", 81, "", "s.php"},
      // Complete but the script: only the script from the factory.
      {"IPAddress=10.0.0.5\nTCPPort=8000\nAlias=a\nDNSName=mine.test\n", "mine.test", 8000, "a",
       "s.php"},
  };
  // For 73536 = 65536 + 8000, the low 16 bits would read as a valid 8000, so the value must be
  // refused as a whole.
  for (const Case& c : cases) {
    WriteFile(setup, std::string("[Cache]\n") + c.cache);
    TBrisvalCacheMain other(clock, stop, signals, fetcher);
    ASSERT_TRUE(other.Start());
    EXPECT_EQ(other.Endpoint().dnsName, c.dns) << c.cache;
    EXPECT_EQ(other.Endpoint().tcpPort, c.port) << c.cache;
    EXPECT_EQ(other.Endpoint().alias, c.alias) << c.cache;
    EXPECT_EQ(other.Endpoint().phpScript, c.script) << c.cache;
  }
  // Network up re-reads a complete section only, the script only when set.
  TBrisvalCacheMain other(clock, stop, signals, fetcher);
  // This cache starts from the last case's file, so its endpoint is mine.test:8000 before any
  // reload.
  ASSERT_TRUE(other.Start());
  // Port 0, port 65537 and a host with a control byte each leave the endpoint unchanged.
  WriteFile(setup, "[Cache]\nIPAddress=10.0.0.6\nTCPPort=0\nDNSName=x.test\n");
  other.ReloadServiceSettings();
  EXPECT_EQ(other.Endpoint().dnsName, "mine.test");
  WriteFile(setup, "[Cache]\nIPAddress=10.0.0.6\nTCPPort=65537\nDNSName=x.test\n");
  other.ReloadServiceSettings();
  EXPECT_EQ(other.Endpoint().dnsName, "mine.test");
  WriteFile(setup, "[Cache]\nIPAddress=10.0.0.6\nTCPPort=9000\nDNSName=x\x1B[2J\n");
  other.ReloadServiceSettings();
  EXPECT_EQ(other.Endpoint().dnsName, "mine.test");
  // A complete section is taken. The empty alias replaces "a", and with no PHPScript line the
  // script stays s.php.
  WriteFile(setup, "[Cache]\nIPAddress=10.0.0.6\nTCPPort=9000\nDNSName=x.test\nAlias=\n");
  other.ReloadServiceSettings();
  EXPECT_EQ(other.Endpoint().dnsName, "x.test");
  EXPECT_EQ(other.Endpoint().tcpPort, 9000);
  EXPECT_EQ(other.Endpoint().alias, "");
  EXPECT_EQ(other.Endpoint().phpScript, "s.php");
}

// A descriptor closed while its bit stayed in the loop's set fails every
// select: the loop drops it and goes on serving the controller.
TEST_F(CacheMainTest, ADescriptorClosedBehindTheLoopsBackIsDroppedAndTheNextFrameServed) {
  const int stray = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(stray, 0);
  // Registers a descriptor with no session, then closes it while it is still in the loop's set.
  cache->OnSessionFdOpened(nullptr, stray);
  ::close(stray);
  Send(EncodeBare(BV_IPC_CACHE_TYPE_INFOS_REQ, 9));
  // The request is still answered once the bad descriptor has been dropped.
  EXPECT_EQ(Answer(9), ErrorDocument(false));
}
