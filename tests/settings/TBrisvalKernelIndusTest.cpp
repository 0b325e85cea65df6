// The factory test: names from the key, files read only from the key, the
// factory server exchange and the end of the test when the factory network
// fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "SettingsTestSupport.h"
#include "framework/service/TBVImageDigest.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/settings/TBrisvalKernelIndus.h"
#include "tests/support/OpenWatch.h"

namespace {

// Below the folder dir (a file system path): 17 nested folders of 250
// characters each, data as Kernel.bin in the deepest, and a link "next" in
// the eighth leading down to the deepest. So "<hop>/next/Kernel.bin" is a
// short name for a file whose real path is longer than PATH_MAX (each
// folder is made from its parent's descriptor). Returns hop, the path from
// dir to the eighth folder; deepest gets the deepest folder's descriptor,
// the caller's to close.
std::string DeepFolders(const std::string& dir, const std::string& data, int& deepest) {
  constexpr int kLevels = 17, kHop = 8;
  const std::string name(250, 'd');
  std::string hop, down;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), hopFd = -1;
  for (int level = 1; level <= kLevels && fd >= 0; ++level) {
    std::string& path = level <= kHop ? hop : down;
    path += (path.empty() ? "" : "/") + name;
    mkdirat(fd, name.c_str(), 0755);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (level == kHop + 1) {
      hopFd = fd;
    } else {
      close(fd);
    }
    fd = next;
  }
  const int file = openat(fd, "Kernel.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_EQ(write(file, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(file);
  EXPECT_EQ(symlinkat(down.c_str(), hopFd, "next"), 0);
  close(hopFd);
  deepest = fd;
  return hop;
}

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
  symlink("nothing.bmp", bench.sandbox.Path("/mnt/pics/ghost.bmp").c_str());
  symlink(bench.sandbox.Path("/etc/gone.bmp").c_str(), bench.sandbox.Path("/mnt/gone.bmp").c_str());
  // Chains of links to files whose real paths are too long for realpath.
  int deepest = -1;
  mkdir(bench.sandbox.Path("/etc/deep").c_str(), 0755);
  std::string hop = DeepFolders(bench.sandbox.Path("/etc/deep"), "x", deepest);
  close(deepest);
  symlink((bench.sandbox.Path("/etc/deep") + "/" + hop).c_str(),
          bench.sandbox.Path("/mnt/far").c_str());
  mkdir(bench.sandbox.Path("/mnt/deep").c_str(), 0755);
  hop = DeepFolders(bench.sandbox.Path("/mnt/deep"), "x", deepest);
  close(deepest);
  symlink(("deep/" + hop).c_str(), bench.sandbox.Path("/mnt/near").c_str());
  struct Case {
    std::string value;
    bool accepted;
    std::string path;
  } cases[] = {
      {"", true, ""},
      {"pics/up.bmp", true, "/mnt/pics/up.bmp"},
      {"pics/same.bmp", true, "/mnt/pics/same.bmp"},  // a link that stays on the key
      {"missing.bmp", true, "/mnt/missing.bmp"},      // nothing shown later
      {"nofolder/up.bmp", true, "/mnt/nofolder/up.bmp"},
      {"pics/ghost.bmp", true, "/mnt/pics/ghost.bmp"},  // dangling, on the key
      {"near/next/Kernel.bin", true, "/mnt/near/next/Kernel.bin"},
      {"far/next/Kernel.bin", false, ""},
      {"out/nonexistent", false, ""},  // off the key, then missing
      {"out/nofolder/x", false, ""},
      {"gone.bmp", false, ""},  // dangling, off the key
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

// The firmware of a key whose folders are links, or become links after the
// key was checked: the Kernel image (key.bin, kSize bytes) lies on the key
// in a folder of each case's own, and a different image of the same size
// (and its own digest file) lies off the key in /outside/real, and at the
// end of a chain of folders too long for realpath.
TEST_F(IndusTest, FirmwareIsReadOnlyFromTheKeyWhateverItsLinks) {
  constexpr size_t kSize = 5000;
  constexpr int kKernel = 4;
  ASSERT_STREQ(TBrisvalKernelIndusFlash::kPartitions[kKernel].key, "Kernel");
  const std::string partition = TBrisvalKernelIndusFlash::kPartitions[kKernel].device;
  const std::string keyA(32, 'a'), keyB(32, 'b');
  bench.sandbox.Write("/root/data/conf/BrisvalUpdate.ini",
                      "[Keys]\nImageKeyA=" + keyA + "\nImageKeyB=" + keyB + "\n");
  auto digest = [&](const std::string& data) {
    TBVImageDigest d;
    d.Add(data.data(), data.size());
    return d.FinishKeyed(keyA, keyB) + "  Kernel.bin\n";
  };
  const std::string onKey(kSize, 'k'), offKey(kSize, 'X'), before(kSize, 'o');
  bench.sandbox.Write("/outside/real/Kernel.bin", offKey);
  bench.sandbox.Write("/outside/real/Kernel.md5sum", digest(offKey));
  int deepOff = -1;
  const std::string offHop = DeepFolders(bench.sandbox.Path("/outside"), offKey, deepOff);
  // Texts named as their keys, so that a page shows which text it is.
  std::string texts = "[Languages]\nCount=1\n0=Factory\n[Factory]\n";
  for (const char* key : {"UPDATE_END", "UPDATE_FAILED", "FINISH"})
    texts += std::string("BV_KERNEL_INDUS_") + key + "=" + key + "\n";
  bench.sandbox.Write("/mnt/BrisvalIndusLanguage.ini", texts);

  auto key = [&](const std::string& name) { return bench.sandbox.Path("/mnt/" + name); };
  auto image = [&](const std::string& folder, bool withDigest) {
    bench.sandbox.Write("/mnt/" + folder + "/Kernel.bin", onKey);
    if (withDigest) bench.sandbox.Write("/mnt/" + folder + "/Kernel.md5sum", digest(onKey));
  };
  auto link = [&](const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), key(name).c_str()), 0) << name;
  };
  // name, a real folder until now, becomes a link to target.
  auto swap = [&](const std::string& name, const std::string& target) {
    ASSERT_EQ(rename(key(name).c_str(), key(name + ".was").c_str()), 0) << name;
    link(target, name);
  };
  const std::string real = bench.sandbox.Path("/outside/real");

  enum Outcome { kWritten, kRefusedName, kWriteFailed };
  struct Case {
    const char* what;
    // Lays out the key in the folder id; returns the [Firmware] Kernel value.
    std::function<std::string(const std::string& id)> lay;
    // After the check, before the writing; may be empty.
    std::function<void(const std::string& id)> change;
    Outcome outcome;
  } cases[] = {
      {"real folders",
       [&](const std::string& id) { image(id + "/fw", false); return id + "/fw/Kernel.bin"; },
       nullptr, kWritten},
      {"folder linked off the key before the check",
       [&](const std::string& id) { link(real, id); return id + "/Kernel.bin"; }, nullptr,
       kRefusedName},
      {"link off the key, then a missing name",
       [&](const std::string& id) { link(real, id); return id + "/none/Kernel.bin"; },
       [&](const std::string&) { bench.sandbox.Write("/outside/real/none/Kernel.bin", offKey); },
       kRefusedName},
      {"dangling link off the key, its target made after the check",
       [&](const std::string& id) {
         link(bench.sandbox.Path("/outside/later"), id);
         return id + "/Kernel.bin";
       },
       [&](const std::string&) { bench.sandbox.Write("/outside/later/Kernel.bin", offKey); },
       kRefusedName},
      {"chain of links past PATH_MAX, off the key",
       [&](const std::string& id) {
         link(bench.sandbox.Path("/outside/") + offHop, id);
         return id + "/next/Kernel.bin";
       },
       nullptr, kRefusedName},
      {"chain of links past PATH_MAX, on the key",
       [&](const std::string& id) {
         int deepest = -1;
         EXPECT_EQ(mkdir(key(id).c_str(), 0755), 0);
         const std::string hop = DeepFolders(key(id), onKey, deepest);
         close(deepest);
         link(hop, id + "/chain");
         return id + "/chain/next/Kernel.bin";
       },
       nullptr, kWritten},
      {"link that leaves the key and comes back onto it",
       [&](const std::string& id) {
         image(id + "/real", true);
         link("../../mnt/" + id + "/real", id + "/fw");
         return id + "/fw/Kernel.bin";
       },
       nullptr, kWritten},
      {"folder swapped for a link off the key after the check",
       [&](const std::string& id) { image(id + "/fw", false); return id + "/fw/Kernel.bin"; },
       [&](const std::string& id) { swap(id + "/fw", real); }, kWriteFailed},
      {"folder with its digest file swapped for a link off the key after the check",
       [&](const std::string& id) { image(id + "/fw", true); return id + "/fw/Kernel.bin"; },
       [&](const std::string& id) { swap(id + "/fw", real); }, kWriteFailed},
      {"key's top folder swapped for a link off the key after the check",
       [&](const std::string& id) { image(id + "/fw", false); return id + "/fw/Kernel.bin"; },
       [&](const std::string& id) {
         bench.sandbox.Write("/outside/real/fw/Kernel.bin", offKey);
         swap(id, real);
       },
       kWriteFailed},
      {"image swapped for a link off the key after the check",
       [&](const std::string& id) { image(id + "/fw", false); return id + "/fw/Kernel.bin"; },
       [&](const std::string& id) { swap(id + "/fw/Kernel.bin", real + "/Kernel.bin"); },
       kWriteFailed},
      {"folder swapped after the check for a link to the same image on the key",
       [&](const std::string& id) {
         image(id + "/fw", true);
         image(id + "/copy", true);
         return id + "/fw/Kernel.bin";
       },
       [&](const std::string& id) { swap(id + "/fw", "copy"); }, kWritten},
  };
  OpenWatch watchOutside(bench.sandbox.Path("/outside")), watchReal(real),
      watchDeep("/proc/self/fd/" + std::to_string(deepOff));
  ASSERT_TRUE(watchOutside.Ok() && watchReal.Ok() && watchDeep.Ok());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "case" + std::to_string(++n);
    bench.sandbox.Write(partition, before);
    const std::string value = c.lay(id);
    bench.sandbox.Write("/mnt/BrisvalIndus.ini",
                        "[Tests]\nUpdate=yes\n[Firmware]\nKernel=" + value + "\n");
    TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
    indus.Enter(0);
    indus.Draw();
    if (c.change) c.change(id);
    indus.OnKeyRight(0, 0);
    std::string page;  // the last page's text
    for (const std::string& line : bench.display.Trace())
      if (line.compare(0, 2, "0f") == 0) page = line.substr(line.find('\''));
    const char* expected[] = {"'UPDATE_END'", "'FINISH'", "'UPDATE_FAILED Kernel'"};
    EXPECT_EQ(page, expected[c.outcome]);
    EXPECT_TRUE(bench.sandbox.Read(partition) == (c.outcome == kWritten ? onKey : before));
  }
  EXPECT_EQ(watchOutside.FilesOpened(), std::vector<std::string>{});
  EXPECT_EQ(watchReal.FilesOpened(), std::vector<std::string>{});
  EXPECT_EQ(watchDeep.FilesOpened(), std::vector<std::string>{});
  close(deepOff);
}

// The description, its texts and the pictures are the key's files too; the
// description and the texts are read only up to their limit.
TEST_F(IndusTest, DescriptionTextsAndPicturesAreReadOnlyFromTheKey) {
  const std::string description = "[Tests]\nKeypad=yes\n[Patterns]\nHome=pics/home.bmp\n";
  const std::string texts = "[Languages]\nCount=1\n0=Factory\n[Factory]\n"
                            "BV_KERNEL_INDUS_BUTTONS_TITLE=";
  constexpr size_t kLimit = TMAIniFile::kMaxKeyFileSize;
  // text grown by a comment line to size bytes.
  auto padded = [](const std::string& text, size_t size) {
    return text + ";" + std::string(size - text.size() - 2, '-') + "\n";
  };
  bench.sandbox.Write("/outside/description.ini", description);
  bench.sandbox.Write("/outside/texts.ini", texts + "off the key\n");
  bench.sandbox.Write("/outside/pics/home.bmp", "off the key");
  OpenWatch watchOutside(bench.sandbox.Path("/outside")),
      watchPictures(bench.sandbox.Path("/outside/pics"));
  ASSERT_TRUE(watchOutside.Ok() && watchPictures.Ok());
  auto link = [&](const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(bench.sandbox.Path(target).c_str(), bench.sandbox.Path(name).c_str()), 0);
  };
  alarm(60);  // watchdog: a blocking open of the FIFO ends the test program

  // A description off the key, one that is not a file, or one past the
  // limit starts nothing.
  const std::string keyDescription = bench.sandbox.Path("/mnt/BrisvalIndus.ini");
  const struct {
    const char* what;
    std::function<void()> lay;
    uint8_t active;
  } descriptions[] = {
      {"a link off the key", [&] { link("/outside/description.ini", "/mnt/BrisvalIndus.ini"); },
       0},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(keyDescription.c_str(), 0600), 0); }, 0},
      {"one byte past the limit",
       [&] { bench.sandbox.Write("/mnt/BrisvalIndus.ini", padded(description, kLimit + 1)); }, 0},
      {"at the limit",
       [&] { bench.sandbox.Write("/mnt/BrisvalIndus.ini", padded(description, kLimit)); }, 1},
  };
  for (const auto& c : descriptions) {
    SCOPED_TRACE(c.what);
    c.lay();
    TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
    indus.Enter(0);
    EXPECT_EQ(indus.active, c.active);
    ASSERT_EQ(unlink(keyDescription.c_str()), 0);
  }

  // Texts off the key or past the limit are none.
  bench.sandbox.Write("/mnt/BrisvalIndus.ini", description);
  bench.sandbox.Write("/mnt/pics/home.bmp", "on the key");
  const std::string keyTexts = bench.sandbox.Path("/mnt/BrisvalIndusLanguage.ini");
  const struct {
    const char* what;
    std::function<void()> lay;
    std::vector<std::string> shown;
  } textFiles[] = {
      {"a link off the key", [&] { link("/outside/texts.ini", "/mnt/BrisvalIndusLanguage.ini"); },
       {}},
      {"one byte past the limit",
       [&] {
         bench.sandbox.Write("/mnt/BrisvalIndusLanguage.ini", padded(texts + "Keys\n", kLimit + 1));
       },
       {}},
      {"at the limit",
       [&] {
         bench.sandbox.Write("/mnt/BrisvalIndusLanguage.ini", padded(texts + "Keys\n", kLimit));
       },
       {"'Keys'"}},
  };
  for (const auto& c : textFiles) {
    SCOPED_TRACE(c.what);
    c.lay();
    TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
    indus.Enter(0);
    ASSERT_EQ(indus.active, 1);
    indus.Draw();
    ASSERT_EQ(indus.step, 2);
    std::vector<std::string> shown;  // the titles with a text
    for (const std::string& title : bench.Titles())
      if (title != "''") shown.push_back(title);
    EXPECT_EQ(shown, c.shown);
    ASSERT_EQ(unlink(keyTexts.c_str()), 0);
  }

  // A picture is read from the key at each press, so a folder swapped for
  // a link off the key shows nothing.
  TBrisvalKernelIndus indus(&bench.display.client, &bench.tool, nullptr, nullptr, &bench.play);
  indus.Enter(0);
  ASSERT_EQ(indus.active, 1);
  indus.Draw();
  ASSERT_EQ(indus.step, 2);
  auto pictures = [&] {
    std::vector<std::string> sent;
    for (const std::string& line : bench.display.Trace())
      if (line.compare(0, 2, "21") == 0) sent.push_back(line);
    return sent;
  };
  indus.OnKeyHome(0, 0);
  EXPECT_EQ(pictures(), std::vector<std::string>{"21 a0 b0 len10"});
  ASSERT_EQ(rename(bench.sandbox.Path("/mnt/pics").c_str(),
                   bench.sandbox.Path("/mnt/pics.was").c_str()),
            0);
  link("/outside/pics", "/mnt/pics");
  indus.OnKeyHome(0, 0);
  EXPECT_EQ(pictures(), std::vector<std::string>{});
  alarm(0);

  EXPECT_EQ(watchOutside.FilesOpened(), std::vector<std::string>{});
  EXPECT_EQ(watchPictures.FilesOpened(), std::vector<std::string>{});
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
