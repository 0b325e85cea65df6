// Factory firmware writing against sandbox partition files.
#include "kernel/settings/TBrisvalKernelIndusFlash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/service/TBVImageDigest.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/TestSandbox.h"

namespace {

const std::string kKeyA(32, 'a');
const std::string kKeyB(32, 'b');

std::string Digest(const std::string& data) {
  TBVImageDigest d;
  d.Add(data.data(), data.size());
  return d.FinishKeyed(kKeyA, kKeyB);
}

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

// A sandbox with all eight partitions (256 KiB + 100 bytes each, so the
// last block is short) and a key folder.
class FlashSandbox : public ::testing::Test {
 protected:
  static constexpr size_t kPartSize = 2 * 131072 + 100;
  void SetUp() override {
    sandbox.MakeFolders({"/dev", "/mnt"});
    for (const auto& p : TBrisvalKernelIndusFlash::kPartitions)
      sandbox.Write(p.device, std::string(kPartSize, '\xFF'));
    flash.SetKeys(kKeyA, kKeyB);
  }
  // Puts an image and its digest file on the key for partition index;
  // a null digest puts no digest file there.
  void PutImage(int index, const std::string& data, const char* digest) {
    std::string name = std::string("/mnt/") + TBrisvalKernelIndusFlash::kPartitions[index].key;
    sandbox.Write(name + ".bin", data);
    unlink((root + name + ".md5sum").c_str());
    if (digest != nullptr) sandbox.Write(name + ".md5sum", std::string(digest) + "  image\n");
    flash.SetImage(index, name + ".bin", name + ".md5sum");
  }
  void PutImage(int index, const std::string& data, const std::string& digest) {
    PutImage(index, data, digest.c_str());
  }
  std::string Part(int index) {
    return sandbox.Read(TBrisvalKernelIndusFlash::kPartitions[index].device);
  }

  TestSandbox sandbox{"indusflash"};
  const std::string& root = sandbox.Root();
  TBrisvalKernelIndusFlash flash;
};

TEST_F(FlashSandbox, GoodSetIsWrittenByteForByteWithRisingPercentage) {
  std::vector<std::string> data;
  for (int i = 0; i < TBrisvalKernelIndusFlash::kImages; ++i) {
    data.push_back(Pattern(kPartSize, i));
    PutImage(i, data.back(), Digest(data.back()));
  }
  ASSERT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kOk);
  EXPECT_EQ(flash.flashTotal, 8 * kPartSize);
  std::vector<int> seen;
  ASSERT_EQ(flash.FlashAll([&](int p) { seen.push_back(p); }), TBrisvalKernelIndusFlash::kOk);
  for (int i = 0; i < TBrisvalKernelIndusFlash::kImages; ++i) EXPECT_TRUE(Part(i) == data[i]) << i;
  ASSERT_EQ(seen.size(), 8u * 3u);  // two full blocks and a short one each
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), 100);

  // Written once, the same key finds nothing left to write.
  ASSERT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kOk);
  EXPECT_FALSE(flash.NeedsWriting());
}

TEST_F(FlashSandbox, AWriteCutShortIsWrittenAgainAtTheNextStart) {
  // A cut leaves the partition erased, then the image's first bytes. An
  // image padded with 0xFF still matches such a partition in its last
  // bytes, in every partition.
  constexpr size_t kBlock = 131072, kPad = 4096;
  const size_t cuts[] = {0, kBlock, kPartSize - kPad - 1, kPartSize - 1};
  for (int i = 0; i < TBrisvalKernelIndusFlash::kImages; ++i) {
    for (bool padded : {false, true}) {
      std::string image = Pattern(kPartSize, i + 1);
      if (padded) image.replace(kPartSize - kPad, kPad, kPad, '\xFF');
      for (size_t cut : cuts) {
        SCOPED_TRACE(std::string(TBrisvalKernelIndusFlash::kPartitions[i].key) +
                     (padded ? " padded" : " not padded") + ", cut at " + std::to_string(cut));
        std::string left = image.substr(0, cut) + std::string(kPartSize - cut, '\xFF');
        sandbox.Write(TBrisvalKernelIndusFlash::kPartitions[i].device, left);
        flash = TBrisvalKernelIndusFlash();
        flash.SetKeys(kKeyA, kKeyB);
        PutImage(i, image, Digest(image));
        ASSERT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kOk);
        EXPECT_EQ(flash.mustWrite[i], left != image ? 1 : 0);
        ASSERT_EQ(flash.FlashAll(nullptr), TBrisvalKernelIndusFlash::kOk);
        EXPECT_TRUE(Part(i) == image);
      }
    }
  }
}

TEST_F(FlashSandbox, ImagesWithoutDigestFilesAreWrittenAndDigestsOnTheKeyChecked) {
  // A key made without digest files: all of it is written, and an image
  // that does carry its digest file on the same key is checked.
  std::vector<std::string> data;
  for (int i = 0; i < TBrisvalKernelIndusFlash::kImages; ++i) {
    data.push_back(Pattern(kPartSize - 10 * i, i));
    PutImage(i, data.back(), i == 3 ? Digest(data.back()).c_str() : nullptr);
  }
  ASSERT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kOk);
  ASSERT_EQ(flash.FlashAll(nullptr), TBrisvalKernelIndusFlash::kOk);
  for (int i = 0; i < TBrisvalKernelIndusFlash::kImages; ++i)
    EXPECT_TRUE(Part(i).substr(0, data[i].size()) == data[i]) << i;

  struct Case {
    const char* what;
    const char* digest;  // file content; null: no file
    bool refusedName;    // the digest file's name was refused
    TBrisvalKernelIndusFlash::Result expected;
  } cases[] = {
      {"wrong digest file", "00000000000000000000000000000000", false,
       TBrisvalKernelIndusFlash::kBadDigest},
      {"digest name refused", nullptr, true, TBrisvalKernelIndusFlash::kBadDigest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string changed = Pattern(kPartSize, 99);
    PutImage(3, changed, c.digest);
    if (c.refusedName) flash.SetImage(3, "/mnt/Config1.bin", "");
    EXPECT_EQ(flash.PrepareFlashing(), c.expected);
    EXPECT_EQ(flash.failedIndex, 3);
    EXPECT_FALSE(flash.NeedsWriting());
  }
}

TEST_F(FlashSandbox, FaultyKeyWritesNothing) {
  struct Case {
    const char* what;
    std::string digest;  // for the second image
    size_t size;
    bool removePartition;
    TBrisvalKernelIndusFlash::Result expected;
  } cases[] = {
      {"wrong digest", std::string(32, '0'), kPartSize, false,
       TBrisvalKernelIndusFlash::kBadDigest},
      {"short digest", "0123", kPartSize, false, TBrisvalKernelIndusFlash::kBadDigest},
      {"oversized", "", kPartSize + 1, false, TBrisvalKernelIndusFlash::kTooLarge},
      {"no partition", "", kPartSize, true, TBrisvalKernelIndusFlash::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::string first = Pattern(kPartSize, 1);
    PutImage(0, first, Digest(first));
    std::string second = Pattern(c.size, 2);
    PutImage(5, second, c.digest.empty() ? Digest(second) : c.digest);
    if (c.removePartition) unlink((root + TBrisvalKernelIndusFlash::kPartitions[5].device).c_str());
    EXPECT_EQ(flash.PrepareFlashing(), c.expected);
    EXPECT_EQ(flash.failedIndex, 5);
    EXPECT_FALSE(flash.NeedsWriting());
    EXPECT_EQ(flash.FlashAll(nullptr), TBrisvalKernelIndusFlash::kOk);
    EXPECT_TRUE(Part(0) == std::string(kPartSize, '\xFF'));
  }
}

TEST_F(FlashSandbox, WriteFailureStopsTheWriting) {
  for (int i : {0, 1}) {
    std::string data = Pattern(kPartSize, i);
    PutImage(i, data, Digest(data));
  }
  ASSERT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kOk);
  // The first partition disappears under its node: it cannot be opened.
  std::string dev0 = root + TBrisvalKernelIndusFlash::kPartitions[0].device;
  unlink(dev0.c_str());
  mkdir(dev0.c_str(), 0755);
  EXPECT_EQ(flash.FlashAll(nullptr), TBrisvalKernelIndusFlash::kWriteFailed);
  EXPECT_EQ(flash.failedIndex, 0);
  EXPECT_TRUE(Part(1) == std::string(kPartSize, '\xFF'));
}

TEST_F(FlashSandbox, ImageChangedAfterItsCheckIsNeverReportedWritten) {
  // The key changes between the check and the operator's go. Whatever it
  // holds then, the writing takes only the bytes checked; an image without
  // a digest file is held to the size found at the check.
  constexpr size_t kSize = kPartSize - 1000;  // room to grow
  constexpr int kIndex = 4;
  const std::string checked = Pattern(kSize, 5);
  std::string otherBytes = checked;
  otherBytes[10] = static_cast<char>(otherBytes[10] ^ 1);  // in the first block
  struct Case {
    const char* what;
    bool digestFile;
    std::string now;  // the image on the key at the go; "" as checked
    bool fifo;        // the image swapped for a FIFO
    bool written;
  } cases[] = {
      {"same size, other bytes", true, otherBytes, false, false},
      {"grown", true, checked + "x", false, false},
      {"shrunk", true, checked.substr(0, kSize - 1), false, false},
      {"swapped for a FIFO", true, "", true, false},
      {"unchanged", true, "", false, true},
      {"no digest file, grown", false, checked + "x", false, false},
      {"no digest file, shrunk", false, checked.substr(0, 131072), false, false},
      {"no digest file, unchanged", false, "", false, true},
  };
  alarm(60);  // watchdog: a blocking open of the FIFO ends the test program
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    flash = TBrisvalKernelIndusFlash();
    flash.SetKeys(kKeyA, kKeyB);
    PutImage(kIndex, checked, c.digestFile ? Digest(checked).c_str() : nullptr);
    ASSERT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kOk);
    ASSERT_EQ(flash.mustWrite[kIndex], 1);
    const std::string image = std::string("/mnt/") +
                              TBrisvalKernelIndusFlash::kPartitions[kIndex].key + ".bin";
    if (c.fifo) {
      ASSERT_EQ(unlink(sandbox.Path(image).c_str()), 0);
      ASSERT_EQ(mkfifo(sandbox.Path(image).c_str(), 0600), 0);
    } else if (!c.now.empty()) {
      sandbox.Write(image, c.now);
    }
    const TBrisvalKernelIndusFlash::Result r = flash.FlashAll(nullptr);
    const std::string part = Part(kIndex);
    if (c.written) {
      EXPECT_EQ(r, TBrisvalKernelIndusFlash::kOk);
      EXPECT_TRUE(part == checked + std::string(kPartSize - kSize, '\xFF'));
    } else {
      EXPECT_EQ(r, TBrisvalKernelIndusFlash::kWriteFailed);
      EXPECT_EQ(flash.failedIndex, kIndex);
      EXPECT_FALSE(part.compare(0, kSize, c.now.empty() ? checked : c.now) == 0);
    }
    if (c.fifo) {
      ASSERT_EQ(unlink(sandbox.Path(image).c_str()), 0);
    }
  }
  alarm(0);
}

TEST_F(FlashSandbox, FilesOnTheKeyThatAreNotRegularAreRefusedAtOnce) {
  // A FIFO would hold an open for reading until a writer came; nothing
  // here ever opens its other end.
  struct Case {
    const char* what;
    const char* suffix;  // the file replaced
    bool fifo;           // else a folder
  } cases[] = {
      {"FIFO as digest file", ".md5sum", true},
      {"FIFO as image", ".bin", true},
      {"folder as digest file", ".md5sum", false},
  };
  alarm(60);  // watchdog: a blocking open ends the test program
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Pattern(kPartSize, 3);
    PutImage(6, data, Digest(data));
    const std::string path =
        sandbox.Path(std::string("/mnt/") + TBrisvalKernelIndusFlash::kPartitions[6].key +
                     c.suffix);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(c.fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kBadDigest);
    EXPECT_EQ(flash.failedIndex, 6);
    EXPECT_FALSE(flash.NeedsWriting());
    ASSERT_EQ(c.fifo ? unlink(path.c_str()) : rmdir(path.c_str()), 0);
  }
  alarm(0);
}

TEST_F(FlashSandbox, PathsThatLeadOffTheKeyAreRefusedUnread) {
  // The writer holds the paths it is given to the key itself, whoever
  // checked their names: a sound image with its digest file lies off the
  // key, and fw on the key is a link to it.
  constexpr int kIndex = 4;
  const std::string data = Pattern(kPartSize, 7);
  sandbox.Write("/outside/Kernel.bin", data);
  sandbox.Write("/outside/Kernel.md5sum", Digest(data) + "  image\n");
  sandbox.Write("/mnt/Kernel.bin", data);
  ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/mnt/fw").c_str()), 0);
  OpenWatch watch(root + "/outside");
  ASSERT_TRUE(watch.Ok());
  struct Case {
    const char* what;
    const char* image;
    const char* digest;
  } cases[] = {
      {"image through a link off the key", "/mnt/fw/Kernel.bin", "/mnt/fw/Kernel.md5sum"},
      {"image off the key", "/outside/Kernel.bin", "/outside/Kernel.md5sum"},
      {"digest file through a link off the key", "/mnt/Kernel.bin", "/mnt/fw/Kernel.md5sum"},
      {"missing digest file off the key", "/mnt/Kernel.bin", "/mnt/fw/Missing.md5sum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flash.SetImage(kIndex, c.image, c.digest);
    EXPECT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kBadDigest);
    EXPECT_EQ(flash.failedIndex, kIndex);
    EXPECT_FALSE(flash.NeedsWriting());
    EXPECT_TRUE(Part(kIndex) == std::string(kPartSize, '\xFF'));
  }
  EXPECT_EQ(watch.FilesOpened(), std::vector<std::string>{});
}

}  // namespace
