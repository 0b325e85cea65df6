#pragma once
// FfmpegAudioDecoder: an FFmpeg decoder behind the decoder adapter, driven
// with the send/receive API. Every sample format FFmpeg decoders produce
// (8-bit unsigned, 16/32/64-bit signed, float, double, packed or planar) is
// converted to interleaved signed 16-bit the way FFmpeg's own converter does
// it (integers keep their top 16 bits; floats are scaled by 32,768, rounded
// and clipped).
//
// Only the decoders the engine ships with are taken: MPEG audio layers 2
// and 3 (with the ADU and MP3-on-4 forms) in their fixed-point versions,
// RealAudio 14.4 and 28.8, the PCM family (linear, A-law, mu-law), WMA 1
// and 2 and cook. Any other codec is refused.
//
// Threading: used by the audio engine's one thread.

#include <memory>
#include <vector>

#include "audio/codecs/AudioDecoder.h"

class FfmpegAudioDecoder : public AudioDecoder {
 public:
  FfmpegAudioDecoder() = default;
  ~FfmpegAudioDecoder() override;
  FfmpegAudioDecoder(const FfmpegAudioDecoder&) = delete;
  FfmpegAudioDecoder& operator=(const FfmpegAudioDecoder&) = delete;

  // The FFmpeg decoder the engine uses for a codec, or null.
  static const AVCodec* FindDecoder(AVCodecID id);

  bool Open(const AVCodecParameters* parameters) override;
  bool Decode(const AVPacket* packet, AudioDecoderSink& sink) override;
  void Flush() override;
  const char* Name() const override;
  int SampleRate() const override;
  int Channels() const override;
  int64_t BitRate() const override;

  // Interleaved 16-bit copy of a decoded frame; false for a sample format
  // it does not know. `out` holds nb_samples x channels samples after.
  static bool ToInterleavedS16(const AVFrame* frame, std::vector<int16_t>& out);

 private:
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  std::vector<int16_t> scratch;
};
