// Image pairing and digests, the USB key search, and flash writing into
// sandbox partition files with the partition checksum.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/service/TBVImageDigest.h"
#include "platform/ConfinedFile.h"
#include "platform/FlashPartition.h"
#include "update/UpdateImages.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/TestSandbox.h"

namespace {

const DigestKeys kKeys{"5dee58ed37ccd0f5ac3d7d2e5f1cea73", "f4e3b4a9acc6eb7616bb71b1bf02b3ff"};

class UpdateImagesFiles : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.MakeFolders({"/mnt", "/dev"}); }

  TestSandbox sandbox{"update-images"};
};

DownloadEntry Entry(const std::string& url, const std::string& content) {
  DownloadEntry e;
  e.url = url;
  e.content = content;
  return e;
}

std::string ServerDigest(const std::string& image) {
  return PlainMD5Hex(image.data(), image.size()) + KeyedMD5Hex(image.data(), image.size(), kKeys);
}

uint32_t LoadLE(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8) |
         (static_cast<uint8_t>(s[at + 2]) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

}  // namespace

TEST(UpdateImages, VerifyFailsWhenAnyPairFails) {
  const std::string k = "kernel image", rd = "ramdisk image";
  struct Case {
    const char* name;
    std::string kernelDigest, ramdiskDigest;
    int result;
    bool kernelVerified, ramdiskVerified;
  };
  std::string badKeyed = ServerDigest(k);
  badKeyed[40] = badKeyed[40] == '0' ? '1' : '0';
  const Case cases[] = {
      {"both match", ServerDigest(k), ServerDigest(rd), 0, true, true},
      // The first pair failing must not be hidden by a good last pair.
      {"kernel fails, ramdisk matches", ServerDigest(rd), ServerDigest(rd), 1, false, true},
      {"kernel matches, ramdisk fails", ServerDigest(k), ServerDigest(k), 1, true, false},
      {"plain digest matches, keyed one does not", badKeyed, ServerDigest(rd), 1, false, true},
      {"digest file of 32 characters only", ServerDigest(k).substr(0, 32), ServerDigest(rd), 1,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DownloadEntry> list = {Entry("http://h/x/brisvalk.bin", k),
                                       Entry("http://h/x/brisvalk.md5sum", c.kernelDigest),
                                       Entry("http://h/x/brisvalrd.bin", rd),
                                       Entry("http://h/x/brisvalrd.md5sum", c.ramdiskDigest)};
    EXPECT_EQ(VerifyImages(list, kKeys), c.result);
    EXPECT_EQ(list[0].verified, c.kernelVerified);
    EXPECT_EQ(list[2].verified, c.ramdiskVerified);
    if (!c.kernelVerified) {
      EXPECT_TRUE(list[0].content.empty());
    }
  }
  std::vector<DownloadEntry> unpaired = {Entry("http://h/x/brisvalk.bin", k),
                                         Entry("http://h/x/other.md5sum", "x"), Entry("nourl", k)};
  EXPECT_EQ(VerifyImages(unpaired, kKeys), -1);
}

TEST_F(UpdateImagesFiles, FindsTheNewestUsbImageWithItsDigestFile) {
  FirmwareVersion running;
  ASSERT_TRUE(ParseFirmwareVersion("1.2.3", running));
  std::string name;
  EXPECT_EQ(FindLocalImage("/mnt/", kKernelImagePrefix, running, name), 1);  // empty key

  sandbox.Write("/mnt/brisvalk_1.1.99.bin", "old");
  sandbox.Write("/mnt/brisvalk_1.1.99.md5sum", "x");
  sandbox.Write("/mnt/brisvalk_1.2.3.bin", "same");
  sandbox.Write("/mnt/brisvalk_1.2.3.md5sum", "x");
  EXPECT_EQ(FindLocalImage("/mnt/", kKernelImagePrefix, running, name), 1);  // none newer

  sandbox.Write("/mnt/brisvalk_1.2.10.bin", "new");
  sandbox.Write("/mnt/brisvalk_9.9.9.md5sum", "a digest file alone is no image");
  sandbox.Write("/mnt/brisvalk_8.0.0.bin.txt", "not an image name");
  EXPECT_EQ(FindLocalImage("/mnt/", kKernelImagePrefix, running, name),
            -1);  // its digest is missing
  sandbox.Write("/mnt/brisvalk_1.2.10.md5sum", "x");
  EXPECT_EQ(FindLocalImage("/mnt/", kKernelImagePrefix, running, name), 0);
  EXPECT_EQ(name, "brisvalk_1.2.10.bin");
  EXPECT_EQ(FindLocalImage("/nothing/", kKernelImagePrefix, running, name), -1);
}

// The key's folder is reached from the mount folder without following a
// link at any name: a folder that is a link, or lies below one, is no key,
// and nothing where the link leads is listed or opened.
TEST_F(UpdateImagesFiles, AKeysFolderThatIsALinkIsNotSearched) {
  FirmwareVersion running;
  ASSERT_TRUE(ParseFirmwareVersion("1.2.3", running));
  for (const char* folder : {"/mnt/key/", "/outer/usb/"}) {
    sandbox.Write(std::string(folder) + "brisvalk_2.0.0.bin", "new");
    sandbox.Write(std::string(folder) + "brisvalk_2.0.0.md5sum", "x");
  }
  const std::string outer = sandbox.Path("/outer");
  ASSERT_EQ(symlink((outer + "/usb").c_str(), sandbox.Path("/mnt/abs").c_str()), 0);
  ASSERT_EQ(symlink("../outer/usb", sandbox.Path("/mnt/rel").c_str()), 0);
  ASSERT_EQ(symlink("../outer", sandbox.Path("/mnt/via").c_str()), 0);
  OpenWatch watchUsb(outer + "/usb");
  ASSERT_TRUE(watchUsb.Ok());
  const struct {
    const char* directory;
    int found;
  } cases[] = {
      {"/mnt/key/", 0}, {"/mnt/abs/", -1}, {"/mnt/rel/", -1}, {"/mnt/via/usb/", -1},
  };
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(FindLocalImage(c.directory, kKernelImagePrefix, running, name), c.found)
        << c.directory;
  }
  EXPECT_EQ(watchUsb.TimesOpened(), 0);
  EXPECT_EQ(watchUsb.FilesOpened(), std::vector<std::string>{});
}

TEST_F(UpdateImagesFiles, ReadsAUsbImageOnlyWhenItsKeyedDigestMatches) {
  const std::string image(300000, 'k');
  sandbox.Write("/mnt/brisvalk_1.3.0.bin", image);
  std::string content;
  EXPECT_EQ(ReadLocalImage("/mnt/brisvalk_1.3.0.bin", content, kKeys), -1);  // no digest file
  sandbox.Write("/mnt/brisvalk_1.3.0.md5sum", PlainMD5Hex(image.data(), image.size()));
  EXPECT_EQ(ReadLocalImage("/mnt/brisvalk_1.3.0.bin", content, kKeys),
            -1);  // plain digest is not enough
  EXPECT_TRUE(content.empty());
  sandbox.Write("/mnt/brisvalk_1.3.0.md5sum",
                KeyedMD5Hex(image.data(), image.size(), kKeys) + "  brisvalk_1.3.0.bin\n");
  EXPECT_EQ(ReadLocalImage("/mnt/brisvalk_1.3.0.bin", content, kKeys), 0);
  EXPECT_EQ(content, image);
}

// What a key holds can be anything and can change after the search: an
// image or a digest file is taken only as a regular file of the key, at
// each open, and what is not one is no image, found at once.
TEST_F(UpdateImagesFiles, UsbImagesAreReadOnlyAsRegularFilesOfTheKey) {
  FirmwareVersion running;
  ASSERT_TRUE(ParseFirmwareVersion("1.2.3", running));
  const std::string older(5000, 'o'), newer(6000, 'n'), offKey(6000, 'X');
  auto digest = [](const std::string& image) {
    return KeyedMD5Hex(image.data(), image.size(), kKeys) + "  image.bin\n";
  };
  sandbox.Write("/outside/brisvalk_2.0.0.bin", offKey);
  sandbox.Write("/outside/brisvalk_2.0.0.md5sum", digest(offKey));
  const std::string outside = sandbox.Path("/outside");
  OpenWatch watchOutside(outside);
  ASSERT_TRUE(watchOutside.Ok());

  enum Entry { kImage, kDigest };
  const char* kNames[] = {"brisvalk_2.0.0.bin", "brisvalk_2.0.0.md5sum"};
  std::string dir;  // the row's key folder, a device path ending in "/"
  auto at = [&](Entry e) { return sandbox.Path(dir + kNames[e]); };
  auto link = [&](Entry e, const std::string& target) {
    unlink(at(e).c_str());
    ASSERT_EQ(symlink(target.c_str(), at(e).c_str()), 0);
  };
  auto fifo = [&](Entry e) {
    unlink(at(e).c_str());
    ASSERT_EQ(mkfifo(at(e).c_str(), 0644), 0);
  };
  auto folder = [&](Entry e) {
    unlink(at(e).c_str());
    ASSERT_EQ(mkdir(at(e).c_str(), 0755), 0);
  };
  struct Case {
    const char* what;
    std::function<void()> before;  // before the search
    std::function<void()> after;   // after it, before the read
    const char* found;             // the search's choice, "" for -1
    const std::string* read;       // what the read gives, null for -1
  } cases[] = {
      {"a regular image and its digest file", nullptr, nullptr, "brisvalk_2.0.0.bin", &newer},
      {"an image linked to a file of the key",
       [&] {
         sandbox.Write(dir + "fw/real.bin", newer);
         link(kImage, "fw/real.bin");
       },
       nullptr, "brisvalk_2.0.0.bin", &newer},
      {"an image that is a FIFO", [&] { fifo(kImage); }, nullptr, "brisvalk_1.3.0.bin", &older},
      {"an image that is a folder", [&] { folder(kImage); }, nullptr, "brisvalk_1.3.0.bin",
       &older},
      {"an image linked off the key", [&] { link(kImage, outside + "/brisvalk_2.0.0.bin"); },
       nullptr, "brisvalk_1.3.0.bin", &older},
      {"an image linked off the key by a relative link",
       [&] { link(kImage, "../../outside/brisvalk_2.0.0.bin"); }, nullptr, "brisvalk_1.3.0.bin",
       &older},
      {"a digest file that is a FIFO", [&] { fifo(kDigest); }, nullptr, "", nullptr},
      {"a digest file linked off the key",
       [&] { link(kDigest, outside + "/brisvalk_2.0.0.md5sum"); }, nullptr, "", nullptr},
      {"the image and its digest file swapped for links off the key after the search", nullptr,
       [&] {
         link(kImage, outside + "/brisvalk_2.0.0.bin");
         link(kDigest, outside + "/brisvalk_2.0.0.md5sum");
       },
       "brisvalk_2.0.0.bin", nullptr},
      {"the image swapped for a FIFO after the search", nullptr, [&] { fifo(kImage); },
       "brisvalk_2.0.0.bin", nullptr},
      {"the digest file swapped for a link off the key after the search", nullptr,
       [&] { link(kDigest, outside + "/brisvalk_2.0.0.md5sum"); }, "brisvalk_2.0.0.bin", nullptr},
      {"the digest file swapped for a FIFO after the search", nullptr, [&] { fifo(kDigest); },
       "brisvalk_2.0.0.bin", nullptr},
      {"the digest file grown past a digest line after the search", nullptr,
       [&] { sandbox.Write(dir + kNames[kDigest], digest(newer) + std::string(5000, ' ')); },
       "brisvalk_2.0.0.bin", nullptr},
  };
  alarm(60);  // watchdog: a blocking open of a FIFO ends the test program
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir = "/mnt/case" + std::to_string(++n) + "/";
    sandbox.Write(dir + "brisvalk_1.3.0.bin", older);
    sandbox.Write(dir + "brisvalk_1.3.0.md5sum", digest(older));
    sandbox.Write(dir + kNames[kImage], newer);
    sandbox.Write(dir + kNames[kDigest], digest(newer));
    if (c.before) c.before();
    std::string name;
    const int found = FindLocalImage(dir, kKernelImagePrefix, running, name);
    EXPECT_EQ(found, *c.found ? 0 : -1);
    if (found != 0) continue;
    EXPECT_EQ(name, c.found);
    if (c.after) c.after();
    std::string content;
    const int read = ReadLocalImage(dir + name, content, kKeys);
    EXPECT_EQ(read, c.read ? 0 : -1);
    EXPECT_TRUE(content == (c.read ? *c.read : std::string()));
  }
  alarm(0);
  EXPECT_EQ(watchOutside.FilesOpened(), std::vector<std::string>{});
}

// A key can hold many image names that are links, each into a long chain
// of links through a deep folder: the search examines only its few newest
// candidates, so its work is a small multiple of one look, however many
// such names there are. An older real image is still found past a few of
// them.
TEST_F(UpdateImagesFiles, SearchWorkIsBoundedWhateverLinksTheKeyHolds) {
  FirmwareVersion running;
  ASSERT_TRUE(ParseFirmwareVersion("1.2.3", running));
  constexpr int kDepth = 100, kChain = 20;
  std::string down = "deep", up;
  for (int i = 0; i < kDepth; ++i) {
    down += "/d";
    up += "../";
  }
  const std::string older(5000, 'o');
  auto key = [&](const std::string& dir, int imageLinks) {
    sandbox.MakeFolders({dir + down});
    // Each link of the chain goes down the deep folder and back up to the
    // next; the last leads nowhere.
    for (int i = 0; i < kChain; ++i) {
      const std::string next = i + 1 < kChain ? "link" + std::to_string(i + 1) : "missing";
      ASSERT_EQ(symlink((down + "/../" + up + next).c_str(),
                        sandbox.Path(dir + "link" + std::to_string(i)).c_str()),
                0);
    }
    for (int i = 0; i < imageLinks; ++i)
      ASSERT_EQ(symlink("link0",
                        sandbox.Path(dir + "brisvalk_2.0." + std::to_string(i) + ".bin").c_str()),
                0);
    sandbox.Write(dir + "brisvalk_1.3.0.bin", older);
    sandbox.Write(dir + "brisvalk_1.3.0.md5sum", "x");
  };
  const struct {
    const char* what;
    int imageLinks;
    int found;
  } cases[] = {
      {"a few image-named links before a real image", 5, 0},
      {"more image-named links than the search examines", 100, -1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "/mnt/key" + std::to_string(++n) + "/";
    key(dir, c.imageLinks);
    OpenWatch watch(sandbox.Path(dir));
    ASSERT_TRUE(watch.Ok());
    struct stat status;
    ASSERT_FALSE(ConfinedFile::Stat(dir, dir + "brisvalk_2.0.0.bin", status));
    const size_t oneLook = watch.FolderOpens();
    ASSERT_GE(oneLook, 1u);  // the look passed through the deep folder
    std::string name;
    EXPECT_EQ(FindLocalImage(dir, kKernelImagePrefix, running, name), c.found);
    if (c.found == 0) {
      EXPECT_EQ(name, "brisvalk_1.3.0.bin");
    }
    EXPECT_LE(watch.FolderOpens(), (kMaxImageChecks + 1) * oneLook);
  }
}

// The image is read into a buffer of the size its descriptor gave before
// the read: a descriptor that gives more than that (a file that grew while
// read) is refused, not followed into more memory.
TEST(UpdateImages, ImageReadStopsAtTheSizeItWasGiven) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);  // its size reads as 0, its bytes are many
  ASSERT_EQ(write(pipeFds[1], "grown", 5), 5);
  close(pipeFds[1]);
  TBVImageDigest digest;
  std::string content = "old";
  errno = 0;
  EXPECT_FALSE(ReadImageFrom(pipeFds[0], kMaxImageSize, content, digest));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_TRUE(content.empty());
  close(pipeFds[0]);
}

TEST_F(UpdateImagesFiles, FlashWritesTheImageAndTheChecksumWord) {
  const size_t size = 3 * FlashPartition::kBlockSize + 100;  // several pieces
  sandbox.Write("/dev/mtd3", std::string(size, '\x5a'));
  std::string image;
  for (size_t i = 0; i < 2 * FlashPartition::kBlockSize + 7; ++i)
    image += static_cast<char>(i * 31 + 7);
  std::vector<int> percents;
  ImageFlasher flasher([&](int p) { percents.push_back(p); });
  flasher.total = static_cast<int64_t>(image.size());
  ASSERT_EQ(flasher.FlashImage(kKernelPartition, reinterpret_cast<const uint8_t*>(image.data()),
                               image.size()),
            0);

  std::string part = sandbox.Read("/dev/mtd3");
  ASSERT_EQ(part.size(), size);
  EXPECT_EQ(part.substr(0, image.size()), image);
  EXPECT_EQ(part.substr(image.size(), size - 4 - image.size()),
            std::string(size - 4 - image.size(), '\xff'));
  uint32_t x = 0;
  for (size_t i = 0; i + 4 <= size - 4; i += 4) x ^= LoadLE(part, i);
  EXPECT_EQ(LoadLE(part, size - 4), x);
  EXPECT_EQ(percents, (std::vector<int>{49, 99, 100}));
}

TEST_F(UpdateImagesFiles, FlashRefusesWhatCannotBeWrittenWhole) {
  sandbox.Write("/dev/mtd4", std::string(1000, '\x5a'));
  ImageFlasher flasher(nullptr);
  const std::string image(997, 'r');  // would reach into the checksum word
  EXPECT_EQ(flasher.FlashImage(kRamdiskPartition, reinterpret_cast<const uint8_t*>(image.data()),
                               image.size()),
            -1);
  EXPECT_EQ(
      flasher.FlashImage(kRamdiskPartition, reinterpret_cast<const uint8_t*>(image.data()), 0), -1);
  EXPECT_EQ(flasher.FlashImage("/dev/mtd9", reinterpret_cast<const uint8_t*>(image.data()), 10),
            -1);
  // total 0: no division by it, no progress.
  EXPECT_EQ(
      flasher.FlashImage(kRamdiskPartition, reinterpret_cast<const uint8_t*>(image.data()), 996),
      0);
}

TEST_F(UpdateImagesFiles, PartitionChecksumEdges) {
  // Nothing before the last four bytes: the checksum is 0.
  sandbox.Write("/dev/mtd3", "\x01\x02\x03\x04");
  ASSERT_EQ(PartitionChecksum(kKernelPartition), 0);
  EXPECT_EQ(sandbox.Read("/dev/mtd3"), std::string(4, '\0'));
  // A size whose covered part is not whole words: the last partial word
  // counts with zero bytes after it.
  sandbox.Write("/dev/mtd3", std::string("\x01\x00\x00\x00\x10\x20", 6) + "CSUM");
  ASSERT_EQ(PartitionChecksum(kKernelPartition), 0);
  EXPECT_EQ(LoadLE(sandbox.Read("/dev/mtd3"), 6), 0x00002011u);
  sandbox.Write("/dev/mtd3", "abc");
  EXPECT_EQ(PartitionChecksum(kKernelPartition), -1);
}

TEST(UpdateImages, PartitionForEachImageName) {
  EXPECT_STREQ(PartitionForServerImage("http://h/bin/brisvalk.bin"), kKernelPartition);
  EXPECT_STREQ(PartitionForServerImage("http://h/bin/brisvalrd.bin"), kRamdiskPartition);
  EXPECT_EQ(PartitionForServerImage("http://h/brisvalk/other.bin"),
            nullptr);  // only the last part counts
  EXPECT_STREQ(PartitionForLocalImage("brisvalrd_1.2.3.bin"), kRamdiskPartition);
  EXPECT_STREQ(PartitionForLocalImage("brisvalk_1.2.3.bin"), kKernelPartition);
  EXPECT_EQ(PartitionForLocalImage("rootfs_1.2.3.bin"), nullptr);
  EXPECT_TRUE(IsKernelImageName("brisvalk_1.bin"));
  EXPECT_FALSE(IsKernelImageName("xbrisvalk_1.bin"));
  EXPECT_TRUE(IsRamdiskImageName("brisvalrd_1.bin"));
}

TEST_F(UpdateImagesFiles, DownloadLimitsFollowThePartitionsAndADigestLine) {
  sandbox.Write("/dev/mtd3", std::string(4096, '\xff'));
  sandbox.Write("/dev/mtd4", std::string(2, '\xff'));
  const struct {
    const char* url;
    size_t limit;
  } cases[] = {
      {"http://h/Firmware/brisval/bin/brisvalk.bin", 4092},  // before the checksum word
      {"http://h/Firmware/brisval/bin/brisvalrd.bin", 0},    // a partition with no room
      {"http://h/Firmware/brisval/bin/brisvalk.md5sum", kMaxDigestFileSize},
      {"http://h/Firmware/brisval/bin/brisvalrd.md5sum", kMaxDigestFileSize},
      {"http://h/Firmware/brisval/bin/notes.txt", kMaxDigestFileSize},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadLimit(c.url), c.limit) << c.url;
  unlink(sandbox.Path("/dev/mtd3").c_str());
  EXPECT_EQ(DownloadLimit("http://h/brisvalk.bin"), 0u) << "no partition, no image";
}
