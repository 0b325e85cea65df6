#include "kernel/settings/TBrisvalKernelIndusFlash.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/service/TBVImageDigest.h"
#include "platform/ConfinedFile.h"
#include "platform/FlashPartition.h"
#include "platform/PlatformBuild.h"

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

// A file of the key, closed on every way out. It is opened as the engine
// opens the key's files: walked from the key's root at this very open, so
// a folder of its path swapped for a link off the key since an earlier
// open fails it, and taken only when it is a regular file (a FIFO would
// hold the open, and the controller with it).
class KeyFile {
 public:
  explicit KeyFile(const std::string& path)
      : fd(ConfinedFile::OpenRegular(ConfinedFile::kUsbMountFolder, path)),
        error(fd < 0 ? errno : 0) {
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) size = st.st_size;
  }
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
  int error;         // errno of the open: ENOENT only for a name missing on the key
  int64_t size = 0;  // at the open
};

// An image read again after its check, as exactly the bytes checked: the
// size found then, and the digest found then when its digest file was
// there. The key may have been swapped or rewritten since, so nothing read
// counts until Finish said it is the same image.
class CheckedImage {
 public:
  CheckedImage(const std::string& path, int64_t checkedSize)
      : file(path), left(checkedSize) {}
  // False when the file is gone or no longer has the checked size.
  bool Opened() const { return file.fd >= 0 && file.size == left; }
  // The next piece, up to n bytes; 0 once the checked size is read, -1 when
  // the file fails or ends before it.
  long Next(char* buffer, size_t n) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(n)));
    if (want == 0) return 0;
    long r = file.Read(buffer, want);
    if (r != static_cast<long>(want)) return -1;
    digest.Add(buffer, want);
    left -= r;
    return r;
  }
  bool AllRead() const { return left == 0; }
  // True when all the checked bytes were read, the file ends there, and
  // their digest is checkedDigest (empty: an image without a digest file,
  // whose bytes are not checked). Once only.
  bool Finish(const std::string& checkedDigest, const std::string& keyA, const std::string& keyB) {
    char more;
    if (left != 0 || file.Read(&more, 1) != 0) return false;
    return checkedDigest.empty() || digest.FinishKeyed(keyA, keyB) == checkedDigest;
  }

 private:
  KeyFile file;
  int64_t left;
  TBVImageDigest digest;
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
  sizes[index] = 0;
  checkedDigests[index].clear();
}

bool TBrisvalKernelIndusFlash::CheckImage(int index) {
  sizes[index] = 0;
  checkedDigests[index].clear();
  if (digests[index].empty()) return false;
  KeyFile digestFile(digests[index]);
  if (digestFile.fd < 0 && digestFile.error != ENOENT) return false;
  const bool checked = digestFile.fd >= 0;
  char text[64];
  long n = checked ? digestFile.Read(text, sizeof text) : 0;
  if (checked && n < 32) return false;

  KeyFile image(images[index]);
  if (image.fd < 0 || image.size == 0) return false;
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
  // What was found here is what the comparison and the writing hold the
  // key to.
  sizes[index] = total;
  if (!checked) return true;
  std::string found = digest.FinishKeyed(keyA, keyB);
  if (!TBVImageDigest::Matches(found, std::string(text, static_cast<size_t>(n)))) return false;
  checkedDigests[index] = found;
  return true;
}

TBrisvalKernelIndusFlash::Result TBrisvalKernelIndusFlash::NeedsFlashing(int index,
                                                                         bool& differs) {
  FlashPartition part(kPartitions[index].device);
  if (!part.OpenForReadWrite()) return kUnreadable;
  CheckedImage image(images[index], sizes[index]);
  if (!image.Opened()) return kBadDigest;
  std::vector<char> fromImage(kBlock), fromPart(kBlock);
  while (!image.AllRead()) {
    long r = image.Next(fromImage.data(), kBlock);
    if (r <= 0) return kBadDigest;
    if (!ReadFully(part, fromPart.data(), static_cast<size_t>(r))) return kUnreadable;
    // A difference is enough: the writing checks the image again.
    if (std::memcmp(fromImage.data(), fromPart.data(), static_cast<size_t>(r)) != 0) {
      differs = true;
      return kOk;
    }
  }
  // Left as it is only when the partition holds the very image checked.
  differs = false;
  return image.Finish(checkedDigests[index], keyA, keyB) ? kOk : kBadDigest;
}

TBrisvalKernelIndusFlash::Result TBrisvalKernelIndusFlash::PrepareFlashing() {
  mustWrite.fill(0);
  flashTotal = 0;
  failedIndex = -1;
  // Every image is checked before any partition is looked at, so a key with
  // one bad image writes nothing at all.
  for (int i = 0; i < kImages; ++i) {
    if (images[i].empty()) continue;
    failedIndex = i;
    if (!CheckImage(i)) return kBadDigest;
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
    Result result = ComparePartition(i);
    if (result != kOk) {
      mustWrite.fill(0);
      flashTotal = 0;
      return result;
    }
  }
  failedIndex = -1;
  return kOk;
}

TBrisvalKernelIndusFlash::Result TBrisvalKernelIndusFlash::ComparePartition(int index) {
  {
    FlashPartition part(kPartitions[index].device);
    if (!part.OpenForReadWrite()) return kUnreadable;
    if (sizes[index] > part.Size()) return kTooLarge;
  }
  bool differs = false;
  Result result = NeedsFlashing(index, differs);
  if (result != kOk) return result;
  mustWrite[index] = differs ? 1 : 0;
  if (differs) flashTotal += static_cast<uint64_t>(sizes[index]);
  return kOk;
}

bool TBrisvalKernelIndusFlash::FlashImage(int index, uint64_t& written,
                                          const std::function<void(int)>& progress) {
  // An image that is gone or changed size since its check is refused before
  // its partition is erased.
  CheckedImage image(images[index], sizes[index]);
  if (!image.Opened()) return false;
  FlashPartition part(kPartitions[index].device);
  if (!part.OpenForWrite()) return false;
  std::vector<char> block(kBlock);
  while (!image.AllRead()) {
    long r = image.Next(block.data(), kBlock);
    if (r <= 0) return false;
    // The last piece goes out only once every byte proved to be the image
    // checked, so a changed image never completes its partition.
    if (image.AllRead() && !image.Finish(checkedDigests[index], keyA, keyB)) return false;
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
