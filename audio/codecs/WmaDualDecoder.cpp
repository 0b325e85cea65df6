/*
 * Opens a WMA v1 or v2 stream on one of two paths, picked by bit rate, and keeps that choice until
 * Close. The fixed path copies the stream parameters into WmaStreamInfo and owns a WmaFixedDecoder
 * plus a PCM buffer that it fills per packet. The floating path owns an FFmpeg codec context and
 * frame, and converts planar float frames to interleaved 16-bit PCM. Decode hands each decoded
 * block to the sink and returns false only when nothing is open. Open always begins with Close, so
 * a reopen frees what either path held.
 */
#include "audio/codecs/WmaDualDecoder.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "audio/dsp/FixedPoint.h"

namespace {

void LogError(const char* message) { av_log(nullptr, AV_LOG_ERROR, "%s", message); }

}  // namespace

WmaDualDecoder::~WmaDualDecoder() { Close(); }

void WmaDualDecoder::Close() {
  // Whatever either path opened is freed, whatever the bit rate says now.
  fixed.reset();
  // Both FFmpeg free calls take a pointer to the pointer, accept null and leave it null, so Close
  // may run twice (from Open, then from the destructor).
  avcodec_free_context(&context);
  av_frame_free(&frame);
  pcm.clear();
  open = false;
}

bool WmaDualDecoder::Open(const AVCodecParameters* parameters) {
  Close();
  if (parameters == nullptr) return false;
  if (parameters->codec_id == AV_CODEC_ID_WMAV1)
    version = 1;
  else if (parameters->codec_id == AV_CODEC_ID_WMAV2)
    version = 2;
  else
    return false;
  sampleRate = parameters->sample_rate;
  channels = parameters->ch_layout.nb_channels;
  bitRate = parameters->bit_rate;
  // The per-channel state of both paths holds two channels.
  if (channels < 1 || channels > WmaFixedDecoder::kMaxChannels) return false;
  layout = channels == 1 ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO;

  // Example: 28000 bit/s takes the fixed path, 27999 bit/s the floating one.
  fixedPath = bitRate > kFloatingMaxBitRate;
  if (fixedPath) {
    av_log(nullptr, AV_LOG_INFO, "Decoding with WMA Fixed Point!\n");
    WmaStreamInfo info;
    info.version = version;
    info.sampleRate = sampleRate;
    info.channels = channels;
    info.bitRate = bitRate;
    info.blockAlign = parameters->block_align;
    info.extradata = parameters->extradata;
    info.extradataSize = parameters->extradata_size;
    fixed = std::make_unique<WmaFixedDecoder>();
    fixed->SetErrorLog(LogError);
    if (!fixed->Init(info)) {
      fixed.reset();
      return false;
    }
    // The buffer is sized once, for the largest packet the fixed decoder can yield.
    pcm.assign(static_cast<size_t>(fixed->MaxSamplesPerPacket()), 0);
    open = true;
    return true;
  }

  av_log(nullptr, AV_LOG_INFO, "Decoding with WMA Floating Point!\n");
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) return false;
  context = avcodec_alloc_context3(codec);
  frame = av_frame_alloc();
  if (context == nullptr || frame == nullptr ||
      avcodec_parameters_to_context(context, parameters) < 0 ||
      avcodec_open2(context, codec, nullptr) < 0) {
    // Close frees whichever of the context and the frame was allocated.
    Close();
    return false;
  }
  open = true;
  return true;
}

bool WmaDualDecoder::Decode(const AVPacket* packet, AudioDecoderSink& sink) {
  if (!open) return false;
  if (!fixedPath) return DecodeFloating(packet, sink);
  int frames = 0;
  // A null packet makes DecodePacket drop its reservoir and yield no frames.
  const int used = packet == nullptr
                       ? fixed->DecodePacket(nullptr, 0, pcm.data(), &frames)
                       : fixed->DecodePacket(packet->data, packet->size, pcm.data(), &frames);
  // A packet that does not decode is skipped; the decoder has reset its
  // reservoir and goes on with the next one.
  if (used > 0 && frames > 0) sink.OnPcm(pcm.data(), frames, channels, sampleRate, layout);
  return true;
}

bool WmaDualDecoder::DecodeFloating(const AVPacket* packet, AudioDecoderSink& sink) {
  const int sent = avcodec_send_packet(context, packet);
  // EAGAIN and EOF still fall through to drain frames; any other error drops the packet.
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) return true;  // skipped
  for (;;) {
    const int r = avcodec_receive_frame(context, frame);
    if (r < 0) break;
    const int n = frame->nb_samples;
    const int ch = frame->ch_layout.nb_channels;
    // Frames in another sample format or with another channel count are dropped.
    if (ch == channels && n > 0 && frame->format == AV_SAMPLE_FMT_FLTP) {
      pcm.resize(static_cast<size_t>(n) * static_cast<size_t>(ch));
      for (int c = 0; c < ch; ++c) {
        const float* src = reinterpret_cast<const float*>(frame->extended_data[c]);
        // Interleaved: sample i of channel c lands at i * ch + c; for example, 0.5f becomes 16384.
        for (int i = 0; i < n; ++i)
          pcm[static_cast<size_t>(i * ch + c)] =
              FixedPoint::Saturate16(std::lrintf(src[i] * 32768.0f));
      }
      sink.OnPcm(pcm.data(), n, ch, frame->sample_rate, layout);
    }
    // Unref releases the frame's buffers before the next receive reuses the frame.
    av_frame_unref(frame);
  }
  return true;
}

void WmaDualDecoder::Flush() {
  if (!open) return;
  if (fixedPath)
    fixed->Flush();
  else
    avcodec_flush_buffers(context);
}

const char* WmaDualDecoder::Name() const { return version == 1 ? "wmav1" : "wmav2"; }
