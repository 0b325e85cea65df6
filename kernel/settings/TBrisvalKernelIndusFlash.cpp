#include "kernel/settings/TBrisvalKernelIndusFlash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/service/TBVImageDigest.h"
#include "platform/FlashPartition.h"
#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

const std::array<TBrisvalKernelIndusFlash::Partition, TBrisvalKernelIndusFlash::kImages>
    TBrisvalKernelIndusFlash::kPartitions = {{
        {"BiosCST", "/dev/mtd7", 7},
        {"Bootloader", "/dev/mtd0", 0},
        {"Config0", "/dev/mtd5", -1},
        {"Config1", "/dev/mtd6", -1},
        {"Kernel", "/dev/mtd3", -1},
        {"Ramdisk", "/dev/mtd4", -1},
        {"RescueKernel", "/dev/mtd1", -1},
        {"RescueRamdisk", "/dev/mtd2", -1},
    }};

namespace {

constexpr size_t kBlock = FlashPartition::kBlockSize;

// A file of the key, closed on every way out.
class KeyFile {
 public:
  explicit KeyFile(const std::string& path)
      : fd(::open(PlatformPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)),
        error(fd < 0 ? errno : 0) {}
  ~KeyFile() {
    if (fd >= 0) ::close(fd);
  }
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;
  // Reads up to n bytes, retrying short reads; -1 on error.
  long Read(void* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd, static_cast<char*>(buffer) + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
  }
  int fd;
  int error;  // errno of the open
};

bool ReadFully(FlashPartition& part, void* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = part.Read(static_cast<char*>(buffer) + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

void TBrisvalKernelIndusFlash::SetImage(int index, const std::string& image,
                                        const std::string& digest) {
  if (index < 0 || index >= kImages) return;
  images[index] = image;
  digests[index] = digest;
}

bool TBrisvalKernelIndusFlash::CheckImage(int index, int64_t& size) {
  if (digests[index].empty()) return false;
  KeyFile digestFile(digests[index]);
  if (digestFile.fd < 0 && digestFile.error != ENOENT) return false;
  const bool checked = digestFile.fd >= 0;
  char text[64];
  long n = checked ? digestFile.Read(text, sizeof text) : 0;
  if (checked && n < 32) return false;

  KeyFile image(images[index]);
  struct stat st;
  if (image.fd < 0 || ::fstat(image.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return false;
  TBVImageDigest digest;
  std::vector<char> block(kBlock);
  int64_t total = 0;
  for (;;) {
    long r = image.Read(block.data(), block.size());
    if (r < 0) return false;
    if (r == 0) break;
    digest.Add(block.data(), static_cast<size_t>(r));
    total += r;
  }
  size = total;
  return !checked || TBVImageDigest::Matches(digest.FinishKeyed(keyA, keyB),
                                             std::string(text, static_cast<size_t>(n)));
}

int TBrisvalKernelIndusFlash::NeedsFlashing(int index, int64_t imageSize) {
  FlashPartition part(kPartitions[index].device);
  if (!part.OpenForReadWrite()) return -1;
  KeyFile image(images[index]);
  if (image.fd < 0) return -1;
  std::vector<char> fromImage(kBlock), fromPart(kBlock);
  for (int64_t off = 0; off < imageSize;) {
    long r = image.Read(fromImage.data(), kBlock);
    if (r <= 0) return -1;
    if (!ReadFully(part, fromPart.data(), static_cast<size_t>(r))) return -1;
    if (std::memcmp(fromImage.data(), fromPart.data(), static_cast<size_t>(r)) != 0) return 1;
    off += r;
  }
  return 0;
}

TBrisvalKernelIndusFlash::Result TBrisvalKernelIndusFlash::PrepareFlashing() {
  mustWrite.fill(0);
  flashTotal = 0;
  failedIndex = -1;
  std::array<int64_t, kImages> sizes{};
  // Every image is checked before any partition is looked at, so a key with
  // one bad image writes nothing at all.
  for (int i = 0; i < kImages; ++i) {
    if (images[i].empty()) continue;
    failedIndex = i;
    if (!CheckImage(i, sizes[i])) return kBadDigest;
  }
  for (int i = 0; i < kImages; ++i) {
    if (images[i].empty()) continue;
    failedIndex = i;
    if (kPartitions[i].minor >= 0 && !kBrisvalHostBuild) {
      // The boot partitions have no node until one is made; an existing
      // node is fine.
      std::string node = kPartitions[i].device;
      ::mknod(node.c_str(), S_IFBLK | 0600, makedev(31, kPartitions[i].minor));
    }
    Result result = ComparePartition(i, sizes[i]);
    if (result != kOk) {
      mustWrite.fill(0);
      flashTotal = 0;
      return result;
    }
  }
  failedIndex = -1;
  return kOk;
}

TBrisvalKernelIndusFlash::Result TBrisvalKernelIndusFlash::ComparePartition(int index,
                                                                            int64_t imageSize) {
  {
    FlashPartition part(kPartitions[index].device);
    if (!part.OpenForReadWrite()) return kUnreadable;
    if (imageSize > part.Size()) return kTooLarge;
  }
  int differs = NeedsFlashing(index, imageSize);
  if (differs < 0) return kUnreadable;
  mustWrite[index] = static_cast<uint8_t>(differs);
  if (differs) flashTotal += static_cast<uint64_t>(imageSize);
  return kOk;
}

bool TBrisvalKernelIndusFlash::FlashImage(int index, uint64_t& written,
                                          const std::function<void(int)>& progress) {
  KeyFile image(images[index]);
  if (image.fd < 0) return false;
  FlashPartition part(kPartitions[index].device);
  if (!part.OpenForWrite()) return false;
  std::vector<char> block(kBlock);
  for (;;) {
    long r = image.Read(block.data(), kBlock);
    if (r < 0) return false;
    if (r == 0) break;
    if (!part.Write(block.data(), static_cast<size_t>(r))) return false;
    written += static_cast<uint64_t>(r);
    if (progress) progress(static_cast<int>(std::min<uint64_t>(100, written * 100 / flashTotal)));
  }
  return part.Close();
}

TBrisvalKernelIndusFlash::Result TBrisvalKernelIndusFlash::FlashAll(
    const std::function<void(int)>& progress) {
  uint64_t written = 0;
  for (int i = 0; i < kImages; ++i) {
    if (!mustWrite[i]) continue;
    failedIndex = i;
    if (!FlashImage(i, written, progress)) return kWriteFailed;
  }
  failedIndex = -1;
  return kOk;
}
