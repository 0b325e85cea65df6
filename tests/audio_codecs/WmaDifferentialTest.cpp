// The own fixed-point path against FFmpeg's floating-point WMA decoder on
// generated streams that use what the ffmpeg encoder never writes: LSP
// exponents, the bit reservoir, variable block lengths and noise-coded
// bands, for every combination of the stream flags, both versions, mono and
// stereo. Wherever FFmpeg's decoder gives samples, the own path's are half
// of them within the bound below. Mutated copies of the same streams must be
// refused or decoded without faults.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audio/codecs/WmaFixedDecoder.h"
#include "tests/audio_codecs/WmaFrameWriter.h"

namespace {

struct Layout {
  int rate;
  int channels;
  int bitRate;
};

struct Generated {
  WmaStreamInfo info;
  std::vector<uint8_t> extradata;
  std::vector<std::vector<uint8_t>> packets;
};

// Cuts a continuous frame stream into reservoir packets.
bool MakeReservoirStream(const WmaFixedDecoder& layout, Generated& g, bool expVlc, bool variable,
                         uint32_t seed) {
  const int bob = layout.ByteOffsetBits();
  const int header = 4 + 4 + bob + 3;
  const int64_t payload = int64_t{g.info.blockAlign} * 8 - header;
  const int64_t maxTail = std::min<int64_t>((int64_t{1} << (bob + 3)) - 1, payload / 2);
  const int packetCount = 10;
  WmaFrameWriter writer(layout, g.info, expVlc, variable, seed);
  WmaBitWriter stream;
  struct Frame {
    int64_t start, end;
  };
  std::vector<Frame> frames;
  std::vector<int> bodies(packetCount + 2, 0);
  while (stream.bits < payload * packetCount) {
    const int64_t start = stream.bits;
    const int p = static_cast<int>(start / payload);
    const int64_t packetEnd = (p + 1) * payload;
    bool done = false;
    for (int attempt = 0; attempt < 400 && !done; ++attempt) {
      // Longer frames when small ones keep missing the constraints.
      writer.maxSymbols = 12 + attempt / 4;
      const bool firstBody = bodies[static_cast<size_t>(p)] == 0;
      // A frame that ends in its packet is read after the reset when
      // it is the packet's first; one that runs on is read from the
      // reservoir, without it.
      for (bool reset : {firstBody, false}) {
        WmaBitWriter trial = stream;
        const WmaFrameWriter::State saved = writer.state;
        writer.WriteFrame(trial, reset, [&](int64_t s) {
          return static_cast<int>(((s % payload) + (s / payload == p ? header : 0)) % 8);
        });
        const int64_t end = trial.bits;
        const bool fits = end <= packetEnd;
        const bool ok = end - start <= payload / 2 &&
                        (fits ? (reset == firstBody && bodies[static_cast<size_t>(p)] < 14)
                              : (!reset && end - packetEnd <= maxTail));
        if (ok) {
          stream = trial;
          frames.push_back({start, end});
          if (fits) ++bodies[static_cast<size_t>(p)];
          done = true;
          break;
        }
        writer.state = saved;
      }
    }
    if (!done) return false;
  }
  for (int p = 0; p < packetCount; ++p) {
    const int64_t begin = p * payload;
    int64_t offset = 0;
    for (const Frame& f : frames)
      if (f.start < begin && f.end > begin) offset = f.end - begin;
    WmaBitWriter packet;
    packet.Put(static_cast<uint32_t>(p & 15), 4);
    packet.Put(static_cast<uint32_t>(bodies[static_cast<size_t>(p)] + 1), 4);
    packet.Put(static_cast<uint32_t>(offset), bob + 3);
    for (int64_t i = 0; i < payload; ++i)
      packet.Put(begin + i < stream.bits ? static_cast<uint32_t>(stream.Bit(begin + i)) : 0u, 1);
    g.packets.push_back(packet.bytes);
  }
  return true;
}

// One frame per packet, padded with zeros.
bool MakePlainStream(const WmaFixedDecoder& layout, Generated& g, bool expVlc, bool variable,
                     uint32_t seed) {
  WmaFrameWriter writer(layout, g.info, expVlc, variable, seed);
  for (int f = 0; f < 12; ++f) {
    bool done = false;
    for (int attempt = 0; attempt < 400 && !done; ++attempt) {
      WmaBitWriter w;
      const WmaFrameWriter::State saved = writer.state;
      writer.WriteFrame(w, f == 0, [](int64_t s) { return static_cast<int>(s % 8); });
      if (w.bits <= int64_t{g.info.blockAlign} * 8) {
        w.bytes.resize(static_cast<size_t>(g.info.blockAlign), 0);
        g.packets.push_back(w.bytes);
        done = true;
      } else {
        writer.state = saved;
      }
    }
    if (!done) return false;
  }
  return true;
}

std::vector<std::vector<double>> DecodeFloat(const Generated& g, int* errors) {
  std::vector<std::vector<double>> out(static_cast<size_t>(g.info.channels));
  const AVCodec* codec =
      avcodec_find_decoder(g.info.version == 1 ? AV_CODEC_ID_WMAV1 : AV_CODEC_ID_WMAV2);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = g.info.sampleRate;
  av_channel_layout_default(&ctx->ch_layout, g.info.channels);
  ctx->bit_rate = g.info.bitRate;
  ctx->block_align = g.info.blockAlign;
  ctx->extradata =
      static_cast<uint8_t*>(av_mallocz(g.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(g.extradata.begin(), g.extradata.end(), ctx->extradata);
  ctx->extradata_size = static_cast<int>(g.extradata.size());
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    *errors = -1;
    return out;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const auto& bytes : g.packets) {
    av_new_packet(packet, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), packet->data);
    if (avcodec_send_packet(ctx, packet) < 0) ++*errors;
    av_packet_unref(packet);
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      for (int c = 0; c < g.info.channels; ++c)
        for (int i = 0; i < frame->nb_samples; ++i)
          out[static_cast<size_t>(c)].push_back(
              reinterpret_cast<const float*>(frame->extended_data[c])[i] * 16384.0);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

}  // namespace

TEST(WmaDifferentialTest, GeneratedStreamsAgreeWithFfmpegForEveryFlagCombination) {
  av_log_set_level(AV_LOG_QUIET);
  const Layout layouts[] = {{44100, 2, 32000}, {44100, 1, 128000}, {22050, 1, 20000}};
  int compared = 0;
  for (int version = 1; version <= 2; ++version) {
    for (int flags = 0; flags < 8; ++flags) {
      for (const Layout& l : layouts) {
        const bool expVlc = flags & 1, reservoir = flags & 2, variable = flags & 4;
        // Version 1 keeps one exponent band table, and the format's
        // decoder reads short blocks' Huffman-coded exponents on past
        // it: there is nothing to compare (the own path refuses such
        // blocks; the damaged-packet tests cover it).
        if (version == 1 && variable && expVlc) continue;
        // Variable block lengths with one more size (bits 3-4).
        const int flags2 = flags | (variable ? 8 : 0);
        Generated g;
        g.info.version = version;
        g.info.sampleRate = l.rate;
        g.info.channels = l.channels;
        g.info.bitRate = l.bitRate;
        g.info.blockAlign = 512;
        g.extradata.assign(version == 1 ? 4 : 6, 0);
        g.extradata[version == 1 ? 2 : 4] = static_cast<uint8_t>(flags2);
        g.info.extradata = g.extradata.data();
        g.info.extradataSize = static_cast<int>(g.extradata.size());
        const std::string what = "v" + std::to_string(version) + " flags " +
                                 std::to_string(flags2) + " " + std::to_string(l.rate) + " Hz " +
                                 std::to_string(l.channels) + " ch " + std::to_string(l.bitRate) +
                                 " bit/s";
        WmaFixedDecoder layout;
        ASSERT_TRUE(layout.Init(g.info)) << what;
        const uint32_t seed = static_cast<uint32_t>(version * 1000 + flags * 10 + l.channels);
        // Packets small enough that a few frames share each, large
        // enough for the longest frames.
        bool made = false;
        for (int align : {256, 512, 1024, 2048}) {
          g.info.blockAlign = align;
          g.packets.clear();
          WmaFixedDecoder sized;
          ASSERT_TRUE(sized.Init(g.info)) << what;
          made = reservoir ? MakeReservoirStream(sized, g, expVlc, variable, seed)
                           : MakePlainStream(sized, g, expVlc, variable, seed);
          if (made) break;
        }
        EXPECT_TRUE(made) << what;
        if (!made) continue;

        WmaFixedDecoder own;
        ASSERT_TRUE(own.Init(g.info));
        std::vector<std::vector<double>> mine(static_cast<size_t>(l.channels));
        std::vector<int16_t> pcm(static_cast<size_t>(own.MaxSamplesPerPacket()));
        int refused = 0;
        for (const auto& bytes : g.packets) {
          int frames = 0;
          if (own.DecodePacket(bytes.data(), static_cast<int>(bytes.size()), pcm.data(), &frames) <
              0)
            ++refused;
          for (int i = 0; i < frames; ++i)
            for (int c = 0; c < l.channels; ++c)
              mine[static_cast<size_t>(c)].push_back(pcm[static_cast<size_t>(i * l.channels + c)]);
        }
        int errors = 0;
        const auto reference = DecodeFloat(g, &errors);
        EXPECT_EQ(errors, 0) << what;
        EXPECT_EQ(refused, 0) << what;
        ASSERT_GE(mine[0].size(), reference[0].size()) << what;
        const size_t delay = mine[0].size() - reference[0].size();
        double worst = 0, level = 0, peak = 0;
        for (int c = 0; c < l.channels; ++c) {
          for (size_t i = 0; i < reference[static_cast<size_t>(c)].size(); ++i) {
            const double want = reference[static_cast<size_t>(c)][i];
            peak = std::max(peak, std::fabs(want));
            if (std::fabs(want) > 32767.0) continue;
            worst = std::max(worst, std::fabs(mine[static_cast<size_t>(c)][i + delay] - want));
            level = std::max(level, std::fabs(want));
            ++compared;
          }
        }
        EXPECT_LE(worst, 2.0) << what << ": level " << level << ", peak " << peak;

        // Mutated copies: flipped bits, bytes and cut packets. The
        // decoders then disagree on what to refuse (FFmpeg refuses a
        // run past the block, the own path logs and goes on), so only
        // the refusal contract and the absence of faults are checked
        // (the sanitizers watch).
        std::mt19937 mutate(seed);
        for (int round = 0; round < 3; ++round) {
          Generated m;
          m.info = g.info;
          m.extradata = g.extradata;
          m.info.extradata = m.extradata.data();
          m.packets = g.packets;
          for (auto& packet : m.packets) {
            const int kind = static_cast<int>(mutate() % 4);
            if (kind == 0)
              packet[mutate() % packet.size()] ^= static_cast<uint8_t>(1u << (mutate() % 8));
            else if (kind == 1)
              packet[mutate() % packet.size()] = static_cast<uint8_t>(mutate());
            else if (kind == 2)
              std::fill(packet.begin() + static_cast<long>(mutate() % packet.size()), packet.end(),
                        0);
          }
          WmaFixedDecoder damaged;
          ASSERT_TRUE(damaged.Init(m.info));
          for (const auto& bytes : m.packets) {
            int frames = 0;
            const int used = damaged.DecodePacket(bytes.data(), static_cast<int>(bytes.size()),
                                                  pcm.data(), &frames);
            EXPECT_TRUE(used == m.info.blockAlign || used == -1) << what;
            EXPECT_LE(frames * l.channels, damaged.MaxSamplesPerPacket()) << what;
          }
          int ignored = 0;
          DecodeFloat(m, &ignored);
        }
      }
    }
  }
  EXPECT_GT(compared, 100000);
}
