// The factory test: names from the key, the factory server exchange and
// the end of the test when the factory network fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "SettingsTestSupport.h"
#include "kernel/settings/TBrisvalKernelIndus.h"

namespace {

class IndusTest : public ::testing::Test {
 protected:
  IndusTest() {
    mkdir(bench.sandbox.Path("/mnt").c_str(), 0755);
    // The name look-up helper, for the factory server's dotted address.
    bench.sandbox.Write("/root/bin/BrisvalDNS", "#!/bin/sh\nprintf '127.0.0.1\\0'\n");
    chmod(bench.sandbox.Path("/root/bin/BrisvalDNS").c_str(), 0755);
  }
  SettingsBench bench;
};

TEST_F(IndusTest, KeyFileNamesStayOnTheKey) {
  mkdir(bench.sandbox.Path("/mnt/pics").c_str(), 0755);
  bench.sandbox.Write("/mnt/pics/up.bmp", "x");
  symlink(bench.sandbox.Path("/etc").c_str(), bench.sandbox.Path("/mnt/out").c_str());
  symlink("up.bmp", bench.sandbox.Path("/mnt/pics/same.bmp").c_str());
  struct Case {
    std::string value;
    bool accepted;
    std::string path;
  } cases[] = {
      {"", true, ""},
      {"pics/up.bmp", true, "/mnt/pics/up.bmp"},
      {"pics/same.bmp", true, "/mnt/pics/same.bmp"},  // a link that stays on the key
      {"missing.bmp", true, "/mnt/missing.bmp"},      // nothing shown later
      {"../etc/passwd", false, ""},
      {"pics/../../etc/passwd", false, ""},
      {"..", false, ""},
      {"/etc/passwd", false, ""},
      {"out/passwd", false, ""},
      {"out", false, ""},
      {std::string(256, 'a'), false, ""},
      {"a\nb", false, ""},
  };
  bench.sandbox.Write("/etc/passwd", "secret");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string path = "old";
    EXPECT_EQ(TBrisvalKernelIndus::KeyFileName(c.value, path), c.accepted);
    EXPECT_EQ(path, c.path);
  }
}

TEST_F(IndusTest, DescriptionWithHostileNamesKeepsOnlySafeFiles) {
  bench.sandbox.Write("/mnt/BrisvalIndus.ini",
                      "[Tests]\nJoystick=yes\nAudio=yes\nKeypad=no\n"
                      "[Sound]\nFile=/etc/passwd\nVolume=5\n"
                      "[Patterns]\nUp=up.bmp\nDown=../../etc/passwd\nLeft=" +
                          std::string(300, 'x') + "\nHome=home.bmp\n");
  TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
  indus.Enter(0);
  EXPECT_EQ(indus.probed, 1);
  EXPECT_EQ(indus.active, 1);
  EXPECT_EQ(indus.keysExpected, 5);
  EXPECT_EQ(indus.remaining, 2);
  EXPECT_EQ(indus.soundFile, "");
  EXPECT_EQ(indus.pictures[0], "/mnt/up.bmp");
  EXPECT_EQ(indus.pictures[1], "");
  EXPECT_EQ(indus.pictures[2], "");
  EXPECT_EQ(indus.pictures[3], "");  // absent
  EXPECT_EQ(indus.pictures[9], "");  // Keypad is off
}

TEST_F(IndusTest, KeyWithoutDescriptionOrTestsDoesNotStart) {
  {
    TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
    indus.Enter(0);
    EXPECT_EQ(indus.probed, 1);
    EXPECT_EQ(indus.active, 0);
  }
  bench.sandbox.Write("/mnt/BrisvalIndus.ini", "[Tests]\nAudio=no\nUpdate=Yes\n");
  TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
  indus.Enter(0);
  EXPECT_EQ(indus.active, 0);
  indus.owner = &bench.owner;
  indus.Draw();
  ASSERT_EQ(bench.owner.reports.size(), 1u);
  EXPECT_EQ(bench.owner.reports[0].what, "finished");
}

// A factory server stand-in on the loopback: it accepts one connection,
// reads the identification, then answers as told.
class StandIn {
 public:
  explicit StandIn(std::string answer, bool close = false) : answer(std::move(answer)) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    listen(listener, 1);
    thread = std::thread([this, close] {
      int c = accept(listener, nullptr, nullptr);
      if (c < 0) return;
      char buf[64];
      size_t got = 0;
      while (got < 20) {
        ssize_t r = read(c, buf + got, 20 - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      identification.assign(buf, got);
      if (!this->answer.empty()) (void)!write(c, this->answer.data(), this->answer.size());
      if (close) {
        ::close(c);
        return;
      }
      // Keeps the connection open until the test is done with it.
      char rest[64];
      while (read(c, rest, sizeof rest) > 0) {}
      ::close(c);
    });
  }
  ~StandIn() { Finish(); }
  // Waits for the stand-in once the client has closed its end.
  void Finish() {
    if (listener >= 0) {
      shutdown(listener, SHUT_RDWR);
      close(listener);
      listener = -1;
    }
    if (thread.joinable()) thread.join();
  }
  std::string answer;
  std::string identification;
  int listener;
  int port = 0;
  std::thread thread;
};

TEST_F(IndusTest, FactoryServerExchangeIsBounded) {
  const std::string good("\x01\x02\x02\x00\x00\x04\x12\x34\x56\x78", 10);
  struct Case {
    const char* what;
    std::string answer;
    bool close;
    bool ok;
  } cases[] = {
      {"answer", good, false, true},
      {"answer then close", good, true, true},
      {"silence", "", false, false},
      {"garbage", "hello there, factory", false, false},
      {"short", good.substr(0, 9), false, false},
      {"closed at once", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StandIn server(c.answer, c.close);
    TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
    indus.serverAddress = "127.0.0.1";
    indus.serverPort = server.port;
    indus.operatorId = 300;
    indus.mac = "0011AABBCCDD";
    indus.replyMilliseconds = 300;
    EXPECT_EQ(indus.ExchangeWithServer(), c.ok);
    if (c.ok) {
      EXPECT_EQ(indus.serverValue, 0x12345678u);
    }
    indus.server.Close();
  }
}

TEST_F(IndusTest, IdentificationCarriesOperatorAndMac) {
  StandIn server(std::string("\x01\x02\x02\x00\x00\x04\x00\x00\x00\x07", 10));
  TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
  indus.serverAddress = "127.0.0.1";
  indus.serverPort = server.port;
  indus.operatorId = 300;
  indus.mac = "0011AABBCCDD";
  ASSERT_TRUE(indus.ExchangeWithServer());
  indus.server.Close();
  server.Finish();
  EXPECT_EQ(server.identification, std::string("\x07\x01\x02\x00\x00\x0e\x01\x2c"
                                               "0011AABBCCDD",
                                               20));
}

TEST_F(IndusTest, UnreachableServerGivesUpAndRemovesTheFactoryNetwork) {
  bench.sandbox.Write("/mnt/BrisvalIndus.ini",
                      "[Tests]\nWifiAndSticker=yes\n[Server]\nAddress=127.0.0.1\nPort=1\n"
                      "[Operator]\nId=3\n[Wifi]\nName=factory\nWPAKey=secretkey\n");
  TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
  indus.connectAttempts = 2;
  indus.Enter(0);
  EXPECT_NE(bench.sandbox.Read("/root/data/sav/BrisvalWifi.ini").find("secretkey"),
            std::string::npos);
  indus.Draw();
  EXPECT_EQ(indus.step, 5);
  EXPECT_FALSE(bench.sandbox.Exists("/root/data/sav/BrisvalWifi.ini"));
  EXPECT_EQ(indus.stickerPending, 0);
}

}  // namespace

namespace {

TEST_F(IndusTest, KeysStepWaitsForEveryKeyOfItsGroups) {
  bench.sandbox.Write("/mnt/BrisvalIndus.ini",
                      "[Tests]\nKeypad=yes\nVolumeAndLeds=yes\n[Patterns]\nHome=home.bmp\n");
  TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
  indus.Enter(0);
  indus.Draw();
  ASSERT_EQ(indus.step, 2);
  EXPECT_EQ(indus.keysExpected, 12);
  EXPECT_TRUE(bench.tool.volumeTarget);
  indus.OnKeyUp(0, 0);  // joystick group is off
  indus.OnKeyHome(0, 0);
  indus.OnKeyHome(0, 0);  // a second press only shows the picture again
  indus.OnKeyFav(0, 0);
  for (uint8_t p = 1; p <= 8; ++p) indus.OnKeyPreset(p, 0, 0);
  EXPECT_EQ(indus.keysPassed, 10);
  // The volume keys count at their third press; the indicator toggles at each.
  for (int i = 0; i < 2; ++i) indus.OnVolumeUp(0, 0);
  EXPECT_EQ(indus.keysPassed, 10);
  EXPECT_EQ(indus.ledOn, 1);
  indus.OnVolumeUp(0, 0);
  EXPECT_EQ(indus.keysPassed, 11);
  EXPECT_EQ(indus.ledOn, 0);
  EXPECT_EQ(indus.step, 2);
  for (int i = 0; i < 3; ++i) indus.OnVolumeDown(0, 0);
  EXPECT_EQ(indus.step, 5);  // every key seen: the end page
}

}  // namespace
