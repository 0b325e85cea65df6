#pragma once
// The engine's own decoders, registered beside FFmpeg's: a fixed-point cook
// decoder and a WMA decoder with its own fixed-point path for streams above
// 27,999 bit/s (at or below, FFmpeg's floating-point WMA decoding is used).
// The decoding session asks here first; null means "none of ours for this
// stream", and the session then takes the FFmpeg decoder for the codec.
//
// Threading: used by the audio engine's one thread.

#include <memory>

#include "audio/codecs/AudioDecoder.h"

namespace OwnDecoders {

// Highest bit rate at which WMA goes to FFmpeg's floating-point decoder.
constexpr int64_t kWmaFloatingMaxBitRate = 27999;

std::unique_ptr<AudioDecoder> Create(const AVCodecParameters* parameters);

}  // namespace OwnDecoders
