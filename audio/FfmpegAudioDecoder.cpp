/*
 * Wraps an FFmpeg decoder chosen by FindDecoder behind AudioDecoder. Open builds a codec context
 * from the stream parameters. Decode sends one packet, then drains every frame ready, handing each
 * to the sink as interleaved 16-bit PCM, converted into the reused scratch buffer when not already
 * packed S16.
 */
#include "audio/FfmpegAudioDecoder.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Scales by 32768, rounds to nearest and clips: 1.0 gives 32768, clipped to 32767; -1.0 gives
// -32768 exactly.
int16_t FromFloat(double v) {
  const long r = std::lrint(v * 32768.0);
  return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

int16_t FromFloat(float v) {
  const long r = std::lrintf(v * 32768.0f);
  return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

// One sample of channel c, frame i, as 16 bits.
template <typename T, typename Convert>
void Interleave(const AVFrame* f, int channels, bool planar, int16_t* out, Convert convert) {
  // Planar frames keep one buffer per channel in extended_data; packed ones hold all channels
  // interleaved in extended_data[0] and copy in order. out must hold nb_samples x channels values.
  const int n = f->nb_samples;
  if (planar) {
    for (int c = 0; c < channels; ++c) {
      const T* src = reinterpret_cast<const T*>(f->extended_data[c]);
      for (int i = 0; i < n; ++i) out[static_cast<size_t>(i) * channels + c] = convert(src[i]);
    }
  } else {
    const T* src = reinterpret_cast<const T*>(f->extended_data[0]);
    const size_t total = static_cast<size_t>(n) * channels;
    for (size_t i = 0; i < total; ++i) out[i] = convert(src[i]);
  }
}

}  // namespace

FfmpegAudioDecoder::~FfmpegAudioDecoder() {
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

const AVCodec* FfmpegAudioDecoder::FindDecoder(AVCodecID id) {
  // Fixed-point versions first: the device has no floating-point unit.
  switch (id) {
    case AV_CODEC_ID_MP2: return avcodec_find_decoder_by_name("mp2");
    case AV_CODEC_ID_MP3: return avcodec_find_decoder_by_name("mp3");
    case AV_CODEC_ID_MP3ADU: return avcodec_find_decoder_by_name("mp3adu");
    case AV_CODEC_ID_MP3ON4: return avcodec_find_decoder_by_name("mp3on4");
    case AV_CODEC_ID_RA_144:
    case AV_CODEC_ID_RA_288:
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_COOK: return avcodec_find_decoder(id);
    default: break;
  }
  // A codec not listed above is taken only when FFmpeg's decoder name begins with pcm_.
  const AVCodec* codec = avcodec_find_decoder(id);
  // The PCM family: linear in every width and order, A-law and mu-law.
  if (codec != nullptr && std::strncmp(codec->name, "pcm_", 4) == 0) return codec;
  return nullptr;
}

bool FfmpegAudioDecoder::Open(const AVCodecParameters* parameters) {
  const AVCodec* codec = parameters ? FindDecoder(parameters->codec_id) : nullptr;
  if (codec == nullptr) return false;
  context = avcodec_alloc_context3(codec);
  frame = av_frame_alloc();
  // On a failed allocation the destructor frees whichever pointer was allocated.
  if (context == nullptr || frame == nullptr) return false;
  if (avcodec_parameters_to_context(context, parameters) < 0) return false;
  // The fixed-point MPEG audio decoders can write interleaved 16-bit
  // samples directly (the values of their planar form): no conversion pass.
  if (codec->id == AV_CODEC_ID_MP2 || codec->id == AV_CODEC_ID_MP3 ||
      codec->id == AV_CODEC_ID_MP3ADU)
    context->request_sample_fmt = AV_SAMPLE_FMT_S16;
  return avcodec_open2(context, codec, nullptr) >= 0;
}

bool FfmpegAudioDecoder::ToInterleavedS16(const AVFrame* f, std::vector<int16_t>& out) {
  const int channels = f->ch_layout.nb_channels;
  if (channels <= 0 || f->nb_samples < 0) return false;
  const size_t total = static_cast<size_t>(f->nb_samples) * channels;
  // Grows only: a larger buffer from an earlier frame stays, and just its first total samples are
  // written.
  if (out.size() < total) out.resize(total);
  const AVSampleFormat format = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  int16_t* o = out.data();
  // The packed equivalent folds both layouts into one case; planar is passed on separately.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      Interleave<uint8_t>(f, channels, planar, o,
                          [](uint8_t v) { return static_cast<int16_t>((v - 0x80) * 256); });
      return true;
    case AV_SAMPLE_FMT_S16:
      Interleave<int16_t>(f, channels, planar, o, [](int16_t v) { return v; });
      return true;
    case AV_SAMPLE_FMT_S32:
      // Right shift of a negative value: arithmetic on every target GCC
      // supports, as FFmpeg's own converter assumes.
      Interleave<int32_t>(f, channels, planar, o,
                          [](int32_t v) { return static_cast<int16_t>(v >> 16); });
      return true;
    case AV_SAMPLE_FMT_S64:
      Interleave<int64_t>(f, channels, planar, o,
                          [](int64_t v) { return static_cast<int16_t>(v >> 48); });
      return true;
    case AV_SAMPLE_FMT_FLT:
      Interleave<float>(f, channels, planar, o, [](float v) { return FromFloat(v); });
      return true;
    case AV_SAMPLE_FMT_DBL:
      Interleave<double>(f, channels, planar, o, [](double v) { return FromFloat(v); });
      return true;
    // For any other format Decode hands the frame to no one.
    default: return false;
  }
}

static_assert((-2 >> 1) == -1, "sample conversion needs an arithmetic right shift");

bool FfmpegAudioDecoder::Decode(const AVPacket* packet, AudioDecoderSink& sink) {
  if (context == nullptr) return false;
  const int sent = avcodec_send_packet(context, packet);
  // Only running out of memory makes Decode fail.
  if (sent == AVERROR(ENOMEM)) return false;
  // Any other refusal (a damaged packet, a decoder already drained) skips
  // the packet; frames it left behind are still collected below.
  for (;;) {
    const int got = avcodec_receive_frame(context, frame);
    // EAGAIN means the decoder wants another packet, EOF that it is fully drained; both end this
    // call successfully.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got == AVERROR(ENOMEM)) return false;
    // Any other receive error ends this call without failing.
    if (got < 0) return true;
    // Interleaved 16-bit frames are handed over as they are.
    const int16_t* pcm = frame->format == AV_SAMPLE_FMT_S16 && frame->ch_layout.nb_channels > 0
                             ? reinterpret_cast<const int16_t*>(frame->extended_data[0])
                             : nullptr;
    // A packed S16 frame is passed straight from its buffer; any other format is converted into
    // scratch, which the next frame overwrites.
    if (pcm == nullptr && ToInterleavedS16(frame, scratch)) pcm = scratch.data();
    if (pcm != nullptr && frame->nb_samples > 0) {
      // Only a native-order layout has a bit mask to pass; any other order reports 0.
      const uint64_t layout =
          frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
      // The frame's own sample rate when set, else the context's.
      sink.OnPcm(pcm, frame->nb_samples, frame->ch_layout.nb_channels,
                 frame->sample_rate > 0 ? frame->sample_rate : context->sample_rate, layout);
    }
    // Releases the frame's buffers before avcodec_receive_frame fills it again.
    av_frame_unref(frame);
  }
}

void FfmpegAudioDecoder::Flush() {
  if (context != nullptr) avcodec_flush_buffers(context);
}

const char* FfmpegAudioDecoder::Name() const {
  // Empty until Open has built a context with a codec.
  return context && context->codec ? context->codec->name : "";
}

int FfmpegAudioDecoder::SampleRate() const { return context ? context->sample_rate : 0; }

int FfmpegAudioDecoder::Channels() const { return context ? context->ch_layout.nb_channels : 0; }

int64_t FfmpegAudioDecoder::BitRate() const { return context ? context->bit_rate : 0; }
