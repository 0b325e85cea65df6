// Factory firmware writing against sandbox partition files.
#include "kernel/settings/TBrisvalKernelIndusFlash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/service/TBVImageDigest.h"

namespace {

const std::string kKeyA(32, 'a');
const std::string kKeyB(32, 'b');

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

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
    char dir[] = "/tmp/indusflashXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    for (const char* sub : {"/dev", "/mnt"}) mkdir((root + sub).c_str(), 0755);
    setenv("BRISVAL_ROOT", root.c_str(), 1);
    for (const auto& p : TBrisvalKernelIndusFlash::kPartitions)
      WriteText(root + p.device, std::string(kPartSize, '\xFF'));
    flash.SetKeys(kKeyA, kKeyB);
  }
  void TearDown() override {
    unsetenv("BRISVAL_ROOT");
    std::system(("rm -rf " + root).c_str());
  }
  // Puts an image and its digest file on the key for partition index.
  void PutImage(int index, const std::string& data, const std::string& digest) {
    std::string name = std::string("/mnt/") + TBrisvalKernelIndusFlash::kPartitions[index].key;
    WriteText(root + name + ".bin", data);
    WriteText(root + name + ".md5sum", digest + "  image\n");
    flash.SetImage(index, name + ".bin", name + ".md5sum");
  }
  std::string Part(int index) {
    return ReadText(root + TBrisvalKernelIndusFlash::kPartitions[index].device);
  }

  std::string root;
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

TEST_F(FlashSandbox, QuickComparisonLooksAtTheLastFourBytesOnly) {
  // Kernel (index 4): same last 4 bytes as the partition, different start.
  std::string image(kPartSize, '\xFF');
  image[0] = 1;
  PutImage(4, image, Digest(image));
  // Config0 (index 2), compared whole: one byte differs in the middle.
  std::string config(kPartSize, '\xFF');
  config[1000] = 0;
  PutImage(2, config, Digest(config));
  ASSERT_EQ(flash.PrepareFlashing(), TBrisvalKernelIndusFlash::kOk);
  EXPECT_EQ(flash.mustWrite[4], 0);
  EXPECT_EQ(flash.mustWrite[2], 1);
  EXPECT_EQ(flash.flashTotal, kPartSize);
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
