#include "audio/PcmChannels.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace PcmChannels {

namespace {

constexpr int32_t kUnity_q15 = 32768;
constexpr int32_t kMinus3dB_q15 = 23170;  // 1/sqrt(2) in Q15

// Q15 weights of one input channel on the left and right outputs.
void Weights(uint64_t position, int index, int32_t& left, int32_t& right) {
  left = right = 0;
  switch (position) {
    case AV_CH_FRONT_LEFT:
    case AV_CH_FRONT_LEFT_OF_CENTER:
    case AV_CH_WIDE_LEFT: left = kUnity_q15; break;
    case AV_CH_FRONT_RIGHT:
    case AV_CH_FRONT_RIGHT_OF_CENTER:
    case AV_CH_WIDE_RIGHT: right = kUnity_q15; break;
    case AV_CH_FRONT_CENTER:
    case AV_CH_BACK_CENTER: left = right = kMinus3dB_q15; break;
    case AV_CH_BACK_LEFT:
    case AV_CH_SIDE_LEFT: left = kMinus3dB_q15; break;
    case AV_CH_BACK_RIGHT:
    case AV_CH_SIDE_RIGHT: right = kMinus3dB_q15; break;
    case AV_CH_LOW_FREQUENCY:
    case AV_CH_LOW_FREQUENCY_2: break;
    default:
      // Unknown position: alternate sides by index.
      if (index % 2 == 0)
        left = kUnity_q15;
      else
        right = kUnity_q15;
      break;
  }
}

}  // namespace

bool Supported(int channels) { return channels >= 1 && channels <= kMaxChannels; }

void ToDeviceStereo(const int16_t* in, int frames, int channels, uint64_t layout, int16_t* out) {
  if (channels == 1) {
    for (int i = 0; i < frames; ++i) {
      out[2 * i] = in[i];
      out[2 * i + 1] = in[i];
    }
    return;
  }
  if (channels == 2) {
    for (int i = 0; i < frames; ++i) {
      out[2 * i] = in[2 * i + 1];
      out[2 * i + 1] = in[2 * i];
    }
    return;
  }
  if (!Supported(channels)) return;

  // Channel positions in native order: the set bits of the mask from the
  // lowest, when the mask names exactly `channels` positions.
  int32_t wl[kMaxChannels];
  int32_t wr[kMaxChannels];
  const bool known = layout != 0 && __builtin_popcountll(layout) == channels;
  uint64_t rest = layout;
  int64_t sumLeft = 0;
  int64_t sumRight = 0;
  for (int c = 0; c < channels; ++c) {
    uint64_t position = 0;
    if (known) {
      position = rest & (~rest + 1);  // lowest set bit
      rest &= rest - 1;
    }
    Weights(position, c, wl[c], wr[c]);
    sumLeft += wl[c];
    sumRight += wr[c];
  }
  if (sumLeft <= 0) sumLeft = kUnity_q15;
  if (sumRight <= 0) sumRight = kUnity_q15;
  for (int i = 0; i < frames; ++i) {
    const int16_t* f = in + static_cast<int64_t>(i) * channels;
    int64_t left = 0;
    int64_t right = 0;
    for (int c = 0; c < channels; ++c) {
      left += static_cast<int64_t>(f[c]) * wl[c];
      right += static_cast<int64_t>(f[c]) * wr[c];
    }
    // Dividing by the sum of the weights keeps the result within 16 bits.
    out[2 * i] = static_cast<int16_t>(right / sumRight);
    out[2 * i + 1] = static_cast<int16_t>(left / sumLeft);
  }
}

}  // namespace PcmChannels
