// The own fixed-point WMA path against FFmpeg's floating-point decoder on
// the same packets, and its refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/codecs/WmaFixedDecoder.h"
#include "audio/dsp/FixedSimd.h"
#include "tests/audio_codecs/WmaTestFiles.h"

namespace {

WmaStreamInfo InfoOf(const AVCodecParameters* p) {
  WmaStreamInfo info;
  info.version = p->codec_id == AV_CODEC_ID_WMAV1 ? 1 : 2;
  info.sampleRate = p->sample_rate;
  info.channels = p->ch_layout.nb_channels;
  info.bitRate = p->bit_rate;
  info.blockAlign = p->block_align;
  info.extradata = p->extradata;
  info.extradataSize = p->extradata_size;
  return info;
}

// The fixed path's output per channel.
std::vector<std::vector<double>> DecodeFixed(const WmaTestStream& stream) {
  WmaFixedDecoder decoder;
  const WmaStreamInfo info = InfoOf(stream.parameters);
  std::vector<std::vector<double>> out(static_cast<size_t>(info.channels));
  if (!decoder.Init(info)) return out;
  std::vector<int16_t> pcm(static_cast<size_t>(decoder.MaxSamplesPerPacket()));
  for (const auto& bytes : stream.packets) {
    std::vector<uint8_t> padded(bytes);
    int frames = 0;
    const int used =
        decoder.DecodePacket(padded.data(), static_cast<int>(padded.size()), pcm.data(), &frames);
    EXPECT_EQ(used, info.blockAlign);
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < info.channels; ++c)
        out[static_cast<size_t>(c)].push_back(pcm[static_cast<size_t>(i * info.channels + c)]);
  }
  return out;
}

struct Case {
  const char* codec;
  int channels;
  int rate;
  int bitRate;
};

}  // namespace

class WmaFixedVersusFloat : public ::testing::TestWithParam<Case> {};

// The fixed path's samples are half the floating-point path's, within 2,
// once the two are aligned (FFmpeg's decoder drops its start-up delay).
TEST_P(WmaFixedVersusFloat, SamplesAreHalfTheFloatingPointOnes) {
  const Case c = GetParam();
  WmaTestStream stream = MakeWmaStream(c.codec, c.channels, c.rate, c.bitRate);
  ASSERT_NE(stream.parameters, nullptr);
  ASSERT_GT(stream.packets.size(), 4u);

  const auto fixed = DecodeFixed(stream);
#ifdef BRISVAL_HAVE_SSE41_PATH
  // The host's vector path gives the bits of the scalar code the appliance runs.
  FixedSimd::Enabled() = false;
  EXPECT_EQ(DecodeFixed(stream), fixed);
  FixedSimd::Enabled() = true;
#endif
  const auto reference = DecodeWithFfmpeg(stream, 16384.0);  // half of 32,768
  ASSERT_EQ(fixed.size(), reference.size());
  const size_t n = std::min(fixed[0].size(), reference[0].size());
  ASSERT_GT(n, 8192u);
  // Find the delay between the two (a whole number of frames, at most 2).
  const int frameLen = fixed[0].size() > reference[0].size()
                           ? static_cast<int>(fixed[0].size() - reference[0].size())
                           : 0;
  double worst = 0;
  double signal = 0;
  size_t compared = 0;
  for (size_t ch = 0; ch < fixed.size(); ++ch) {
    for (size_t i = 0;
         i + static_cast<size_t>(frameLen) < fixed[ch].size() && i < reference[ch].size(); ++i) {
      const double want = reference[ch][i];
      if (std::fabs(want) > 32767.0) continue;  // beyond the fixed path's range too
      worst = std::max(worst, std::fabs(fixed[ch][i + static_cast<size_t>(frameLen)] - want));
      signal = std::max(signal, std::fabs(want));
      ++compared;
    }
  }
  EXPECT_GT(compared, 8192u);
  EXPECT_GT(signal, 1000.0);
  EXPECT_LE(worst, 2.0) << c.codec << " " << c.channels << " ch " << c.rate << " Hz " << c.bitRate
                        << " bit/s, delay " << frameLen;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, WmaFixedVersusFloat,
    ::testing::Values(Case{"wmav1", 1, 22050, 32000}, Case{"wmav1", 2, 44100, 128000},
                      Case{"wmav1", 2, 32000, 64000}, Case{"wmav2", 1, 44100, 64000},
                      Case{"wmav2", 2, 44100, 32000}, Case{"wmav2", 2, 44100, 192000},
                      Case{"wmav2", 2, 32000, 48000}, Case{"wmav2", 1, 22050, 32000},
                      Case{"wmav2", 2, 22050, 64000}));

TEST(WmaFixedDecoderTest, StreamHeaderSetsTheLayout) {
  // 44,100 Hz stereo at 64,000 bit/s: no noise coding, five block sizes.
  // Exponents by Huffman deltas, bit reservoir, variable block lengths
  // (bits 3-4: one more size).
  const uint8_t extradata[6] = {0, 0, 0, 0, 0x0F, 0};
  WmaStreamInfo info;
  info.version = 2;
  info.sampleRate = 44100;
  info.channels = 2;
  info.bitRate = 64000;
  info.blockAlign = 2973;
  info.extradata = extradata;
  info.extradataSize = 6;
  WmaFixedDecoder stereo;
  ASSERT_TRUE(stereo.Init(info));
  EXPECT_EQ(stereo.ByteOffsetBits(), 9);
  EXPECT_FALSE(stereo.UsesNoiseCoding());
  ASSERT_EQ(stereo.BlockSizes(), 5);
  const int starts[5] = {2048, 1024, 512, 256, 128};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(stereo.HighBandStart(k), starts[k]) << k;
  EXPECT_EQ(stereo.CoefsEnd(0), 1864);

  // At 32,000 bit/s the same stream uses noise coding above band 819.
  info.bitRate = 32000;
  WmaFixedDecoder noisy;
  ASSERT_TRUE(noisy.Init(info));
  EXPECT_TRUE(noisy.UsesNoiseCoding());
  EXPECT_EQ(noisy.HighBandStart(0), 819);
  EXPECT_EQ(noisy.CoefsEnd(0), 1864);
}

TEST(WmaFixedDecoderTest, RefusesHeadersItCannotTake) {
  WmaStreamInfo base;
  base.version = 2;
  base.sampleRate = 44100;
  base.channels = 2;
  base.bitRate = 64000;
  base.blockAlign = 2973;
  struct Bad {
    const char* what;
    void (*change)(WmaStreamInfo&);
  };
  const Bad cases[] = {
      {"3 channels", [](WmaStreamInfo& i) { i.channels = 3; }},
      {"8 channels", [](WmaStreamInfo& i) { i.channels = 8; }},
      {"0 channels", [](WmaStreamInfo& i) { i.channels = 0; }},
      {"rate 0", [](WmaStreamInfo& i) { i.sampleRate = 0; }},
      {"rate 50,001", [](WmaStreamInfo& i) { i.sampleRate = 50001; }},
      {"bit rate 0", [](WmaStreamInfo& i) { i.bitRate = 0; }},
      {"no packet size", [](WmaStreamInfo& i) { i.blockAlign = 0; }},
      // A bit offset field wider than the reader takes at once.
      {"huge bit rate",
       [](WmaStreamInfo& i) {
         i.bitRate = 2000000000;
         i.sampleRate = 8000;
         i.channels = 1;
       }},
  };
  for (const Bad& bad : cases) {
    WmaStreamInfo info = base;
    bad.change(info);
    WmaFixedDecoder decoder;
    EXPECT_FALSE(decoder.Init(info)) << bad.what;
  }
}

// Empty, short, truncated and damaged packets: refused or decoded, never a
// crash (the sanitizers watch), and the decoder goes on afterwards.
TEST(WmaFixedDecoderTest, DamagedPacketsAreRefusedWithoutHarm) {
  WmaTestStream stream = MakeWmaStream("wmav2", 2, 44100, 64000, 1.0);
  ASSERT_NE(stream.parameters, nullptr);
  WmaFixedDecoder decoder;
  ASSERT_TRUE(decoder.Init(InfoOf(stream.parameters)));
  std::vector<int16_t> pcm(static_cast<size_t>(decoder.MaxSamplesPerPacket()));
  const int align = stream.parameters->block_align;
  int frames = 0;

  std::vector<uint8_t> first = stream.packets[0];
  EXPECT_EQ(decoder.DecodePacket(first.data(), 0, pcm.data(), &frames), 0);
  EXPECT_EQ(decoder.DecodePacket(first.data(), align - 1, pcm.data(), &frames), 0);
  EXPECT_EQ(frames, 0);

  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> p = stream.packets[static_cast<size_t>(round) % stream.packets.size()];
    switch (round % 3) {
      case 0:  // a few flipped bits
        for (int k = 0; k < 4; ++k)
          p[next() % p.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
        break;
      case 1:  // random bytes after the header
        for (size_t k = 2; k < p.size(); ++k) p[k] = static_cast<uint8_t>(next());
        break;
      default:  // cut short and padded with zeros
        std::fill(p.begin() + static_cast<long>(next() % p.size()), p.end(), 0);
        break;
    }
    const int used =
        decoder.DecodePacket(p.data(), static_cast<int>(p.size()), pcm.data(), &frames);
    EXPECT_TRUE(used == align || used == -1);
    refused += used < 0;
    EXPECT_LE(frames, WmaFixedDecoder::kMaxFramesPerPacket * decoder.FrameLen());
  }
  EXPECT_GT(refused, 0);
  // Clean packets decode again.
  decoder.Flush();
  for (size_t i = 0; i < 4; ++i) {
    std::vector<uint8_t> p = stream.packets[i];
    EXPECT_EQ(decoder.DecodePacket(p.data(), static_cast<int>(p.size()), pcm.data(), &frames),
              align);
  }
}

// The integer conversion against the single-precision one it stands for:
// every value below 2^25 in magnitude, and every value within 130 of a
// multiple of 2^15 above (where the two roundings to nearest even meet),
// both signs, and the ends of the range.
TEST(WmaFixedDecoderTest, SampleConversionIsTheSinglePrecisionOne) {
  const auto reference = [](int32_t v) {
    const long r = std::lrint(static_cast<float>(v) * (1.0f / 65536.0f));
    return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
  };
  long mismatches = 0;
  const auto check = [&](int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) return;
    const auto x = static_cast<int32_t>(v);
    if (WmaFixedDecoder::ToPcm(x) != reference(x) && ++mismatches < 10)
      ADD_FAILURE() << "value " << x;
  };
  for (int64_t v = -(int64_t{1} << 25); v <= (int64_t{1} << 25); ++v) check(v);
  for (int64_t m = int64_t{1} << 25; m <= (int64_t{1} << 31); m += int64_t{1} << 15)
    for (int64_t d = -130; d <= 130; ++d) {
      check(m + d);
      check(-(m + d));
    }
  check(INT32_MIN);
  check(INT32_MAX);
  EXPECT_EQ(mismatches, 0);
}
