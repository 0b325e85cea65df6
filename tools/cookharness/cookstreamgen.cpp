// cookstreamgen: writes a generated cook stream (valid frames with random
// content, see the test frame writer) as a RealMedia file, for lack of any
// cook encoder.
//
//   cookstreamgen OUT.rm [mono|stereo|joint] [SAMPLES_PER_CHANNEL] [FRAMES] [SEED]
//
// OUT ending in ".raw" gets the frames back to back instead, and the line
// "CHANNELS RATE BLOCK_ALIGN EXTRADATA_HEX" (cookharness -raw's arguments)
// goes to standard output.
//
// Defaults: joint stereo, 1,024 samples per channel, 44,100 Hz, 430 frames
// (about 10 s), seed 1.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/audio_codecs/CookRealMediaWriter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: cookstreamgen OUT.rm [mono|stereo|joint] [SAMPLES_PER_CHANNEL] "
                 "[FRAMES] [SEED]\n");
    return 2;
  }
  const char* kind = argc > 2 ? argv[2] : "joint";
  const int spc = argc > 3 ? std::atoi(argv[3]) : 1024;
  const int count = argc > 4 ? std::atoi(argv[4]) : 430;
  const unsigned seed = argc > 5 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 1;
  CookStreamConfig c;
  c.samplesPerChannel = spc;
  const int scale = spc / 256;  // bytes and subbands grow with the frame
  if (std::strcmp(kind, "mono") == 0) {
    c.subbands = spc == 256 ? 12 : spc == 512 ? 37 : 50;
    c.blockAlign = 64 * scale + 32;
  } else if (std::strcmp(kind, "stereo") == 0) {
    c.version = 0x01000002;
    c.channels = 2;
    c.subbands = spc == 256 ? 12 : spc == 512 ? 30 : 45;
    c.blockAlign = 2 * (64 * scale + 32);
  } else if (std::strcmp(kind, "joint") == 0) {
    c.version = 0x01000003;
    c.channels = 2;
    c.subbands = spc == 256 ? 16 : spc == 512 ? 30 : 45;
    c.jsSubbandStart = spc == 256 ? 2 : spc == 512 ? 6 : 8;
    c.jsVlcBits = 5;
    c.blockAlign = 128 * scale;
  } else {
    std::fprintf(stderr, "cookstreamgen: unknown kind %s\n", kind);
    return 2;
  }
  if ((spc != 256 && spc != 512 && spc != 1024) || count < 1) {
    std::fprintf(stderr, "cookstreamgen: bad size or count\n");
    return 2;
  }
  CookFrameWriter writer(c, seed);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) frames.push_back(writer.Frame());
  const std::string out = argv[1];
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".raw") == 0) {
    std::vector<uint8_t> bytes;
    for (const auto& f : frames) bytes.insert(bytes.end(), f.begin(), f.end());
    std::printf("%d 44100 %d ", c.channels, c.blockAlign);
    for (uint8_t b : c.Extradata()) std::printf("%02x", b);
    std::printf("\n");
    if (!CookRealMediaWriter::Write(out, bytes)) {
      std::fprintf(stderr, "cookstreamgen: cannot write %s\n", argv[1]);
      return 1;
    }
    return 0;
  }
  if (!CookRealMediaWriter::Write(out, CookRealMediaWriter::Build(c, 44100, frames))) {
    std::fprintf(stderr, "cookstreamgen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
