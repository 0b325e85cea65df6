// cookharness: decodes a cook stream with the engine's own fixed-point
// decoder and writes 16-bit PCM as a WAV file.
//
//   cookharness [-r] IN.rm OUT.wav
//   cookharness [-r] -raw CHANNELS RATE BLOCK_ALIGN EXTRADATA_HEX IN.bin OUT.wav
//
// A RealMedia file is demuxed by FFmpeg (the first cook stream); a raw
// stream is frames of BLOCK_ALIGN bytes back to back. -r decodes with
// FFmpeg's floating-point cook decoder instead (its noise generator
// differs, so dithered frames differ): the reference for comparisons and
// instruction counts. Prints the frames, samples and channel count.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/codecs/CookFixedDecoder.h"
#include "tools/cookharness/CookHarnessInput.h"

namespace {

void Le(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

bool WriteWav(const char* path, const std::vector<int16_t>& pcm, int channels, int rate) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  Le(f, 36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Le(f, 16, 4);
  Le(f, 1, 2);
  Le(f, static_cast<uint32_t>(channels), 2);
  Le(f, static_cast<uint32_t>(rate), 4);
  Le(f, static_cast<uint32_t>(rate * channels * 2), 4);
  Le(f, static_cast<uint32_t>(channels * 2), 2);
  Le(f, 16, 2);
  std::fwrite("data", 1, 4, f);
  Le(f, data, 4);
  for (int16_t s : pcm) Le(f, static_cast<uint16_t>(s), 2);
  return std::fclose(f) == 0;
}

bool ReadRaw(char** args, CookHarnessStream& s) {
  s.channels = std::atoi(args[0]);
  s.rate = std::atoi(args[1]);
  s.blockAlign = std::atoi(args[2]);
  const std::string hex = args[3];
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    s.extradata.push_back(
        static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  std::FILE* f = std::fopen(args[4], "rb");
  if (f == nullptr || s.blockAlign <= 0) return false;
  std::vector<uint8_t> frame(static_cast<size_t>(s.blockAlign));
  while (std::fread(frame.data(), 1, frame.size(), f) == frame.size()) s.packets.push_back(frame);
  std::fclose(f);
  return true;
}

// The own decoder; each packet may hold several frames.
bool DecodeOwn(const CookHarnessStream& s, std::vector<int16_t>& pcm, long& frames) {
  CookFixedDecoder d;
  CookFixedDecoder::StreamInfo info;
  info.extradata = s.extradata.data();
  info.extradataSize = static_cast<int>(s.extradata.size());
  info.blockAlign = s.blockAlign;
  info.channels = s.channels;
  info.sampleRate = s.rate;
  if (d.Init(info) != 0) return false;
  std::vector<int16_t> out(CookFixedDecoder::kMaxOutputBytes / 2);
  for (const auto& p : s.packets) {
    int at = 0;
    while (at < static_cast<int>(p.size())) {
      int bytes = 0;
      const int used = d.Decode(p.data() + at, static_cast<int>(p.size()) - at, out.data(), &bytes);
      pcm.insert(pcm.end(), out.begin(), out.begin() + bytes / 2);
      frames += bytes > 0;
      if (used <= 0) break;
      at += used;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int a = 1;
  const bool reference = a < argc && std::strcmp(argv[a], "-r") == 0;
  a += reference;
  CookHarnessStream s;
  const char* out = nullptr;
  if (a < argc && std::strcmp(argv[a], "-raw") == 0 && argc - a == 7) {
    if (!ReadRaw(argv + a + 1, s)) {
      std::fprintf(stderr, "cookharness: cannot read %s\n", argv[a + 5]);
      return 1;
    }
    out = argv[a + 6];
  } else if (argc - a == 2) {
    if (!CookHarnessReadRealMedia(argv[a], s)) {
      std::fprintf(stderr, "cookharness: no cook stream in %s\n", argv[a]);
      return 1;
    }
    out = argv[a + 1];
  } else {
    std::fprintf(
        stderr,
        "usage: cookharness [-r] IN.rm OUT.wav\n"
        "       cookharness [-r] -raw CHANNELS RATE BLOCK_ALIGN EXTRADATA_HEX IN.bin OUT.wav\n");
    return 2;
  }
  std::vector<int16_t> pcm;
  long frames = 0;
  if (!(reference ? CookHarnessDecodeReference(s, pcm, frames) : DecodeOwn(s, pcm, frames))) {
    std::fprintf(stderr, "cookharness: the decoder refused the stream\n");
    return 1;
  }
  if (!WriteWav(out, pcm, s.channels, s.rate)) {
    std::fprintf(stderr, "cookharness: cannot write %s\n", out);
    return 1;
  }
  std::printf("frames: %ld\nsamples: %zu\nchannels: %d\n", frames, pcm.size(), s.channels);
  return 0;
}
