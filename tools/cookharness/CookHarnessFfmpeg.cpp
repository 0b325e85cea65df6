// cookharness's use of FFmpeg: the RealMedia demuxer and the float
// reference decoder. Kept apart so that the harness also builds for the
// appliance's processor (raw frames only) without FFmpeg.

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tools/cookharness/CookHarnessInput.h"

// Opens the file with FFmpeg and takes the first stream whose codec is cook. It copies that
// stream's extradata, channel count, rate and block alignment into s, then reads every packet.
// Packets of other streams are dropped, and each kept packet becomes its own byte vector. Returns
// false when the file does not open or no cook stream is found, which includes the case where
// stream info cannot be read.
bool CookHarnessReadRealMedia(const char* path, CookHarnessStream& s) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path, nullptr, nullptr) != 0) return false;
  int index = -1;
  if (avformat_find_stream_info(fmt, nullptr) >= 0)
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
      if (fmt->streams[i]->codecpar->codec_id == AV_CODEC_ID_COOK) {
        index = static_cast<int>(i);
        break;
      }
  if (index < 0) {
    avformat_close_input(&fmt);
    return false;
  }
  const AVCodecParameters* p = fmt->streams[index]->codecpar;
  s.extradata.assign(p->extradata, p->extradata + p->extradata_size);
  s.channels = p->ch_layout.nb_channels;
  s.rate = p->sample_rate;
  s.blockAlign = p->block_align;
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) s.packets.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return true;
}

namespace {

int16_t ToS16(float v) {
  const float x = v * 32768.0f;
  return static_cast<int16_t>(x >= 32767.0f    ? 32767
                              : x <= -32768.0f ? -32768
                                               : (x < 0 ? x - 0.5f : x + 0.5f));
}

}  // namespace

bool CookHarnessDecodeReference(const CookHarnessStream& s, std::vector<int16_t>& pcm,
                                long& frames) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_COOK);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx == nullptr) return false;
  // The copy gets AV_INPUT_BUFFER_PADDING_SIZE extra zeroed bytes, the padding FFmpeg expects
  // after extradata; avcodec_free_context frees it along with the context.
  ctx->extradata =
      static_cast<uint8_t*>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(ctx->extradata, s.extradata.data(), s.extradata.size());
  ctx->extradata_size = static_cast<int>(s.extradata.size());
  ctx->block_align = s.blockAlign;
  ctx->sample_rate = s.rate;
  av_channel_layout_default(&ctx->ch_layout, s.channels);
  bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (size_t i = 0; ok && i < s.packets.size(); ++i) {
    av_new_packet(pkt, static_cast<int>(s.packets[i].size()));
    std::memcpy(pkt->data, s.packets[i].data(), s.packets[i].size());
    avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    // One packet may give several frames. The float samples are planar, one array per channel, and
    // are written interleaved: every channel in turn for each sample index. Each frame returned
    // adds one to frames.
    while (avcodec_receive_frame(ctx, frame) == 0) {
      for (int j = 0; j < frame->nb_samples; ++j)
        for (int c = 0; c < frame->ch_layout.nb_channels; ++c)
          pcm.push_back(ToS16(reinterpret_cast<const float*>(frame->extended_data[c])[j]));
      ++frames;
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return ok;
}
