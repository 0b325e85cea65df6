// The session's adapter for the own cook decoder on a RealMedia file made
// by the test writers and demuxed by FFmpeg's RealMedia demuxer, as the
// decoding session does: the PCM equals the decoder's own on the frames.

#include "audio/codecs/CookAudioDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/codecs/OwnDecoders.h"
#include "tests/audio_codecs/CookRealMediaWriter.h"

namespace {

// Sink that appends each call's interleaved samples (frames times channels values) and keeps the
// channel count and rate of the latest call; the last argument is ignored.
struct Collect : AudioDecoderSink {
  std::vector<int16_t> pcm;
  int channels = 0;
  int rate = 0;
  void OnPcm(const int16_t* s, int frames, int ch, int r, uint64_t) override {
    pcm.insert(pcm.end(), s, s + frames * ch);
    channels = ch;
    rate = r;
  }
};

}  // namespace

// Thirty joint-stereo frames go through a RealMedia file, FFmpeg's demuxer and the adapter, and
// the PCM must equal what the fixed decoder gives when fed the same frames directly.
TEST(CookAudioDecoderTest, RealMediaFileThroughTheDemuxerAndTheAdapter) {
  CookStreamConfig c;
  c.version = 0x01000003;
  c.channels = 2;
  c.samplesPerChannel = 1024;
  c.subbands = 45;
  c.jsSubbandStart = 8;
  c.jsVlcBits = 5;
  c.blockAlign = 512;
  CookFrameWriter writer(c, 77);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 30; ++i) frames.push_back(writer.Frame());

  char path[] = "/tmp/cook-adapter-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The descriptor is closed at once because the writer opens the file by its path; the file is
  // removed after demuxing.
  close(fd);
  ASSERT_TRUE(CookRealMediaWriter::Write(path, CookRealMediaWriter::Build(c, 44100, frames)));

  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, path, nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  EXPECT_STREQ(fmt->iformat->name, "rm");
  ASSERT_EQ(fmt->nb_streams, 1u);
  const AVCodecParameters* par = fmt->streams[0]->codecpar;
  EXPECT_EQ(par->codec_id, AV_CODEC_ID_COOK);
  EXPECT_EQ(par->block_align, 512);

  // The session asks the own decoders first and gets this adapter.
  std::unique_ptr<AudioDecoder> decoder = OwnDecoders::Create(par);
  ASSERT_NE(decoder, nullptr);
  ASSERT_TRUE(decoder->Open(par));
  EXPECT_STREQ(decoder->Name(), "cook");
  EXPECT_EQ(decoder->SampleRate(), 44100);
  EXPECT_EQ(decoder->Channels(), 2);
  Collect sink;
  AVPacket* pkt = av_packet_alloc();
  // Every demuxed packet must decode; each packet is unreferenced before the next read reuses it.
  while (av_read_frame(fmt, pkt) >= 0) {
    EXPECT_TRUE(decoder->Decode(pkt, sink));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  unlink(path);

  // The same frames straight into the decoder.
  CookFixedDecoder direct;
  const std::vector<uint8_t> extradata = c.Extradata();
  CookFixedDecoder::StreamInfo info;
  info.extradata = extradata.data();
  info.extradataSize = static_cast<int>(extradata.size());
  info.blockAlign = c.blockAlign;
  info.channels = 2;
  info.sampleRate = 44100;
  ASSERT_EQ(direct.Init(info), 0);
  std::vector<int16_t> expected;
  // The buffer holds kMaxOutputBytes as 16-bit samples, and bytes / 2 turns the byte count Decode
  // reports into a sample count.
  std::vector<int16_t> out(CookFixedDecoder::kMaxOutputBytes / 2);
  for (const auto& f : frames) {
    int bytes = 0;
    direct.Decode(f.data(), static_cast<int>(f.size()), out.data(), &bytes);
    expected.insert(expected.end(), out.begin(), out.begin() + bytes / 2);
  }
  EXPECT_EQ(sink.channels, 2);
  EXPECT_EQ(sink.rate, 44100);
  // The first two frames yield nothing, so 30 frames give 28 × 1024 samples per channel × 2
  // channels = 57,344 values.
  EXPECT_EQ(sink.pcm.size(), 28u * 1024 * 2);
  EXPECT_EQ(sink.pcm, expected);
}

TEST(CookAudioDecoderTest, RefusesWhatItCannotDecode) {
  CookAudioDecoder d;
  EXPECT_FALSE(d.Open(nullptr));
  // Even with a valid codec id, block size and mono layout, Open must refuse when there is no
  // extradata.
  AVCodecParameters* par = avcodec_parameters_alloc();
  par->codec_id = AV_CODEC_ID_COOK;  // no extradata
  par->block_align = 186;
  av_channel_layout_default(&par->ch_layout, 1);
  EXPECT_FALSE(d.Open(par));
  avcodec_parameters_free(&par);
}
