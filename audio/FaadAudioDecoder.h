#pragma once
// FaadAudioDecoder: AAC and HE-AAC through faad2, behind the decoder
// adapter (FFmpeg 5.1 has no faad2 wrapper of its own). M4A streams
// initialise faad2 from the stream's AudioSpecificConfig; ADTS streams from
// their first frame. faad2 gives interleaved 16-bit PCM and down-mixes more
// than two channels to stereo itself. Reported as "libfaad".
//
// Threading: used by the audio engine's one thread.

#include <neaacdec.h>

#include "audio/codecs/AudioDecoder.h"

class FaadAudioDecoder : public AudioDecoder {
 public:
  FaadAudioDecoder() = default;
  ~FaadAudioDecoder() override;
  FaadAudioDecoder(const FaadAudioDecoder&) = delete;
  FaadAudioDecoder& operator=(const FaadAudioDecoder&) = delete;

  bool Open(const AVCodecParameters* parameters) override;
  bool Decode(const AVPacket* packet, AudioDecoderSink& sink) override;
  void Flush() override;
  const char* Name() const override { return "libfaad"; }
  int SampleRate() const override { return sampleRate; }
  int Channels() const override { return channels; }
  int64_t BitRate() const override { return bitRate; }

 private:
  NeAACDecHandle handle = nullptr;
  bool initialised = false;
  int sampleRate = 0;
  int channels = 0;
  int64_t bitRate = 0;
};
