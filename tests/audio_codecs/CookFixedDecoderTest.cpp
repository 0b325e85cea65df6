/*
 * Checks the fixed-point cook decoder on frames made by CookFrameWriter. The main comparison
 * decodes the same frames with FFmpeg's float cook decoder and with the own decoder fed FFmpeg's
 * lfg noise source, scales FFmpeg's output to 16-bit units and requires at least 70 dB SNR.
 * Further tests pin the own default noise generator, the silent first two frames, descrambling
 * that ignores buffer alignment, the vector path against the scalar path where built,
 * initialisation errors through FFmpeg's captured log, table entries and random frames.
 */
#include "audio/codecs/CookFixedDecoder.h"
#include "audio/dsp/FixedSimd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/lfg.h>
#include <libavutil/log.h>
}

#include "audio/codecs/CookFixedTables.h"
#include "tests/audio_codecs/CookFrameWriter.h"

namespace {

// Collects FFmpeg's log lines at error level while a test runs.
std::vector<std::string>* gLog = nullptr;

// FFmpeg calls this for every log line. A line is kept only while a capture is active and only at
// AV_LOG_ERROR or more severe (lower numbers); it is formatted into 512 bytes, so longer lines are
// cut.
void Capture(void*, int level, const char* format, va_list args) {
  if (gLog == nullptr || level > AV_LOG_ERROR) return;
  char line[512];
  vsnprintf(line, sizeof line, format, args);
  gLog->push_back(line);
}

// Installs the callback on construction and restores FFmpeg's default on destruction. gLog is one
// global, so captures must not nest or overlap; the initialisation test makes a fresh one per
// case, so each case sees only its own lines.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    gLog = &lines;
    av_log_set_callback(Capture);
  }
  ~LogCapture() {
    av_log_set_callback(av_log_default_callback);
    gLog = nullptr;
  }
};

// FFmpeg's own cook decoder draws its noise from this generator, seeded 0.
uint32_t LfgNext(void* opaque) { return av_lfg_get(static_cast<AVLFG*>(opaque)); }

// Sample rate and bit rate are fixed at 44100 and 64000. The returned info points into extradata,
// which must outlive the Init call that reads it.
CookFixedDecoder::StreamInfo Info(const std::vector<uint8_t>& extradata,
                                  const CookStreamConfig& c) {
  CookFixedDecoder::StreamInfo info;
  info.extradata = extradata.data();
  info.extradataSize = static_cast<int>(extradata.size());
  info.blockAlign = c.blockAlign;
  info.channels = c.channels;
  info.sampleRate = 44100;
  info.bitRate = 64000;
  return info;
}

std::vector<std::vector<uint8_t>> Frames(const CookStreamConfig& c, int count, uint32_t seed) {
  CookFrameWriter writer(c, seed);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) frames.push_back(writer.Frame());
  return frames;
}

// The engine's decoder on the frames: interleaved PCM of every frame that
// gave samples.
uint32_t MtNext(void* opaque) { return static_cast<MT19937*>(opaque)->Next(); }

// lfg: FFmpeg's generator; mtSeed (when not 0): an MT19937 of that seed
// injected from outside; neither: the decoder's own.
std::vector<int16_t> DecodeOwn(const CookStreamConfig& c,
                               const std::vector<std::vector<uint8_t>>& frames, bool lfg,
                               uint32_t mtSeed = 0) {
  const std::vector<uint8_t> extradata = c.Extradata();
  CookFixedDecoder d;
  // Both generators live in this stack frame until every frame is decoded, so the opaque pointer
  // passed to SetRandomSource stays valid through every Decode call.
  AVLFG state;
  av_lfg_init(&state, 0);
  MT19937 mt(mtSeed);
  // lfg takes precedence over mtSeed; with neither, SetRandomSource is never called and the
  // decoder's default generator is used.
  if (lfg)
    d.SetRandomSource(LfgNext, &state);
  else if (mtSeed != 0)
    d.SetRandomSource(MtNext, &mt);
  EXPECT_EQ(d.Init(Info(extradata, c)), 0);
  std::vector<int16_t> pcm;
  std::vector<int16_t> out(CookFixedDecoder::kMaxOutputBytes / 2);
  for (const auto& f : frames) {
    int bytes = -1;
    // Each call must report the whole block as consumed; bytes / 2 samples of interleaved output
    // are appended, none for the first two frames.
    EXPECT_EQ(d.Decode(f.data(), static_cast<int>(f.size()), out.data(), &bytes), c.blockAlign);
    pcm.insert(pcm.end(), out.begin(), out.begin() + bytes / 2);
  }
  return pcm;
}

// FFmpeg's float decoder on the same frames, scaled to 16-bit units.
std::vector<double> DecodeFfmpeg(const CookStreamConfig& c,
                                 const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<double> pcm;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_COOK);
  // If the FFmpeg build has no cook decoder, the result is empty and ExpectMatchesFfmpeg then
  // reports the size mismatch.
  if (codec == nullptr) return pcm;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  const std::vector<uint8_t> extradata = c.Extradata();
  // FFmpeg needs AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after extradata; avcodec_free_context
  // later frees this buffer with the context.
  ctx->extradata =
      static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(ctx->extradata, extradata.data(), extradata.size());
  ctx->extradata_size = static_cast<int>(extradata.size());
  ctx->block_align = c.blockAlign;
  ctx->sample_rate = 44100;
  ctx->bit_rate = 64000;
  av_channel_layout_default(&ctx->ch_layout, c.channels);
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const auto& f : frames) {
    av_new_packet(pkt, static_cast<int>(f.size()));
    std::memcpy(pkt->data, f.data(), f.size());
    EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
    av_packet_unref(pkt);
    // One packet may yield zero or more frames, so receive is drained until it stops returning 0
    // before the next send.
    while (avcodec_receive_frame(ctx, frame) == 0) {
      const int ch = frame->ch_layout.nb_channels;
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int k = 0; k < ch; ++k)
          pcm.push_back(32768.0 * reinterpret_cast<const float*>(frame->extended_data[k])[i]);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return pcm;
}

// Signal and noise energy are summed over the shorter vector, and the 1e-9 floor keeps identical
// outputs from dividing by zero. At the 70 dB threshold, the squared difference may total at most
// one ten-millionth of the reference's energy.
double SnrDb(const std::vector<double>& ref, const std::vector<int16_t>& own) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < ref.size() && i < own.size(); ++i) {
    signal += ref[i] * ref[i];
    noise += (ref[i] - own[i]) * (ref[i] - own[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

CookStreamConfig Mono(int spc, int subbands, int blockAlign) {
  CookStreamConfig c;
  c.samplesPerChannel = spc;
  c.subbands = subbands;
  c.blockAlign = blockAlign;
  return c;
}

// Version 0x01000003 with two channels is the combination the initialisation test accepts as joint
// stereo; the start subband and coupling bit count are added to it.
CookStreamConfig Joint(int spc, int subbands, int jsStart, int jsBits, int blockAlign) {
  CookStreamConfig c;
  c.version = 0x01000003;
  c.channels = 2;
  c.samplesPerChannel = spc;
  c.subbands = subbands;
  c.jsSubbandStart = jsStart;
  c.jsVlcBits = jsBits;
  c.blockAlign = blockAlign;
  return c;
}

// The own decoder against FFmpeg's float decoder on the frames. With
// FFmpeg's noise generator injected, every frame (dithered coefficients
// included) must agree.
void ExpectMatchesFfmpeg(const CookStreamConfig& c,
                         const std::vector<std::vector<uint8_t>>& frames) {
  const std::vector<double> ref = DecodeFfmpeg(c, frames);
  const std::vector<int16_t> own = DecodeOwn(c, frames, true);
  // Two fewer frames than given produce samples; for example, 24 frames of Mono(1024, 50, 372)
  // must give 22 × 1024 × 1 = 22,528 values.
  EXPECT_EQ(own.size(),
            (frames.size() - 2) * static_cast<size_t>(c.samplesPerChannel * c.channels));
  // A length mismatch stops the check before the SNR, which would compare only the shorter prefix.
  if (own.size() != ref.size()) {
    ADD_FAILURE() << "FFmpeg gave " << ref.size() << " samples";
    return;
  }
  EXPECT_GE(SnrDb(ref, own), 70.0);
}

}  // namespace

TEST(CookFixedDecoderTest, MatchesFfmpegOnGeneratedStreams) {
  // Version 0x01000002 with two channels is stereo without joint coding. The cases cover 256, 512
  // and 1024 samples per channel and several coupling starts and bit counts.
  CookStreamConfig dual = Mono(512, 36, 372);
  dual.version = 0x01000002;
  dual.channels = 2;
  const CookStreamConfig cases[] = {
      Mono(1024, 50, 186 * 2),     Mono(512, 37, 256),
      Mono(256, 12, 64),           dual,
      Joint(1024, 45, 8, 5, 512),  Joint(512, 30, 6, 2, 256),
      Joint(256, 16, 2, 3, 128),   Joint(1024, 41, 12, 4, 600),
      Joint(1024, 33, 20, 6, 700),
  };
  int index = 0;
  for (const CookStreamConfig& c : cases) {
    // index is read for the label before it is incremented, so case 0 gets seed 101 and case 8
    // gets seed 109.
    SCOPED_TRACE("case " + std::to_string(index++));
    ExpectMatchesFfmpeg(c, Frames(c, 24, 100u + static_cast<uint32_t>(index)));
  }
}

// Where the vectors' bits are overwritten, the codes no longer end where
// the frame does: subbands whose codes or sign bits would run past its end
// are noise only, as in FFmpeg (the envelope before them stays valid).
TEST(CookFixedDecoderTest, VectorsRunningOutOfBitsMatchFfmpeg) {
  const CookStreamConfig cases[] = {Mono(1024, 50, 60), Mono(512, 37, 40), Mono(256, 12, 12),
                                    Joint(512, 30, 6, 2, 60)};
  uint32_t seed = 700;
  for (const CookStreamConfig& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(++seed));
    auto frames = Frames(c, 24, seed);
    std::mt19937 damage(seed);
    // The last quarter of every frame is replaced with random bytes, for example bytes 45 to 59 of
    // a 60-byte frame; the first three quarters keep the writer's bits.
    for (auto& f : frames)
      for (size_t k = f.size() * 3 / 4; k < f.size(); ++k) f[k] = static_cast<uint8_t>(damage());
    ExpectMatchesFfmpeg(c, frames);
  }
}

#ifdef BRISVAL_HAVE_SSE41_PATH
// The host's vector path gives the bits of the scalar code the appliance
// runs, for every kind of stream and frame size (and damaged frames).
TEST(CookFixedDecoderTest, VectorPathGivesTheScalarBits) {
  CookStreamConfig dual = Mono(1024, 44, 400);
  dual.version = 0x01000002;
  dual.channels = 2;
  const CookStreamConfig cases[] = {
      Mono(256, 12, 64),         Mono(1024, 50, 372),        dual,
      Joint(512, 30, 6, 2, 256), Joint(1024, 45, 8, 5, 512), Joint(256, 16, 2, 3, 128)};
  uint32_t seed = 300;
  for (const CookStreamConfig& c : cases) {
    auto frames = Frames(c, 30, ++seed);
    std::mt19937 damage(seed);
    // Frames 20 to 29 become wholly random, so damaged input follows twenty intact frames in each
    // stream.
    for (size_t i = 20; i < frames.size(); ++i)
      for (uint8_t& b : frames[i]) b = static_cast<uint8_t>(damage());
    const std::vector<int16_t> lanes = DecodeOwn(c, frames, false);
    // FixedSimd::Enabled() is a global switch. It is set back to true right after the scalar
    // decode, so later cases and tests run the vector path again.
    FixedSimd::Enabled() = false;
    const std::vector<int16_t> scalar = DecodeOwn(c, frames, false);
    FixedSimd::Enabled() = true;
    EXPECT_EQ(lanes, scalar) << "seed " << seed;
  }
}
#endif

TEST(CookFixedDecoderTest, OwnGeneratorIsMt19937SeededWithOne) {
  // Frames too small for their subbands: most coefficients are noise, so
  // the generator shows in every sample.
  CookStreamConfig c = Mono(256, 12, 12);
  c.qLow = 30;
  c.qHigh = 34;
  const auto frames = Frames(c, 8, 5);
  const std::vector<int16_t> own = DecodeOwn(c, frames, false);
  // Without an injected source, the output must equal that of an injected MT19937 seeded 1 and
  // differ from seed 2 and from FFmpeg's generator, which ties the default to that generator and
  // seed.
  EXPECT_EQ(own, DecodeOwn(c, frames, false, 1));
  EXPECT_NE(own, DecodeOwn(c, frames, false, 2));
  EXPECT_NE(own, DecodeOwn(c, frames, true));
}

TEST(CookFixedDecoderTest, FirstTwoFramesAndShortPacketsGiveNoSamples) {
  const CookStreamConfig c = Mono(256, 12, 64);
  const auto frames = Frames(c, 4, 9);
  const std::vector<uint8_t> extradata = c.Extradata();
  CookFixedDecoder d;
  ASSERT_EQ(d.Init(Info(extradata, c)), 0);
  std::vector<int16_t> out(CookFixedDecoder::kMaxOutputBytes / 2);
  int bytes = -1;
  EXPECT_EQ(d.Decode(frames[0].data(), 64, out.data(), &bytes), 64);
  EXPECT_EQ(bytes, 0);
  // A packet one byte short of blockAlign is consumed whole but gives nothing. It does not count
  // as one of the two silent frames either: the full frames[1] after it still gives none, and only
  // frames[2] yields 2 × 256 bytes, 256 mono samples.
  EXPECT_EQ(d.Decode(frames[1].data(), 63, out.data(), &bytes), 63);  // one byte short
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(d.Decode(frames[1].data(), 64, out.data(), &bytes), 64);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(d.Decode(frames[2].data(), 64, out.data(), &bytes), 64);
  EXPECT_EQ(bytes, 2 * 256);
  EXPECT_EQ(d.Decode(frames[3].data(), 63, out.data(), &bytes), 63);
  EXPECT_EQ(bytes, 0);
}

TEST(CookFixedDecoderTest, DescramblingFollowsThePacketNotItsAddress) {
  // The key runs from each subpacket's first byte, wherever it lies in
  // memory (the format's reference XORs aligned words and re-phases).
  CookStreamConfig c = Mono(512, 36, 372);
  c.version = 0x01000002;
  c.channels = 2;
  const auto frames = Frames(c, 5, 21);
  const std::vector<int16_t> aligned = DecodeOwn(c, frames, false);
  // Each frame is copied 1, 2 or 3 bytes past the start of a buffer four bytes longer than the
  // frame, so every shift fits. The decode must match the one from DecodeOwn's buffers sample for
  // sample.
  for (int shift = 1; shift < 4; ++shift) {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<int16_t> pcm;
    CookFixedDecoder d;
    const std::vector<uint8_t> extradata = c.Extradata();
    ASSERT_EQ(d.Init(Info(extradata, c)), 0);
    std::vector<int16_t> out(CookFixedDecoder::kMaxOutputBytes / 2);
    for (const auto& f : frames) {
      std::vector<uint8_t> buf(f.size() + 4);
      std::memcpy(buf.data() + shift, f.data(), f.size());
      int bytes = 0;
      d.Decode(buf.data() + shift, static_cast<int>(f.size()), out.data(), &bytes);
      pcm.insert(pcm.end(), out.begin(), out.begin() + bytes / 2);
    }
    EXPECT_EQ(pcm, aligned) << shift;
  }
}

TEST(CookFixedDecoderTest, InitialisationChecksAndMessages) {
  struct Case {
    const char* what;
    std::vector<uint8_t> extradata;
    int channels;
    int blockAlign;
    int result;
    const char* message;  // "" when none is expected
  };
  // Extradata is big-endian: version, samples per frame and subbands in 8 bytes. When js is given,
  // four zero bytes, the joint start subband and the coupling bit count extend it to 16 bytes.
  const auto ed = [](uint32_t version, int spf, int subbands, int js = -1, int bits = 0) {
    std::vector<uint8_t> e = {uint8_t(version >> 24), uint8_t(version >> 16), uint8_t(version >> 8),
                              uint8_t(version),       uint8_t(spf >> 8),      uint8_t(spf),
                              uint8_t(subbands >> 8), uint8_t(subbands)};
    if (js >= 0) {
      const uint8_t more[8] = {
          0, 0, 0, 0, uint8_t(js >> 8), uint8_t(js), uint8_t(bits >> 8), uint8_t(bits)};
      e.insert(e.end(), more, more + 8);
    }
    return e;
  };
  const Case cases[] = {
      {"mono", ed(0x01000001, 1024, 50), 1, 186, 0, ""},
      {"joint", ed(0x01000003, 2048, 45, 8, 5), 2, 512, 0, ""},
      {"stereo one channel", ed(0x01000002, 512, 30), 1, 100, 0, ""},
      {"no extradata", {}, 1, 186, -1, "Necessary extradata missing!\n"},
      {"mono in stereo", ed(0x01000001, 2048, 50), 2, 186, -1,
       "Container channels != 1, report sample!\n"},
      {"joint in mono", ed(0x01000003, 1024, 50, 8, 5), 1, 186, -1,
       "Container channels != 2, report sample!\n"},
      {"multichannel", ed(0x02000000, 1024, 50), 1, 186, -1, "MC_COOK not supported!\n"},
      {"unknown version", ed(0x01000004, 1024, 50), 1, 186, -1,
       "Unknown Cook version, report sample!\n"},
      {"too many total", ed(0x01000003, 2048, 50, 4, 5), 2, 512, -1,
       "total_subbands > 53, report sample!\n"},
      {"too many subbands", ed(0x01000001, 1024, 51), 1, 186, -1,
       "subbands > 50, report sample!\n"},
      {"odd frame size", ed(0x01000001, 2000, 50), 1, 186, -1,
       "unknown amount of samples_per_channel = 2000, report sample!\n"},
      {"coupling bits 7", ed(0x01000002, 2048, 50, 0, 7), 2, 186, -1,
       "q->js_vlc_bits = 7, only >= 0 and <= 6 allowed!\n"},
      // Mended: a joint stream's coupling tables exist for 2..6 bits only.
      {"joint coupling bits 0", ed(0x01000003, 2048, 40, 8, 0), 2, 512, -1,
       "q->js_vlc_bits = 0, only >= 2 and <= 6 allowed!\n"},
      {"joint coupling bits 1", ed(0x01000003, 2048, 40, 8, 1), 2, 512, -1,
       "q->js_vlc_bits = 1, only >= 2 and <= 6 allowed!\n"},
      // Mended: the channel count divides before the version is looked at.
      {"no channels", ed(0x01000001, 1024, 50), 0, 186, -1,
       "Container channels = 0, only 1 or 2 allowed!\n"},
      {"six channels", ed(0x01000002, 1024, 50), 6, 186, -1,
       "Container channels = 6, only 1 or 2 allowed!\n"},
      // Mended: the coupling band range needs subbands >= 1 and a joint
      // start inside them.
      {"no subbands", ed(0x01000001, 1024, 0), 1, 186, -1, "subbands = 0, at least 1 needed!\n"},
      {"joint start at end", ed(0x01000003, 2048, 20, 20, 3), 2, 512, -1,
       "js_subband_start = 20, must be below subbands = 20!\n"},
      {"joint without coupling data", ed(0x01000003, 2048, 50), 2, 512, -1,
       "Joint-stereo extradata shorter than 16 bytes!\n"},
      // Mended: frame sizes whose bit count or buffer would overflow.
      {"huge frame", ed(0x01000001, 1024, 50), 1, 0x7FFFFFF0, -1,
       "block_align = 2147483632 out of range!\n"},
      {"no frame", ed(0x01000001, 1024, 50), 1, 0, -1, "block_align = 0 out of range!\n"},
  };
  // Each case gets its own capture and decoder, and empty extradata is passed as a null pointer. A
  // case with a message must log exactly that one line; the others must log nothing.
  for (const Case& c : cases) {
    LogCapture log;
    CookFixedDecoder d;
    CookFixedDecoder::StreamInfo info;
    info.extradata = c.extradata.empty() ? nullptr : c.extradata.data();
    info.extradataSize = static_cast<int>(c.extradata.size());
    info.channels = c.channels;
    info.blockAlign = c.blockAlign;
    info.sampleRate = 44100;
    EXPECT_EQ(d.Init(info), c.result) << c.what;
    if (*c.message != '\0') {
      ASSERT_EQ(log.lines.size(), 1u) << c.what;
      EXPECT_EQ(log.lines[0], c.message) << c.what;
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.what;
    }
  }
}

TEST(CookFixedDecoderTest, DecoderTableValues) {
  using namespace CookFixedTables;
  // Centroids of category 0, indices 1..3, and category 3 index 2.
  const int32_t first[] = {105226696, 74406512, 204279376, 144447328, 300647712, 212590032};
  // The table stores two int32 values per entry and 14 entries per category, so entry 1 of
  // category 0 starts at index 2 and entry 2 of category 3 at (3 × 14 + 2) × 2 = 88.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(centroid_pairs[2 + i], first[i]);
  EXPECT_EQ(centroid_pairs[(3 * 14 + 2) * 2], 536870912);
  EXPECT_EQ(centroid_pairs[(3 * 14 + 2) * 2 + 1], 379625056);
  const int32_t dither[] = {0, 0, 0,        0,        0,        0,        0,         0,
                            0, 0, 47453216, 33554492, 67108864, 47453132, 189812592, 134217776};
  // Only the first sixteen values are pinned, and the first ten of them are zero.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dither_pairs[i], dither[i]);
  EXPECT_EQ(coupling_scale_q16_2bit[0], 62457);
  EXPECT_EQ(coupling_scale_q16_2bit[1], 46341);
  EXPECT_EQ(coupling_scale_q16_2bit[2], 19851);
  EXPECT_EQ(gain_fraction_q15[0], 32768);
  EXPECT_EQ(gain_fraction_q15[64], 46341);
  EXPECT_EQ(gain_fraction_q15[127], 65182);
}

TEST(CookFixedDecoderTest, CorruptFramesDecodeWithoutHarm) {
  // Random bytes as frames of every kind of stream, and plain indices at
  // the coupling table's end (one past its last entry): decoded without a
  // fault under the sanitizers.
  std::mt19937 rng(3);
  const CookStreamConfig configs[] = {Mono(1024, 50, 186), Mono(256, 4, 20),
                                      Joint(1024, 50, 3, 6, 300), Joint(256, 10, 9, 2, 40)};
  for (const CookStreamConfig& c : configs) {
    const std::vector<uint8_t> extradata = c.Extradata();
    CookFixedDecoder d;
    ASSERT_EQ(d.Init(Info(extradata, c)), 0);
    std::vector<int16_t> out(CookFixedDecoder::kMaxOutputBytes / 2);
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> f(static_cast<size_t>(c.blockAlign));
      // Every third frame is all 0xFF bytes and the rest are random from the seed-3 generator.
      // Frames with i % 5 == 1 are then zeroed, which overrides the 0xFF fill when both hold, as
      // for i = 6.
      for (auto& b : f) b = static_cast<uint8_t>(i % 3 == 0 ? 0xFF ^ 0 : rng());
      if (i % 5 == 1) std::fill(f.begin(), f.end(), 0);
      int bytes = 0;
      // Whatever the content, each call must report the whole block as consumed.
      EXPECT_EQ(d.Decode(f.data(), static_cast<int>(f.size()), out.data(), &bytes), c.blockAlign);
    }
  }
}
