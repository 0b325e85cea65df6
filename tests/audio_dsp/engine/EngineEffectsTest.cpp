// A file played through the engine's decoding session with an equaliser
// preset: the PCM that reaches the (sandboxed) sound device is what the
// eqharness tool predicts for the same samples, and it differs from the
// input.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioDecodeSession.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "tests/support/TestSandbox.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 16-bit stereo WAV of music-like material: two tones per channel and a
// little noise, loud enough for the bands' limiters to act.
constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Material(int frames, int rate) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  uint32_t seed = 1;
  for (int n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<int32_t>(seed >> 20) - 2048) * 0.5;
    pcm[2 * n] = static_cast<int16_t>(9000 * std::sin(2 * kPi * 110 * t) +
                                      6000 * std::sin(2 * kPi * 2500 * t) + noise);
    pcm[2 * n + 1] = static_cast<int16_t>(12000 * std::sin(2 * kPi * 440 * t) +
                                          3000 * std::sin(2 * kPi * 9000 * t) - noise);
  }
  return pcm;
}

std::vector<uint8_t> Wav(const std::vector<int16_t>& pcm, int rate) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  Put(b, 36 + static_cast<uint32_t>(pcm.size() * 2), 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put(b, 16, 4);
  Put(b, 1, 2);
  Put(b, 2, 2);
  Put(b, static_cast<uint32_t>(rate), 4);
  Put(b, static_cast<uint32_t>(rate) * 4, 4);
  Put(b, 4, 2);
  Put(b, 16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put(b, static_cast<uint32_t>(pcm.size() * 2), 4);
  for (int16_t s : pcm) Put(b, static_cast<uint16_t>(s), 2);
  return b;
}

struct SessionDeleter {
  void operator()(AudioDecodeSession* s) const { AudioDecodeSession::Destroy(s); }
};

}  // namespace

TEST(EngineEffects, DevicePcmIsWhatTheHarnessPredicts) {
  constexpr int kRate = 44100;
  constexpr int kFrames = 65536;
  const struct {
    int linkValue;  // the audio link's EQUALIZER value (preset + 1)
    int rate;
  } cases[] = {{3, kRate}, {6, 22050}};
  for (const auto& c : cases) {
    TestSandbox box("brisval-eq");
    box.MakeFolders({"/dev/sound", "/var"});
    const std::vector<int16_t> input = Material(kFrames, c.rate);
    WriteFile(box.Path("in.wav"), Wav(input, c.rate));

    TBrisvalAudioEqualizer holder;
    holder.SetPreset(c.linkValue - 1);
    {
      std::unique_ptr<AudioDecodeSession, SessionDeleter> s(
          AudioDecodeSession::Create(nullptr, nullptr, &holder));
      ASSERT_NE(s, nullptr);
      s->OpenFile("/in.wav");
      bool opened = false;
      for (int i = 0; i < 100000 && s->Step(); ++i)  // bounded
        opened = opened || s->GetState() == AudioDecodeSession::kStateDecoding;
      ASSERT_TRUE(opened);
      s->Close(true);
    }
    const std::vector<uint8_t> device = ReadFile(box.Path("dev/sound/dsp"));

    // The device takes each stereo pair in exchanged order; the harness
    // gets the samples in that order too.
    std::vector<uint8_t> swapped;
    for (size_t i = 0; i + 1 < input.size(); i += 2) {
      Put(swapped, static_cast<uint16_t>(input[i + 1]), 2);
      Put(swapped, static_cast<uint16_t>(input[i]), 2);
    }
    WriteFile(box.Path("swapped.raw"), swapped);
    const std::string command = std::string(EQHARNESS) + " -p " + std::to_string(c.linkValue - 1) +
                                " -r " + std::to_string(c.rate) + " " + box.Path("swapped.raw") +
                                " " + box.Path("predicted.raw");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> predicted = ReadFile(box.Path("predicted.raw"));

    ASSERT_EQ(device.size(), swapped.size());
    EXPECT_TRUE(device == predicted) << "preset value " << c.linkValue;
    EXPECT_FALSE(device == swapped) << "the effects changed nothing";
  }
}
