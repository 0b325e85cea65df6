#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// TBrisvalKernelIndusFlash: the factory test's firmware writing. Images on
// the USB key, one per flash partition, are checked and compared with their
// partitions; those that differ are written.
//
// Nothing is written unless every named image is sound: where the key
// carries its digest file, that file holds the image's keyed digest (the
// form the update agent checks); the image is no larger than its
// partition; and its partition can be read. A key made without digest
// files is written as it is. Images are streamed in blocks; none is ever
// held whole in memory. A failed write stops the writing and is reported.
//
// The key may change between the check and the writing (a swapped key, a
// bad contact), so the comparison and the writing read each image again as
// exactly the bytes checked: the size found at the check, and the digest
// found then where the image has its digest file. An image that is no
// longer so fails its writing before the last piece goes out; it is never
// reported written. Each open of a file of the key walks its path from the
// key's root anew (ConfinedFile), so a path that leads off the key then,
// through a folder swapped for a link since the check, fails that open,
// and the writing fails before its partition is erased; nothing off the
// key is read. Files of the key are taken only when they are regular
// files, without waiting on them.
//
// Every image is compared whole with its partition. Writing erases the
// partition first, so a write cut short by a power loss leaves erased
// flash (0xFF) after the cut; an image ending in 0xFF padding still
// matches such a partition in its last bytes, and only the whole
// comparison sees that it must be written again. It also checks each
// write at the next start, images without a digest file included.
//
// Threading: the controller's loop thread only; every call blocks.
class TBrisvalKernelIndusFlash {
 public:
  static constexpr int kImages = 8;

  struct Partition {
    const char* key;     // [Firmware] key of the test description
    const char* device;  // the partition
    int minor;           // the block node made first (-1: none)
  };
  // In the order in which images are compared and written.
  static const std::array<Partition, kImages> kPartitions;

  enum Result {
    kOk = 0,
    kBadDigest,    // digest file not matching or unreadable, image unreadable or
                   // changed since its check
    kTooLarge,     // image larger than its partition
    kUnreadable,   // partition cannot be read
    kWriteFailed,  // a partition could not be erased, written or closed, or
                   // the image was not the one checked
  };

  // image, digest: absolute paths below the key's root ("" for no image).
  // A digest file missing on the key leaves the image unchecked; an empty
  // digest path (its name was refused) fails the check, as does a digest
  // path that leads off the key. The keys of the keyed digest.
  void SetImage(int index, const std::string& image, const std::string& digest);
  void SetKeys(const std::string& a, const std::string& b) {
    keyA = a;
    keyB = b;
  }

  // Checks every image, then compares each with its partition; fills
  // mustWrite and flashTotal. On any failure nothing is to be written and
  // failedIndex names the image at fault.
  Result PrepareFlashing();
  // Writes every image that must be written, in order; progress gets the
  // percentage (0..100) over all of them after each block. Stops at the
  // first failure (failedIndex).
  Result FlashAll(const std::function<void(int)>& progress);

  bool NeedsWriting() const { return flashTotal > 0; }

  std::array<uint8_t, kImages> mustWrite{};
  uint64_t flashTotal = 0;
  int failedIndex = -1;

 private:
  // differs: the image differs from its partition. kUnreadable when the
  // partition cannot be read, kBadDigest when the image is not the one
  // checked.
  Result NeedsFlashing(int index, bool& differs);
  Result ComparePartition(int index);
  // Fills sizes and checkedDigests for the image.
  bool CheckImage(int index);
  bool FlashImage(int index, uint64_t& written, const std::function<void(int)>& progress);

  std::array<std::string, kImages> images;
  std::array<std::string, kImages> digests;
  std::array<int64_t, kImages> sizes{};                // found at the check
  std::array<std::string, kImages> checkedDigests;     // "" when unchecked
  std::string keyA, keyB;
};
