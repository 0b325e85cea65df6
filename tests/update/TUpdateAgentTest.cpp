// The agent's identity, clean-up countdowns and the passes that need no
// controller, in a sandbox, with a fake clock: pauses move the clock.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/links/UpdateLink.h"
#include "framework/text/TMAIniFile.h"
#include "platform/FakeClock.h"
#include "update/TUpdateAgent.h"
#include "update/UpdateImages.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestSandbox.h"

namespace {

class TestAgent : public TUpdateAgent {
 public:
  TestAgent(FakeClock& clock, PlatformStopSignal& stop) : TUpdateAgent(clock, stop), fake(clock) {}
  void Pause(int ms) override {
    paused += ms;
    fake.Advance(int64_t{ms} * 1000);
  }
  FakeClock& fake;
  int64_t paused = 0;
};

class UpdateAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox.MakeFolders({"/root/data/conf", "/root/data/sav", "/etc", "/mnt", "/dev"});
    sandbox.Write("/etc/wifi.macaddress", "02:42:56:00:00:01");
    sandbox.Write("/root/data/conf/BrisvalVersion.ini",
                  "[Version]\nManufacturer=M\nSW=1.2.3\nHW=2\n");
    sandbox.Write("/root/data/conf/BrisvalUpdate.ini",
                  "[Keys]\nImageKeyA=5dee58ed37ccd0f5ac3d7d2e5f1cea73\nImageKeyB="
                  "f4e3b4a9acc6eb7616bb71b1bf02b3ff\n");
    agent.reset(new TestAgent(clock, stop));
  }
  void TearDown() override { agent.reset(); }

  TestSandbox sandbox{"update-agent"};
  FakeClock clock;
  PlatformStopSignal stop;
  std::unique_ptr<TestAgent> agent;
};

// Runs one state's pass; a watchdog requests a stop when the pass has not
// returned within a generous bound, so that a pass that would wait or spin
// for ever fails instead of hanging.
UpdateState StepWatched(TUpdateAgent& agent, PlatformStopSignal& stop) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) stop.Request();
  });
  const UpdateState next = agent.Step();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  return next;
}

}  // namespace

TEST_F(UpdateAgent, IdentityRepairsUpTimerAndReadsSettings) {
  sandbox.Write("/root/data/sav/BrisvalUpdate.ini", "[Update]\nUpTimer=0\n");
  sandbox.Write("/root/data/sav/BrisvalSetup.ini", "[Update]\nDNSName=updates.test\nTCPPort=0\n");
  ASSERT_EQ(agent->LoadIdentity(), 0);
  EXPECT_EQ(agent->periodicCountdown, 240 * 60);
  EXPECT_EQ(TMAIniFile("/root/data/sav/BrisvalUpdate.ini", true).ReadInt("Update", "UpTimer"), 240);
  EXPECT_EQ(agent->macDigits, "024256000001");
  EXPECT_EQ(agent->serverHost, "updates.test");
  EXPECT_EQ(agent->serverPort, 8080);  // TCPPort 0
  EXPECT_EQ(agent->country + "/" + agent->device + "/" + agent->updateScript,
            "Firmware/brisval/update.php");
  EXPECT_TRUE(agent->keys.Complete());
}

// A saved period the agent cannot count in minutes (35791395 hours x 60
// overflows an int), or no number at all, is the default, and the file is
// repaired; a countdown that went below zero is due, not waited for ever.
TEST_F(UpdateAgent, AnUnusableSavedUpTimerIsTheDefaultAndIsRepaired) {
  const struct {
    std::string saved;
    int hours;
  } cases[] = {
      {"35791395", 240}, {"99999999999999999999", 240},  {"-1", 240},           {"letters", 240},
      {"", 240},         {std::string(65536, '9'), 240}, {"x\x01\x1b[2J", 240}, {"8784", 8784},
      {"1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.substr(0, 24));
    {
      TMAIniFile saved("/root/data/sav/BrisvalUpdate.ini", false);
      saved.WriteString("Update", "UpTimer", c.saved.c_str());
    }
    ASSERT_EQ(agent->LoadIdentity(), 0);
    EXPECT_EQ(agent->periodicCountdown, c.hours * 60);
    EXPECT_EQ(TMAIniFile("/root/data/sav/BrisvalUpdate.ini", true).ReadString("Update", "UpTimer"),
              TMAString(std::to_string(c.hours).c_str()));
    agent->state = UpdateState::UPDATE_STATE_DONE;
    agent->Step();
    EXPECT_EQ(agent->periodicCountdown, c.hours * 60);
  }
  // A count that waited for exactly zero would wait a minute a pass for
  // ever.
  agent->state = UpdateState::UPDATE_STATE_PERIODIC;
  agent->periodicCountdown = -5;
  EXPECT_EQ(StepWatched(*agent, stop), UpdateState::UPDATE_STATE_QUERY);
}

// A descriptor closed while its bit stayed in the wait's set (here the
// listening socket's) fails every select: the agent drops it and goes on
// serving the controller.
TEST_F(UpdateAgent, ADescriptorClosedBehindTheLoopsBackIsDroppedAndTheNextFrameServed) {
  sandbox.Write("/root/data/sav/BrisvalUpdate.ini", "[Update]\nUpTimer=2\n");
  agent->listenPort = FreePort();
  const int controller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::thread connect([&] {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(agent->listenPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Until the agent listens.
    for (int i = 0; i < 3000; i++) {
      if (::connect(controller, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const int started = agent->Start();
  connect.join();
  ASSERT_EQ(started, 0);
  const int listening = ListeningDescriptor(agent->listenPort);
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::close(listening), 0);
  uint8_t record[UpdateLink::kRecordSize];
  UpdateLink::MakeRecord(UpdateLink::BV_IPC_UPDATE_TYPE_NETWORK, 1, 0).Encode(record);
  ASSERT_EQ(::write(controller, record, sizeof record), ssize_t(sizeof record));
  agent->state = UpdateState::UPDATE_STATE_WAIT_NETWORK;
  EXPECT_EQ(StepWatched(*agent, stop), UpdateState::UPDATE_STATE_QUERY);
  ::close(controller);
}

// The saved update host reaches the log as any outside text does: without
// its control bytes, so that it cannot write lines of its own.
TEST_F(UpdateAgent, TheSavedHostReachesTheLogWithoutItsControlBytes) {
  {
    TMAIniFile setup("/root/data/sav/BrisvalSetup.ini", false);
    setup.WriteString("Update", "DNSName", "up\x1b[2J\ndate\x7f\xc2\x85.test");
  }
  ASSERT_EQ(agent->LoadIdentity(), 0);
  testing::internal::CaptureStdout();
  agent->PrintBanner();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("(up?[2J?date??.test)"), std::string::npos) << out;
  for (size_t i = 0; i + 1 < out.size(); i++)
    EXPECT_TRUE(static_cast<unsigned char>(out[i]) >= 0x20 && out[i] != 0x7f) << out;
}

TEST_F(UpdateAgent, IncompleteIdentityFailsStart) {
  sandbox.Write("/root/data/conf/BrisvalVersion.ini", "[Version]\nManufacturer=M\nSW=1.2.3\n");
  EXPECT_EQ(agent->LoadIdentity(), -1);
  sandbox.Write("/root/data/conf/BrisvalVersion.ini",
                "[Version]\nManufacturer=M\nSW=1.2.3\nHW=2\n");
  ASSERT_EQ(unlink(sandbox.Path("/etc/wifi.macaddress").c_str()), 0);
  EXPECT_EQ(agent->Start(), -1);
}

TEST_F(UpdateAgent, CleanUpCountdowns) {
  // After a failure the next check comes 23 to 25 hours later, unless the
  // periodic countdown was already shorter.
  for (int countdown : {0, 100, 5000}) {
    SCOPED_TRACE(countdown);
    agent->state = UpdateState::UPDATE_STATE_FAILED;
    agent->periodicCountdown = countdown;
    agent->guiAttached = 1;
    agent->downloads.resize(2);
    EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_PERIODIC);
    EXPECT_TRUE(agent->downloads.empty());
    EXPECT_EQ(agent->guiAttached, 0);
    if (countdown == 100) {
      EXPECT_EQ(agent->periodicCountdown, 100);
    } else {
      EXPECT_GE(agent->periodicCountdown, 1380);
      EXPECT_LE(agent->periodicCountdown, 1499);
    }
  }
  // Done: the periodic countdown from the user file; a zero there would
  // check again at once, for ever.
  sandbox.Write("/root/data/sav/BrisvalUpdate.ini", "[Update]\nUpTimer=2\n");
  agent->state = UpdateState::UPDATE_STATE_DONE;
  EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_PERIODIC);
  EXPECT_EQ(agent->periodicCountdown, 120);
  sandbox.Write("/root/data/sav/BrisvalUpdate.ini", "[Update]\nUpTimer=0\n");
  agent->state = UpdateState::UPDATE_STATE_DONE;
  agent->Step();
  EXPECT_EQ(agent->periodicCountdown, 240 * 60);
}

TEST_F(UpdateAgent, DueCountdownQueriesAndOfflineQueryFails) {
  ASSERT_EQ(agent->LoadIdentity(), 0);
  agent->state = UpdateState::UPDATE_STATE_PERIODIC;
  agent->periodicCountdown = 0;
  EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_QUERY);
  EXPECT_EQ(agent->event, "2 PERIODIC");
  // The controller never said the network is up: no request goes out.
  EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_FAILED);
  EXPECT_EQ(clock.MonotonicUs(), FakeClock().MonotonicUs());
}

TEST_F(UpdateAgent, UsbKeyImagesAreWrittenOnlyWhenTheirDigestMatches) {
  ASSERT_EQ(agent->LoadIdentity(), 0);
  const std::string kernel(5000, 'k'), ramdisk(3000, 'r');
  const DigestKeys& keys = agent->keys;
  sandbox.Write("/mnt/brisvalk_1.2.10.bin", kernel);
  sandbox.Write("/mnt/brisvalk_1.2.10.md5sum", KeyedMD5Hex(kernel.data(), kernel.size(), keys));
  sandbox.Write("/mnt/brisvalrd_1.3.0.bin", ramdisk);
  sandbox.Write("/mnt/brisvalrd_1.3.0.md5sum", KeyedMD5Hex("other", 5, keys));
  sandbox.Write("/dev/mtd3", std::string(8192, '\0'));
  sandbox.Write("/dev/mtd4", std::string(8192, '\0'));
  agent->state = UpdateState::UPDATE_STATE_LOCAL;
  EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_FLASH);
  ASSERT_EQ(agent->downloads.size(), 1u);
  EXPECT_EQ(agent->downloads[0].url, "brisvalk_1.2.10.bin");
  EXPECT_EQ(agent->imageSource, 2);
  // Written although no progress record can reach a controller here (a
  // failed progress send never stops a write); the flash result cannot be
  // sent either, so the check
  // ends as failed, but the partition holds the image and its checksum.
  EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_FAILED);
  EXPECT_EQ(sandbox.Read("/dev/mtd3").substr(0, kernel.size()), kernel);
  EXPECT_EQ(sandbox.Read("/dev/mtd4"), std::string(8192, '\0'));
}

// What a check of the key reports for each pair of image outcomes: an
// image that was found but refused is a failure, whatever the other
// image's pass found, unless the other image matched (it alone is then
// written).
TEST_F(UpdateAgent, UsbKeyOutcomeReportsARefusedImage) {
  ASSERT_EQ(agent->LoadIdentity(), 0);
  enum class Image { kAbsent, kGood, kTooLarge, kWrongDigest };
  const DigestKeys keys = agent->keys;
  auto lay = [&](const std::string& base, Image image) {
    const std::string bin = "/mnt/" + base + ".bin", sum = "/mnt/" + base + ".md5sum";
    unlink(sandbox.Path(bin).c_str());
    unlink(sandbox.Path(sum).c_str());
    if (image == Image::kAbsent) return;
    const std::string bytes(4000, base[7]);
    sandbox.Write(bin, bytes);
    sandbox.Write(sum, KeyedMD5Hex(bytes.data(), bytes.size(), keys));
    if (image == Image::kWrongDigest) sandbox.Write(sum, KeyedMD5Hex("other", 5, keys));
    if (image == Image::kTooLarge) {
      ASSERT_EQ(truncate(sandbox.Path(bin).c_str(), static_cast<off_t>(kMaxImageSize + 1)), 0);
    }
  };
  const Image kAll[] = {Image::kAbsent, Image::kGood, Image::kTooLarge, Image::kWrongDigest};
  const char* kNames[] = {"absent", "good", "too large", "wrong digest"};
  for (Image kernel : kAll) {
    for (Image ramdisk : kAll) {
      SCOPED_TRACE(std::string("kernel ") + kNames[static_cast<int>(kernel)] + ", ramdisk " +
                   kNames[static_cast<int>(ramdisk)]);
      lay("brisvalk_1.3.0", kernel);
      lay("brisvalrd_1.3.0", ramdisk);
      std::vector<std::string> written;
      if (kernel == Image::kGood) written.push_back("brisvalk_1.3.0.bin");
      if (ramdisk == Image::kGood) written.push_back("brisvalrd_1.3.0.bin");
      const bool refused = (kernel != Image::kAbsent && kernel != Image::kGood) ||
                           (ramdisk != Image::kAbsent && ramdisk != Image::kGood);
      const UpdateState expected = !written.empty() ? UpdateState::UPDATE_STATE_FLASH
                                   : refused        ? UpdateState::UPDATE_STATE_FAILED
                                                    : UpdateState::UPDATE_STATE_DONE;
      agent->ClearDownloads();
      agent->state = UpdateState::UPDATE_STATE_LOCAL;
      EXPECT_EQ(agent->Step(), expected);
      std::vector<std::string> taken;
      for (const DownloadEntry& e : agent->downloads) taken.push_back(e.url);
      EXPECT_EQ(taken, written);
    }
  }
}

TEST_F(UpdateAgent, StopEndsAnyState) {
  stop.Request();
  agent->state = UpdateState::UPDATE_STATE_PERIODIC;
  agent->periodicCountdown = 10;
  EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_EXIT);
  agent->Run();  // returns at once
}

TEST_F(UpdateAgent, PendingCountdownWaitsItsMinutesBeforeDownloading) {
  ASSERT_EQ(agent->LoadIdentity(), 0);
  agent->state = UpdateState::UPDATE_STATE_DOWNLOAD;
  agent->pendingCountdown = 3;
  agent->downloads.resize(1);
  // Offline once the wait is over: the download fails without a request.
  EXPECT_EQ(agent->Step(), UpdateState::UPDATE_STATE_FAILED);
  EXPECT_EQ(agent->pendingCountdown, 0);
  EXPECT_EQ(agent->paused, 3 * 60 * 1000);
}
