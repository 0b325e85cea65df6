#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// FlashPartition: one MTD flash partition ("/dev/mtd3", "/dev/mtd4").
//
// Device build: the MTD character device. OpenForWrite erases the whole
// partition first (MEMGETINFO, then MEMERASE block by block), because NOR
// and NAND flash only turn bits from 1 to 0 and a write over old content
// would mix the two images. Writes are synchronous (O_SYNC): each returns
// once the bytes are on the flash.
// Host build: a plain file of the sandbox ($BRISVAL_ROOT/dev/mtd3) stands
// in; its size is the partition's size and is never changed, and erasing
// fills it with 0xFF as erased flash reads.
//
// The size comes from MEMGETINFO on the device and from the end offset of
// the file on the host.
//
// Threading: one thread per object.
class FlashPartition {
 public:
  static constexpr size_t kBlockSize = 131072;  // write and read pieces

  // device: the device's absolute path, mapped by PlatformPath.
  explicit FlashPartition(const std::string& device);
  ~FlashPartition();
  FlashPartition(const FlashPartition&) = delete;
  FlashPartition& operator=(const FlashPartition&) = delete;

  // Erases the partition and opens it for synchronous writes from offset
  // 0. False (nothing open) on failure.
  [[nodiscard]] bool OpenForWrite();
  // Opens it for reading and writing (the checksum pass), at offset 0.
  [[nodiscard]] bool OpenForReadWrite();
  // The partition's size in bytes (valid once open; -1 before).
  int64_t Size() const { return size_; }

  // Writes all n bytes at the current position; false on any failure or
  // when they would go past the partition's end.
  [[nodiscard]] bool Write(const void* data, size_t n);
  // Reads up to n bytes at the current position; the count read, -1 on error.
  long Read(void* buffer, size_t n);
  [[nodiscard]] bool Seek(int64_t offset);
  // Closes; false when the close reported an error (a lost write).
  bool Close();

  const std::string& Path() const { return path_; }

 private:
  bool Open(bool erase);
  bool Erase();

  std::string path_;
  int fd_ = -1;
  int64_t size_ = -1;
  int64_t position_ = 0;
};
