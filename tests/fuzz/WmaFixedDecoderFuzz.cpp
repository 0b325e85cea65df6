// Fuzzes the own fixed-point WMA decoding. The first bytes choose the
// stream parameters (version, rate, channels, bit rate, packet size and the
// flags: exponent coding, bit reservoir, variable block lengths); the rest
// is cut into packets of that size and decoded. Every packet must be
// refused or decoded into at most the promised number of samples.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/codecs/WmaFixedDecoder.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  static constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  const uint8_t flags = data[0];
  WmaStreamInfo info;
  info.version = (flags & 0x80) ? 1 : 2;
  info.sampleRate = kRates[data[1] % 7];
  info.channels = 1 + (data[2] & 1);
  info.bitRate = 8000 + int64_t{data[3]} * 1000;
  info.blockAlign = 32 + (data[4] | (data[5] << 8)) % 4096;
  uint8_t extradata[6] = {0, 0, 0, 0, 0, 0};
  extradata[info.version == 1 ? 2 : 4] = static_cast<uint8_t>(flags & 0x1F);
  info.extradata = extradata;
  info.extradataSize = 6;
  WmaFixedDecoder decoder;
  if (!decoder.Init(info)) return 0;
  std::vector<int16_t> pcm(static_cast<size_t>(decoder.MaxSamplesPerPacket()));
  std::vector<uint8_t> packet(static_cast<size_t>(info.blockAlign));
  size_t pos = 6;
  while (pos < size) {
    const size_t n = size - pos < packet.size() ? size - pos : packet.size();
    std::fill(packet.begin(), packet.end(), 0);
    std::copy(data + pos, data + pos + n, packet.begin());
    pos += n;
    int frames = -1;
    const int used = decoder.DecodePacket(packet.data(), info.blockAlign, pcm.data(), &frames);
    Check(used == info.blockAlign || used == -1);
    Check(frames >= 0 && frames * info.channels <= decoder.MaxSamplesPerPacket());
  }
  return 0;
}
