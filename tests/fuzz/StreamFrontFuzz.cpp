// What the engine reads from the first bytes of a stream: the size of an
// ID3v2 tag, the first ADTS frame that further frames follow, and where an
// MP4's index ends. No input may crash them or make them read past the
// bytes, and what they answer lies where such a thing can.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/AudioStreamFront.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // A copy of its own, so that the sanitizer sees any read past the end.
  const std::vector<uint8_t> bytes(data, data + size);
  const int n = static_cast<int>(size);
  const uint8_t* b = size > 0 ? bytes.data() : nullptr;

  const int64_t tag = AudioStreamFront::Id3TagSize(b, n);
  // Ten header bytes, a 28-bit body, perhaps a footer.
  Check(tag == 0 || (tag >= AudioStreamFront::kId3HeaderSize &&
                     tag <= 2 * AudioStreamFront::kId3HeaderSize + (int64_t{1} << 28)));

  const int adts = AudioStreamFront::FirstAdtsFrame(b, n);
  Check(adts == -1 || (adts >= 0 && adts + 7 <= n));

  const int64_t index = AudioStreamFront::Mp4IndexEnd(b, n);
  Check(index == 0 || index >= 8);
  return 0;
}
