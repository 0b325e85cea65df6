#pragma once
// CookAudioDecoder: the decoding session's adapter for the own fixed-point
// cook decoder. It takes the stream's parameters as the RealMedia demuxer
// gives them and splits each demuxed packet into frames of block_align
// bytes; a tail shorter than a frame is dropped, as the decoder does.
//
// Threading: used by the audio engine's one thread.

#include <vector>

#include "audio/codecs/AudioDecoder.h"
#include "audio/codecs/CookFixedDecoder.h"

class CookAudioDecoder : public AudioDecoder {
 public:
  [[nodiscard]] bool Open(const AVCodecParameters* parameters) override;
  bool Decode(const AVPacket* packet, AudioDecoderSink& sink) override;
  void Flush() override {}

  const char* Name() const override { return "cook"; }
  int SampleRate() const override { return decoder.SampleRate(); }
  int Channels() const override { return decoder.Channels(); }
  int64_t BitRate() const override { return decoder.BitRate(); }

 private:
  CookFixedDecoder decoder;
  std::vector<int16_t> pcm;
};
