#pragma once
// Firmware images: pairing and checking the server's images with their
// digest files, finding and reading images on the USB key, and writing an
// image to its flash partition with the partition checksum in its last four
// bytes.
//
// Threading: pure functions and one flasher object per write, used by the
// agent's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/UpdateCommand.h"
#include "update/UpdateDigest.h"

class FlashPartition;
class TBVImageDigest;

constexpr const char* kKernelPartition = "/dev/mtd3";
constexpr const char* kRamdiskPartition = "/dev/mtd4";
constexpr const char* kKernelImagePrefix = "brisvalk_";
constexpr const char* kRamdiskImagePrefix = "brisvalrd_";
// An image file larger than this is not read (no partition is that large).
constexpr size_t kMaxImageSize = 32u * 1024 * 1024;
// A digest file holds one line: 64 hexadecimal characters, perhaps a file
// name and a line end.
constexpr size_t kMaxDigestFileSize = 256;
// The most names FindLocalImage reads from a key's folder (as many as a
// FAT32 folder can hold), and the most candidates it examines on the key.
constexpr size_t kMaxKeyNames = 65536;
constexpr size_t kMaxImageChecks = 8;

bool IsKernelImageName(const std::string& name);
bool IsRamdiskImageName(const std::string& name);

// Pairs each ".bin" entry with its ".md5sum" entry and checks the image's
// plain and keyed digests; a matching image is marked verified. A pair that
// does not match drops both contents.
// 0: every pair matched; 1: at least one pair did not match (whatever the
// others gave); -1: no image with its digest file.
int VerifyImages(std::vector<DownloadEntry>& downloads, const DigestKeys& keys);

// The newest image file name in directory (a USB key's folder) beginning
// with prefix and of the form prefix + a.b.c + ".bin", newer than running,
// whose ".md5sum" file opens. What the key holds is outside input: the
// folder is opened once (ConfinedRoot: below the mount folder, without
// following a link at any name on the way) and read, looked at and opened
// from there only; a name counts only when it is a regular file on the
// key, and the digest file is opened as ConfinedFile::OpenRegular opens it
// below that folder, so a FIFO, a folder or a link off the key is no image
// (nor digest file) and never waited for.
// The work is bounded whatever the key holds: at most kMaxKeyNames names of
// the folder are read, an entry the folder lists as neither a file nor a
// link is passed over unexamined, and only the kMaxImageChecks newest
// candidates are examined on the key (newest first, the first regular file
// wins), each through one confined look.
// 0 found (name set), 1 none newer, -1 the directory cannot be opened so or
// read, holds more than kMaxKeyNames names, had more candidates than were
// examined and none of those was an image, or the digest file of the chosen
// image is missing.
int FindLocalImage(const std::string& directory, const std::string& prefix,
                   const FirmwareVersion& running, std::string& name);

// Reads the image at path (a file of the USB key below
// ConfinedFile::kUsbMountFolder, at most kMaxImageSize bytes) and checks it
// against the keyed digest in the first 32 characters of its ".md5sum"
// file. Each is read through one confined open that takes only a regular
// file of the key (ConfinedFile::OpenToRead), whatever the key became since
// the search; the image as ReadImageFrom reads it, so that it costs no more
// memory than its own size. 0 read and matched, -1 otherwise (content then
// empty) with errno set: EFBIG for an image larger than kMaxImageSize (or
// one that grew while read), EBADMSG for one that does not match its digest
// (an empty image never does), else as the open set it.
int ReadLocalImage(const std::string& path, std::string& content, const DigestKeys& keys);

// Reads the regular file open at fd whole, each piece added to digest as it
// arrives, when it holds at most limit bytes: true with content set. The
// size is taken from the descriptor before anything is read, so a larger
// file costs nothing, and content is made that size once and never grown;
// a file that holds more than that size when its end is reached (it grew
// while read) is refused as well. False with content empty and errno set
// (EFBIG for a file too large or grown).
bool ReadImageFrom(int fd, size_t limit, std::string& content, TBVImageDigest& digest);

// The partition for an image: by the last part of a server URL (a name
// holding "brisvalk" is the kernel, else "brisvalrd" the ramdisk) or by a
// USB key file name ("brisvalrd_" the ramdisk, else "brisvalk_" the
// kernel); null when neither.
const char* PartitionForServerImage(const std::string& url);
const char* PartitionForLocalImage(const std::string& name);

// The most bytes the server's file at url may have: a digest file (".md5sum")
// one digest line; an image what its partition holds before the checksum
// word (0 when the partition cannot be opened); any other file, which the
// agent never writes, no more than a digest line.
size_t DownloadLimit(const std::string& url);

// XOR of the little-endian 32-bit words of bytes; a last partial word is
// taken with zero bytes after it.
uint32_t XorWords(const uint8_t* bytes, size_t n, uint32_t acc);

// Writes the partition checksum: the XOR of every word before the last four
// bytes, stored there little-endian. 0 stored, -1 failed.
int PartitionChecksum(const std::string& device);

// Writes images to flash with their progress.
//
// The progress is a percent of `total` bytes (the sum of the images' sizes),
// reported through sendProgress after each written piece. A progress record
// that cannot be sent never stops a write: half-written flash is worse than
// a controller that misses a percent.
class ImageFlasher {
 public:
  explicit ImageFlasher(std::function<void(int percent)> sendProgress)
      : sendProgress_(std::move(sendProgress)) {}

  // Erases the partition, writes the bytes from offset 0 in pieces of
  // 128 KiB with synchronous writes, then stores the checksum. 0 written and
  // checksummed; -1 when length is 0, the image does not fit before the
  // checksum word, or any step failed.
  int FlashImage(const std::string& device, const uint8_t* bytes, size_t length);

  int64_t total = 0;
  int64_t done = 0;  // bytes written so far (of total)
  float progress = 0;

 private:
  std::function<void(int percent)> sendProgress_;
};
