// libFuzzer target: the ASF header reader on any bytes (stream headers come
// from the network).
#include <cstddef>
#include <cstdint>

#include "audio/AsfHeaderReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AsfHeaderReader::AsfHeaderInfo info;
  AsfHeaderReader::Parse(info, data, static_cast<int>(size > 65536 ? 65536 : size));
  for (const AsfHeaderReader::AsfStreamInfo& s : info.streams) {
    if (s.kind != AsfHeaderReader::kKindNone && (s.kind < 1 || s.kind > 3)) __builtin_trap();
  }
  return 0;
}
