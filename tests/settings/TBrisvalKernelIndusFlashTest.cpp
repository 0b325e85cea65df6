// Factory firmware writing against sandbox partition files.
#include "kernel/settings/TBrisvalKernelIndusFlash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/service/TBVImageDigest.h"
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

}  // namespace
