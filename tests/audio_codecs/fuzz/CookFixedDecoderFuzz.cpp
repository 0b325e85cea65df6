// libFuzzer target of the own cook decoder: a stream description (channel
// count, frame size, extradata) and the frames that follow, as a demuxer
// would hand them over. Init must refuse what it cannot decode and Decode
// must take any bytes, without a fault under the sanitizers.
//
// Input: byte 0 channels, bytes 1-2 block_align (little-endian), byte 3 the
// extradata length n (at most 32), n bytes of extradata, then the frames.

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/codecs/CookFixedDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  av_log_set_level(AV_LOG_QUIET);
  if (size < 4) return 0;
  const int extradataSize = data[3] > 32 ? 32 : data[3];
  if (size < 4 + static_cast<size_t>(extradataSize)) return 0;
  const std::vector<uint8_t> extradata(data + 4, data + 4 + extradataSize);
  CookFixedDecoder::StreamInfo info;
  info.channels = data[0];
  info.blockAlign = data[1] | (data[2] << 8);
  info.extradata = extradata.data();
  info.extradataSize = extradataSize;
  info.sampleRate = 44100;
  CookFixedDecoder decoder;
  if (decoder.Init(info) != 0) return 0;
  std::vector<int16_t> out(CookFixedDecoder::kMaxOutputBytes / 2);
  // Each frame in a buffer of its own, so reading past it is caught.
  size_t at = 4 + static_cast<size_t>(extradataSize);
  while (at < size) {
    const size_t n = size - at < static_cast<size_t>(info.blockAlign)
                         ? size - at
                         : static_cast<size_t>(info.blockAlign);
    const std::vector<uint8_t> frame(data + at, data + at + n);
    int bytes = 0;
    const int used = decoder.Decode(frame.data(), static_cast<int>(n), out.data(), &bytes);
    if (bytes < 0 || bytes > CookFixedDecoder::kMaxOutputBytes || used <= 0) __builtin_trap();
    at += n;
  }
  return 0;
}
