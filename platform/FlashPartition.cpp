/*
 * Drives one flash partition (an MTD device, or a plain file on the host): Open learns its size,
 * optionally erases it and leaves the position at 0, then Write, Read and Seek move a tracked
 * position_ that Write checks against size_.
 */
#include "platform/FlashPartition.h"

#include <cerrno>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

FlashPartition::FlashPartition(const std::string& device) : path_(PlatformPath(device)) {}

FlashPartition::~FlashPartition() { Close(); }

bool FlashPartition::OpenForWrite() { return Open(true); }

bool FlashPartition::OpenForReadWrite() { return Open(false); }

bool FlashPartition::Open(bool erase) {
  Close();
  // The erase and the checksum pass need read and write access; the image
  // writes must be durable before the next piece goes out.
  fd_ = ::open(path_.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd_ < 0) return false;
  // On the host the size is the file's end offset; the seek back to 0 makes the first write land
  // at the start.
  if (kBrisvalHostBuild) {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
      Close();
      return false;
    }
    size_ = end;
  } else {
    mtd_info_t info;
    std::memset(&info, 0, sizeof info);
    if (::ioctl(fd_, MEMGETINFO, &info) != 0) {
      Close();
      return false;
    }
    size_ = info.size;
  }
  position_ = 0;
  // Erase runs only after size_ is set, since the host erase loops up to size_.
  if (erase && !Erase()) {
    Close();
    return false;
  }
  return true;
}

bool FlashPartition::Erase() {
  if (kBrisvalHostBuild) {
    // Fills in kBlockSize pieces with pwrite, which leaves the file offset alone; a 300000-byte
    // file takes pieces of 131072, 131072 and 37856 bytes.
    std::vector<uint8_t> ff(kBlockSize, 0xFF);
    for (int64_t off = 0; off < size_;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(size_ - off, kBlockSize));
      ssize_t w = ::pwrite(fd_, ff.data(), n, off);
      if (w <= 0) return false;
      off += w;
    }
    return true;
  }
  mtd_info_t info;
  std::memset(&info, 0, sizeof info);
  if (::ioctl(fd_, MEMGETINFO, &info) != 0 || info.erasesize == 0) return false;
  // Every erase block from offset 0 to the device's reported size is erased in turn; the first
  // failing block ends the erase with false.
  for (uint32_t off = 0; off < info.size; off += info.erasesize) {
    erase_info_t block;
    block.start = off;
    block.length = info.erasesize;
    if (::ioctl(fd_, MEMERASE, &block) != 0) return false;
  }
  return ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool FlashPartition::Write(const void* data, size_t n) {
  // A write longer than the bytes left before size_ is refused before anything is written, so no
  // partial write runs past the end.
  if (fd_ < 0 || position_ < 0 || static_cast<int64_t>(n) > size_ - position_) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    // An interrupted write is retried; a short write continues from the bytes not yet sent.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    position_ += w;
  }
  return true;
}

long FlashPartition::Read(void* buffer, size_t n) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t r = ::read(fd_, buffer, n);
    if (r < 0 && errno == EINTR) continue;
    // Only bytes actually read move position_; 0 at the end and -1 on error are returned
    // unchanged.
    if (r > 0) position_ += r;
    return static_cast<long>(r);
  }
}

bool FlashPartition::Seek(int64_t offset) {
  if (fd_ < 0 || offset < 0 || offset > size_) return false;
  // The seek must land exactly on offset, or position_ is left as it was.
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset))
    return false;
  position_ = offset;
  return true;
}

bool FlashPartition::Close() {
  if (fd_ < 0) return true;
  // fd_ is reset even when close fails, so the number is never closed twice.
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}
