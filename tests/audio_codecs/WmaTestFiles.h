#pragma once
// Test support: WMA files made at test time with the ffmpeg tool, and their
// packets and stream parameters read back with libavformat.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct WmaTestStream {
  AVCodecParameters* parameters = nullptr;  // owned
  std::vector<std::vector<uint8_t>> packets;

  WmaTestStream() = default;
  WmaTestStream(const WmaTestStream&) = delete;
  WmaTestStream& operator=(const WmaTestStream&) = delete;
  WmaTestStream(WmaTestStream&& other) noexcept;
  ~WmaTestStream();
};

// Encodes a few seconds of tones and noise with `codec` ("wmav1"/"wmav2")
// into a scratch folder and reads the packets back. Empty packets on
// failure.
WmaTestStream MakeWmaStream(const std::string& codec, int channels, int sampleRate, int bitRate,
                            double seconds = 1.5);

// FFmpeg's own floating-point decoding of the packets, per channel, as the
// float sample values times `scale`.
std::vector<std::vector<double>> DecodeWithFfmpeg(const WmaTestStream& stream, double scale);
