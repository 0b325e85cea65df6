// eqharness: runs the audio engine's effects chain (the equaliser holder
// with its multiband equaliser and tone filter, the engine's own code) over
// 16-bit stereo PCM from a file or standard input and writes the result.
//
//   eqharness [-p preset] [-r rate] [-c frames] [-s both|eq|tone|sections] [-u] [-w] IN OUT
//
// IN and OUT are paths or "-" (standard input, standard output). A WAV input
// (16-bit PCM, two channels) gives its own rate and a WAV output; any other
// input is raw little-endian stereo at -r (default 44,100 Hz), and the output
// is raw unless -w asks for WAV. -p is the engine's preset index 0..5 (the
// audio link's EQUALIZER value minus one; default 0). -c is the number of
// frames handed to the chain per call, as a decoder hands its blocks
// (default 1,152); the holder splits them in pieces of at most 8,192 samples
// exactly as in the engine. -s leaves out a stage.
//
// Two options take the stages off the paths the engine's blocks take, so
// that the target's other paths meet the host's bytes too (on the ARM
// build the effects have assembly loops for word-aligned buffers and the
// shapes the engine hands, and C++ loops for everything else):
//   -u hands the samples at an address two bytes past a word boundary
//      (every block then starts there). The equaliser then runs each band
//      filter on its own through the cascade's loop of two frames a turn
//      and its dynamics through the assembly loop without band filters;
//      the tone filter runs its sections through the cascade's pairs of
//      sections and that same two-frames loop for its last section.
//   -s sections runs the stages' filter sections alone, without the
//      dynamics: the tone filter's set, then the equaliser's band set in
//      series, each as one cascade in place, over blocks of exactly -c
//      frames, an odd number too (the stages take only even ones). With
//      an odd -c on aligned samples the tone filter's assembly loop is
//      refused for the odd count and the sections take the cascade's loop
//      of a frame a word (each kind of section the two stages have); with
//      -u as well they take the two-frames loop and its odd last frame.
//
// The tool is used by the tests (golden output, target bit-exactness), for
// listening, and for instruction counts under callgrind.
//
// Threading: single-threaded.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/BiquadCascade.h"
#include "audio/dsp/MultibandEqualizer.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "audio/dsp/ToneFilter.h"

namespace {

struct Options {
  int preset = 0;
  int rate = 44100;
  int chunkFrames = 1152;
  bool runEqualizer = true;
  bool runToneFilter = true;
  bool sectionsOnly = false;
  bool unaligned = false;
  bool wavOut = false;
  const char* input = nullptr;
  const char* output = nullptr;
};

void Usage() {
  std::fprintf(stderr,
               "usage: eqharness [-p preset 0..5] [-r rate] [-c frames] "
               "[-s both|eq|tone|sections] [-u] [-w] IN OUT\n");
}

bool ParseInt(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-p" && hasValue) {
      if (!ParseInt(argv[++i], -32768, 32767, o.preset)) return false;
    } else if (a == "-r" && hasValue) {
      if (!ParseInt(argv[++i], 1, 1000000, o.rate)) return false;
    } else if (a == "-c" && hasValue) {
      if (!ParseInt(argv[++i], 1, 1 << 20, o.chunkFrames)) return false;
    } else if (a == "-s" && hasValue) {
      const std::string s = argv[++i];
      o.sectionsOnly = s == "sections";
      o.runEqualizer = s == "both" || s == "eq";
      o.runToneFilter = s == "both" || s == "tone";
      if (!o.runEqualizer && !o.runToneFilter && !o.sectionsOnly) return false;
    } else if (a == "-u") {
      o.unaligned = true;
    } else if (a == "-w") {
      o.wavOut = true;
    } else {
      return false;
    }
  }
  if (argc - i != 2) return false;
  o.input = argv[i];
  o.output = argv[i + 1];
  return true;
}

std::vector<uint8_t> ReadAll(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::strcmp(path, "-") == 0 ? stdin : std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  if (f != stdin) std::fclose(f);
  return bytes;
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Finds the PCM of a WAV file: offset and size of its data chunk and its
// rate. 0 when the bytes are no WAV, -1 when the WAV is not 16-bit stereo
// PCM, 1 when found.
int FindWavData(const std::vector<uint8_t>& b, size_t& offset, size_t& size, int& rate) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return 0;
  bool formatOk = false;
  for (size_t pos = 12; pos + 8 <= b.size();) {
    const uint32_t length = Le32(&b[pos + 4]);
    const size_t body = pos + 8;
    if (std::memcmp(&b[pos], "fmt ", 4) == 0 && length >= 16 && body + 16 <= b.size()) {
      const uint16_t tag = Le16(&b[body]);
      formatOk =
          (tag == 1 || tag == 0xFFFE) && Le16(&b[body + 2]) == 2 && Le16(&b[body + 14]) == 16;
      rate = static_cast<int>(Le32(&b[body + 4]));
    } else if (std::memcmp(&b[pos], "data", 4) == 0) {
      if (!formatOk) return -1;
      offset = body;
      size = length <= b.size() - body ? length : b.size() - body;
      return 1;
    }
    if (length > b.size() - body) break;
    pos = body + length + (length & 1);
  }
  return -1;
}

bool WriteAll(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::strcmp(path, "-") == 0 ? stdout : std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0;
  return ok && closed;
}

// -s sections: the tone filter's set of sections, then the equaliser's
// band set, each as one cascade in place over blocks of `chunk` samples.
// False when the rate has no sets or the blocks are too long.
bool RunSections(int rate, int16_t* samples, size_t count, size_t chunk) {
  const int rateClass = TBrisvalAudioEqualizer::RateClass(rate);
  if (rateClass < 0) return false;
  int code = 0;
  const int length = static_cast<int>(chunk);
  const std::unique_ptr<BiquadCascade> tone =
      BiquadCascade::Create(ToneFilter::kSections, length, code);
  const std::unique_ptr<BiquadCascade> bands =
      BiquadCascade::Create(MultibandEqualizer::ActiveBandsOf(rateClass), length, code);
  if (tone == nullptr || bands == nullptr) return false;
  tone->SetCoefficients(ToneFilter::Coefficients(rateClass));
  bands->SetCoefficients(MultibandEqualizer::BandCoefficients(rateClass));
  for (size_t done = 0; done < count; done += chunk) {
    int16_t* const block = samples + done;
    const int n = static_cast<int>(count - done < chunk ? count - done : chunk);
    if (tone->Process(block, block, n) != BiquadCascade::kOk ||
        bands->Process(block, block, n) != BiquadCascade::kOk)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }
  const std::vector<uint8_t> in = ReadAll(o.input);
  size_t offset = 0;
  size_t size = in.size();
  int rate = o.rate;
  const int wav = FindWavData(in, offset, size, rate);
  if (wav < 0) {
    std::fprintf(stderr, "eqharness: %s: only 16-bit two-channel PCM WAV is taken\n", o.input);
    return 1;
  }
  const bool wavOut = wav > 0 || o.wavOut;

  // With -u the samples start one past the storage's start, which operator
  // new aligns to at least 8 bytes: 2 bytes past a word boundary.
  const size_t samples = size / 2;
  std::vector<int16_t> storage(samples + 1);
  int16_t* const pcm = storage.data() + (o.unaligned ? 1 : 0);
  for (size_t i = 0; i < samples; ++i) pcm[i] = static_cast<int16_t>(Le16(&in[offset + 2 * i]));

  const size_t chunk = static_cast<size_t>(o.chunkFrames) * 2;
  if (o.sectionsOnly) {
    if (!RunSections(rate, pcm, samples, chunk)) {
      std::fprintf(stderr, "eqharness: no sections for %d Hz in blocks of %d frames\n", rate,
                   o.chunkFrames);
      return 1;
    }
  } else {
    // The engine's order: block size for its 384,000-byte output buffer,
    // then the two stages at the device's rate; the preset as the link sets
    // it.
    TBrisvalAudioEqualizer chain;
    chain.SetPreset(o.preset);
    if (o.runEqualizer && (o.preset < 0 || o.preset > 5))
      std::fprintf(stderr, "eqharness: preset %d is refused: the equaliser runs preset 0\n",
                   o.preset);
    chain.SetBlockSize(384000);
    const bool haveEq = o.runEqualizer && chain.CreateEqualizer(rate);
    const bool haveTone = o.runToneFilter && chain.CreateToneFilter(rate);
    if ((o.runEqualizer && !haveEq) || (o.runToneFilter && !haveTone))
      std::fprintf(stderr, "eqharness: no stage for %d Hz: the samples pass unchanged\n", rate);
    for (size_t done = 0; done < samples; done += chunk) {
      const int count = static_cast<int>(samples - done < chunk ? samples - done : chunk);
      chain.RunEqualizer(pcm + done, count);
      chain.RunToneFilter(pcm + done, count);
    }
  }

  std::vector<uint8_t> out;
  out.reserve(samples * 2 + 44);
  if (wavOut) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLe32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(out, 16);
    PutLe16(out, 1);
    PutLe16(out, 2);
    PutLe32(out, static_cast<uint32_t>(rate));
    PutLe32(out, static_cast<uint32_t>(rate) * 4);
    PutLe16(out, 4);
    PutLe16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe32(out, dataBytes);
  }
  for (size_t i = 0; i < samples; ++i) PutLe16(out, static_cast<uint16_t>(pcm[i]));
  if (!WriteAll(o.output, out)) {
    std::fprintf(stderr, "eqharness: cannot write %s: %s\n", o.output, std::strerror(errno));
    return 1;
  }
  return 0;
}
