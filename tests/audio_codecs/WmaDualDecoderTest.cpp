// WmaDualDecoder: the path choice by bit rate and what the adapter hands on.

#include <gtest/gtest.h>

#include <vector>

#include "audio/codecs/OwnDecoders.h"
#include "audio/codecs/WmaDualDecoder.h"
#include "tests/audio_codecs/WmaTestFiles.h"

namespace {

// Frames add up across calls, while channels and rate keep only the last call's values.
struct PcmCounter : AudioDecoderSink {
  int frames = 0;
  int channels = 0;
  int rate = 0;
  void OnPcm(const int16_t*, int n, int ch, int sampleRate, uint64_t) override {
    frames += n;
    channels = ch;
    rate = sampleRate;
  }
};

// The caller owns the result and must free it with avcodec_parameters_free.
AVCodecParameters* Parameters(AVCodecID id, int channels, int64_t bitRate) {
  AVCodecParameters* p = avcodec_parameters_alloc();
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = id;
  p->sample_rate = 44100;
  av_channel_layout_default(&p->ch_layout, channels);
  p->bit_rate = bitRate;
  p->block_align = 1000;
  return p;
}

}  // namespace

TEST(WmaDualDecoderTest, PathIsChosenByBitRateOnce) {
  struct Case {
    AVCodecID id;
    int64_t bitRate;
    bool fixed;
  };
  // Both versions are tried at 27,999 and 28,000 bit/s, the two values next to the boundary, with
  // 28,000 taking the fixed path.
  const Case cases[] = {{AV_CODEC_ID_WMAV2, 27999, false},
                        {AV_CODEC_ID_WMAV2, 28000, true},
                        {AV_CODEC_ID_WMAV1, 27999, false},
                        {AV_CODEC_ID_WMAV1, 28000, true}};
  for (const Case& c : cases) {
    AVCodecParameters* p = Parameters(c.id, 2, c.bitRate);
    WmaDualDecoder decoder;
    ASSERT_TRUE(decoder.Open(p)) << c.bitRate;
    EXPECT_EQ(decoder.FixedPath(), c.fixed) << c.bitRate;
    EXPECT_STREQ(decoder.Name(), c.id == AV_CODEC_ID_WMAV1 ? "wmav1" : "wmav2");
    // A later change of the stream's figure does not move the decoder
    // to the other path.
    p->bit_rate = c.fixed ? 8000 : 128000;
    // The path stays the one chosen at Open, even after a changed bit rate and a Flush.
    decoder.Flush();
    EXPECT_EQ(decoder.FixedPath(), c.fixed);
    avcodec_parameters_free(&p);
  }
}

TEST(WmaDualDecoderTest, MoreThanTwoChannelsAreRefusedOnBothPaths) {
  // One bit rate on each side of the boundary, so three channels are refused whichever path would
  // be taken.
  for (int64_t rate : {int64_t{20000}, int64_t{128000}}) {
    AVCodecParameters* p = Parameters(AV_CODEC_ID_WMAV2, 3, rate);
    WmaDualDecoder decoder;
    EXPECT_FALSE(decoder.Open(p)) << rate;
    avcodec_parameters_free(&p);
  }
}

TEST(WmaDualDecoderTest, SessionGetsTheOwnDecoderAndItsPcm) {
  // Mono at 64,000 bit/s is above the boundary, so the session must get the fixed path.
  WmaTestStream stream = MakeWmaStream("wmav2", 1, 22050, 64000, 1.0);
  ASSERT_NE(stream.parameters, nullptr);
  // The cast below relies on Create returning a WmaDualDecoder for a wmav2 stream.
  std::unique_ptr<AudioDecoder> decoder = OwnDecoders::Create(stream.parameters);
  ASSERT_NE(decoder, nullptr);
  ASSERT_TRUE(decoder->Open(stream.parameters));
  EXPECT_TRUE(static_cast<WmaDualDecoder*>(decoder.get())->FixedPath());
  PcmCounter sink;
  AVPacket* packet = av_packet_alloc();
  for (const auto& bytes : stream.packets) {
    av_new_packet(packet, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), packet->data);
    EXPECT_TRUE(decoder->Decode(packet, sink));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  EXPECT_EQ(sink.channels, 1);
  EXPECT_EQ(sink.rate, 22050);
  EXPECT_GE(sink.frames, 22050 - 3 * 1024);  // a second, less the frames still in the overlap
}
