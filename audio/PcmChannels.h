#pragma once
// Turns decoded interleaved 16-bit PCM of any channel count into the two
// channels the sound device takes, in the order the device is wired:
// - mono: each sample on both channels;
// - stereo: the two samples of each frame exchanged (the second first);
// - more channels: down-mixed to a left and a right (front channels as they
//   are, centre and surround at -3 dB, low-frequency effects left out,
//   scaled so that the sum cannot clip), then exchanged like stereo. Playing
//   them as consecutive pairs would run at the wrong speed.
//
// Threading: pure functions.

#include <cstdint>

namespace PcmChannels {

// The most channels the down-mix accepts (FFmpeg's layouts stop at 64, the
// streams this engine meets at 8).
constexpr int kMaxChannels = 8;

// True when `channels` can be made into device stereo.
bool Supported(int channels);

// Writes frames x 2 samples to out. `layout` is the FFmpeg channel mask of a
// native-order layout, or 0 when unknown (channels then alternate between
// left and right).
void ToDeviceStereo(const int16_t* in, int frames, int channels, uint64_t layout, int16_t* out);

}  // namespace PcmChannels
