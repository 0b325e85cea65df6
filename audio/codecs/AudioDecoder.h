#pragma once
// The decoder adapter of the decoding session: one interface in front of
// FFmpeg's decoders, faad2 and the engine's own cook and WMA decoders. The
// session gives it the demuxed packets of the chosen audio stream; it hands
// back interleaved signed 16-bit PCM through a sink, whatever sample format
// the decoder behind it produces.
//
// Threading: used by the audio engine's one thread.

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Receives decoded PCM: `frames` frames of `channels` interleaved signed
// 16-bit samples at `sampleRate`; `layout` is the channel mask (0: unknown).
class AudioDecoderSink {
 public:
  virtual void OnPcm(const int16_t* samples, int frames, int channels, int sampleRate,
                     uint64_t layout) = 0;

 protected:
  ~AudioDecoderSink() = default;
};

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;

  // Opens the decoder for the stream's parameters; false when it cannot.
  [[nodiscard]] virtual bool Open(const AVCodecParameters* parameters) = 0;
  // Decodes one packet (null: drain what the decoder holds at the end of
  // the input) and hands every block it yields to the sink. A packet that
  // does not decode is skipped (true); false only when the decoder cannot
  // go on at all.
  virtual bool Decode(const AVPacket* packet, AudioDecoderSink& sink) = 0;
  // Drops what the decoder holds (after a seek).
  virtual void Flush() = 0;

  // What the stream says once the decoder is open.
  virtual const char* Name() const = 0;
  virtual int SampleRate() const = 0;
  virtual int Channels() const = 0;
  virtual int64_t BitRate() const = 0;  // 0 when unknown
};
