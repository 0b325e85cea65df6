#include "update/UpdateImages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/service/TBVImageDigest.h"
#include "framework/text/TextAffixes.h"
#include "platform/ConfinedFile.h"
#include "platform/ConfinedRoot.h"
#include "platform/FlashPartition.h"

namespace {

std::string LastPart(const std::string& url) {
  size_t slash = url.rfind('/');
  return slash == std::string::npos ? std::string() : url.substr(slash);
}

}  // namespace

bool IsKernelImageName(const std::string& name) { return StartsWith(name, kKernelImagePrefix); }
bool IsRamdiskImageName(const std::string& name) { return StartsWith(name, kRamdiskImagePrefix); }

int VerifyImages(std::vector<DownloadEntry>& downloads, const DigestKeys& keys) {
  bool anyPair = false;
  bool anyMismatch = false;
  for (DownloadEntry& image : downloads) {
    if (image.verified) continue;
    std::string name = LastPart(image.url);
    size_t bin = name.find(".bin");
    if (name.empty() || bin == std::string::npos) continue;
    for (DownloadEntry& digest : downloads) {
      if (&digest == &image) continue;
      std::string d = LastPart(digest.url);
      if (d.find(".md5sum") == std::string::npos || d.size() != name.size() + 3 ||
          d.compare(0, bin, name, 0, bin) != 0)
        continue;
      anyPair = true;
      const std::string& hex = digest.content;
      bool match =
          CheckPlainMD5(image.content.data(), image.content.size(), hex.data(), hex.size()) == 0 &&
          hex.size() > 32 &&
          CheckKeyedMD5(image.content.data(), image.content.size(), hex.data() + 32,
                        hex.size() - 32, keys) == 0;
      if (match) {
        image.verified = true;
      } else {
        image.content.clear();
        digest.content.clear();
        anyMismatch = true;
      }
      break;
    }
  }
  if (!anyPair) return -1;
  return anyMismatch ? 1 : 0;
}

int FindLocalImage(const std::string& directory, const std::string& prefix,
                   const FirmwareVersion& running, std::string& name) {
  // The key's folder is opened once, from the mount folder without
  // following a link at any name, and every look at the key below starts
  // from it: a folder swapped for a link meanwhile is not followed.
  ConfinedRoot key;
  if (!key.Open(directory)) return -1;
  const int listed = ConfinedFile::Open(key, key.Path(), O_RDONLY | O_DIRECTORY);
  DIR* folder = listed < 0 ? nullptr : ::fdopendir(listed);
  if (folder == nullptr) {
    if (listed >= 0) ::close(listed);
    return -1;
  }
  struct Candidate {
    FirmwareVersion version;
    std::string name;
  };
  // The newest candidates so far, newest first; of equal versions the first
  // name in alphabetical order.
  std::vector<Candidate> newest;
  auto before = [](const Candidate& a, const Candidate& b) {
    return b.version < a.version || (a.version == b.version && a.name < b.name);
  };
  bool dropped = false;
  size_t looked = 0;
  bool readable = true;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      readable = errno == 0;
      break;
    }
    if (++looked > kMaxKeyNames) {
      readable = false;
      break;
    }
    // What the folder says is no file nor link is no image, and costs no
    // look on the key.
    if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    if (!StartsWith(entry->d_name, prefix)) continue;
    Candidate c;
    const char* rest = nullptr;
    // Only prefix + a.b.c + ".bin" names an image; its digest file and
    // anything else beginning with the prefix never win.
    if (!ParseFirmwareVersion(entry->d_name + prefix.size(), c.version, &rest) ||
        std::strcmp(rest, ".bin") != 0 || !(running < c.version))
      continue;
    c.name = entry->d_name;
    newest.insert(std::upper_bound(newest.begin(), newest.end(), c, before), std::move(c));
    if (newest.size() > kMaxImageChecks) {
      newest.pop_back();
      dropped = true;
    }
  }
  ::closedir(folder);
  if (!readable) return -1;
  std::string chosen;
  for (const Candidate& c : newest) {
    // A name that is no regular file of the key (a folder, a FIFO, a link
    // off the key) is no image, and an older real one may still be.
    struct stat status;
    ConfinedFile::Budget names;
    if (ConfinedFile::Stat(key, key.Path() + "/" + c.name, status, names) &&
        S_ISREG(status.st_mode)) {
      chosen = c.name;
      break;
    }
  }
  if (chosen.empty()) return dropped ? -1 : 1;
  const std::string digest = key.Path() + "/" + chosen.substr(0, chosen.size() - 4) + ".md5sum";
  const int fd = ConfinedFile::OpenRegular(key, digest);
  if (fd < 0) return -1;
  ::close(fd);
  name = chosen;
  return 0;
}

bool ReadImageFrom(int fd, size_t limit, std::string& content, TBVImageDigest& digest) {
  std::string().swap(content);
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > limit) {
    errno = EFBIG;
    return false;
  }
  std::string bytes(static_cast<size_t>(status.st_size), '\0');
  size_t have = 0;
  int error = 0;
  for (;;) {
    // Once the buffer is full one more byte is asked for: a file that has
    // it grew since its size was taken.
    char extra;
    const bool full = have == bytes.size();
    const size_t want = full ? 1 : std::min(bytes.size() - have, FlashPartition::kBlockSize);
    const ssize_t n = ::read(fd, full ? &extra : &bytes[have], want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (full) {
      error = EFBIG;
      break;
    }
    if (!digest.Add(&bytes[have], static_cast<size_t>(n))) {
      error = EIO;
      break;
    }
    have += static_cast<size_t>(n);
  }
  if (error != 0) {
    errno = error;
    return false;
  }
  bytes.resize(have);  // a file that shrank while read
  content.swap(bytes);
  return true;
}

int ReadLocalImage(const std::string& path, std::string& content, const DigestKeys& keys) {
  std::string().swap(content);
  if (!EndsWith(path, ".bin") || !ConfinedFile::OnUsbKey(path)) {
    errno = EACCES;
    return -1;
  }
  // Each file is read through one open of the key, and only when it is a
  // regular file there: the key may have changed since the search. The
  // digest file first: without it the image need not be read.
  std::string expected;
  if (!ConfinedFile::ReadWhole(path.substr(0, path.size() - 4) + ".md5sum", 4096, expected))
    return -1;
  const int fd = ConfinedFile::OpenToRead(path);
  if (fd < 0) return -1;
  TBVImageDigest digest;
  std::string image;
  const bool read = ReadImageFrom(fd, kMaxImageSize, image, digest);
  const int error = errno;
  ::close(fd);
  if (!read) {
    errno = error;
    return -1;
  }
  if (image.empty() || !keys.Complete() ||
      !TBVImageDigest::Matches(digest.FinishKeyed(keys.keyA, keys.keyB), expected)) {
    errno = EBADMSG;
    return -1;
  }
  content.swap(image);
  return 0;
}

const char* PartitionForServerImage(const std::string& url) {
  std::string last = LastPart(url);
  // "brisvalrd" also holds no "brisvalk"; a name holding both is the kernel.
  if (last.find("brisvalk") != std::string::npos) return kKernelPartition;
  if (last.find("brisvalrd") != std::string::npos) return kRamdiskPartition;
  return nullptr;
}

const char* PartitionForLocalImage(const std::string& name) {
  if (name.find(kRamdiskImagePrefix) != std::string::npos) return kRamdiskPartition;
  if (name.find(kKernelImagePrefix) != std::string::npos) return kKernelPartition;
  return nullptr;
}

size_t DownloadLimit(const std::string& url) {
  if (LastPart(url).find(".md5sum") != std::string::npos) return kMaxDigestFileSize;
  const char* partition = PartitionForServerImage(url);
  if (partition == nullptr) return kMaxDigestFileSize;
  FlashPartition part(partition);
  if (!part.OpenForReadWrite()) return 0;
  const int64_t size = part.Size();
  part.Close();
  return size > 4 ? static_cast<size_t>(size - 4) : 0;
}

uint32_t XorWords(const uint8_t* bytes, size_t n, uint32_t acc) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    acc ^= static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8) |
           (static_cast<uint32_t>(bytes[i + 2]) << 16) |
           (static_cast<uint32_t>(bytes[i + 3]) << 24);
  }
  uint32_t last = 0;
  for (size_t k = 0; i + k < n; ++k) last |= static_cast<uint32_t>(bytes[i + k]) << (8 * k);
  return acc ^ last;
}

int PartitionChecksum(const std::string& device) {
  FlashPartition part(device);
  if (!part.OpenForReadWrite()) return -1;
  int64_t size = part.Size();
  if (size < 4) return -1;
  const int64_t covered = size - 4;
  std::unique_ptr<uint8_t[]> piece(new uint8_t[FlashPartition::kBlockSize]);
  uint32_t sum = 0;
  int64_t done = 0;
  while (done < covered) {
    // Pieces are multiples of 4, so words never straddle two reads.
    size_t want =
        static_cast<size_t>(std::min<int64_t>(covered - done, FlashPartition::kBlockSize));
    size_t have = 0;
    while (have < want) {
      long r = part.Read(piece.get() + have, want - have);
      if (r <= 0) return -1;
      have += static_cast<size_t>(r);
    }
    sum = XorWords(piece.get(), have, sum);
    done += static_cast<int64_t>(have);
  }
  uint8_t word[4] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
                     static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)};
  if (!part.Seek(covered) || !part.Write(word, 4)) return -1;
  return part.Close() ? 0 : -1;
}

int ImageFlasher::FlashImage(const std::string& device, const uint8_t* bytes, size_t length) {
  if (length == 0) return -1;
  FlashPartition part(device);
  if (!part.OpenForWrite()) return -1;
  // The last four bytes hold the checksum: an image that reaches them would
  // be cut by it.
  if (part.Size() < 4 || static_cast<int64_t>(length) > part.Size() - 4) {
    part.Close();
    return -1;
  }
  size_t written = 0;
  while (written < length) {
    size_t n = std::min(length - written, FlashPartition::kBlockSize);
    if (!part.Write(bytes + written, n)) {
      part.Close();
      return -1;
    }
    written += n;
    done += static_cast<int64_t>(n);
    if (progress < 100 && total > 0) {
      // From the byte count, not summed fractions, so the last piece gives
      // exactly 100.
      int64_t percent = done >= total ? 100 : done * 100 / total;
      progress = static_cast<float>(percent);
      if (sendProgress_) sendProgress_(static_cast<int>(percent));
    }
  }
  if (!part.Close()) return -1;
  return PartitionChecksum(device);
}
