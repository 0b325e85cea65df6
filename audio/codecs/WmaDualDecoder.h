#pragma once
// WmaDualDecoder: Windows Media Audio versions 1 and 2 behind the decoder
// adapter, with two arithmetic paths chosen once, when the stream opens, by
// its bit rate: above 27,999 bit/s the engine's own fixed-point decoding
// (WmaFixedDecoder), at or below it FFmpeg's own floating-point "wmav1" /
// "wmav2" decoder. The choice is kept for the life of the stream, so
// opening, decoding and closing always agree on it.
//
// The fixed path's PCM is half the level of the floating-point path's on the
// same stream (its output conversion reads the coefficients' 2^15 scale as
// 2^16). Streams of more than two channels are refused by both paths.
//
// Threading: used by the audio engine's one thread.

#include <memory>
#include <vector>

#include "audio/codecs/AudioDecoder.h"
#include "audio/codecs/WmaFixedDecoder.h"

class WmaDualDecoder : public AudioDecoder {
 public:
  // Highest bit rate that goes to the floating-point path.
  static constexpr int64_t kFloatingMaxBitRate = 27999;

  WmaDualDecoder() = default;
  ~WmaDualDecoder() override;
  WmaDualDecoder(const WmaDualDecoder&) = delete;
  WmaDualDecoder& operator=(const WmaDualDecoder&) = delete;

  bool Open(const AVCodecParameters* parameters) override;
  bool Decode(const AVPacket* packet, AudioDecoderSink& sink) override;
  void Flush() override;
  const char* Name() const override;
  int SampleRate() const override { return sampleRate; }
  int Channels() const override { return channels; }
  int64_t BitRate() const override { return bitRate; }

  // True when the stream decodes on the own fixed-point path.
  bool FixedPath() const { return fixedPath; }

 private:
  bool DecodeFloating(const AVPacket* packet, AudioDecoderSink& sink);
  void Close();

  bool open = false;
  bool fixedPath = false;
  int version = 2;
  int sampleRate = 0;
  int channels = 0;
  int64_t bitRate = 0;
  uint64_t layout = 0;

  std::unique_ptr<WmaFixedDecoder> fixed;
  std::vector<int16_t> pcm;

  AVCodecContext* context = nullptr;  // the floating-point path
  AVFrame* frame = nullptr;
};
