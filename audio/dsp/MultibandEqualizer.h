#pragma once
// MultibandEqualizer: the effect stage the user's preset controls. It splits
// each block of stereo PCM into three bands (a first-order low-pass, a
// band-pass and a first-order high-pass; two bands, low and high, at the
// two lowest sample-rate classes) with fixed biquad sections, runs each band
// through its own BandDynamics (gain with a peak limiter), adds the bands
// with saturation and passes the sum through a fourth BandDynamics used as
// the output limiter. A preset sets per-band gains, thresholds and time
// constants; presets 0..5 exist.
//
// All buffers are allocated at creation for the largest block; Process
// allocates nothing. Band filter states and envelopes carry over from block
// to block; SetRate and Reset clear them; a new preset takes effect on the
// next block without clearing them.
//
// Codes (0 is success): 1 no memory, 2 bad length, 4 preset out of range,
// 5 class out of range. A refused block is left as it was.
//
// Threading: used only by the audio engine's one thread.

#include <cstdint>
#include <memory>

#include "audio/dsp/BandDynamics.h"
#include "audio/dsp/BiquadCascade.h"

class MultibandEqualizer {
 public:
  static constexpr int kBands = 3;
  static constexpr int kLimiter = 3;  // index of the output limiter in the dynamics
  static constexpr int kPresets = 6;
  static constexpr int kRateClasses = 7;
  static constexpr int kDefaultRateClass = 5;
  static constexpr int kMaxLength = 16380;

  static constexpr int kOk = 0;
  static constexpr int kNoMemory = 1;
  static constexpr int kBadLength = 2;
  static constexpr int kBadPreset = 4;
  static constexpr int kBadClass = 5;

  // One band's settings in a preset; the slope fields are the parameters
  // p of BandDynamics::SetSlopeAbove/SetSlopeBelow.
  struct BandRecord {
    int16_t attack, release, threshold, makeup, above, below;
  };
  struct LimiterRecord {
    int16_t release, threshold, makeup;
  };
  struct Preset {
    BandRecord band[kBands];
    LimiterRecord limiter;
  };
  static const Preset kPresetTable[kPresets];
  // Band filter sections of a class: low-pass, band-pass, high-pass; at
  // classes 0 and 1 the low-pass and the high-pass (the third is unused).
  static const BiquadSection* BandCoefficients(int rateClass);
  static int ActiveBandsOf(int rateClass) { return rateClass <= 1 ? 2 : 3; }

  // A stage for blocks of at most `length` samples (4..16,380, a multiple
  // of 4), preset 0, class 5; null with code 2 or 1 (nothing allocated).
  [[nodiscard]] static std::unique_ptr<MultibandEqualizer> Create(int length, int& code);

  MultibandEqualizer(const MultibandEqualizer&) = delete;
  MultibandEqualizer& operator=(const MultibandEqualizer&) = delete;

  [[nodiscard]] int SetRate(int index);
  // Clears states and buffers, restores every dynamics stage, sets the
  // limiter's slopes and applies the preset in use again.
  void Reset();
  [[nodiscard]] int SetPreset(int index);
  // count samples (>= 4, a multiple of 4, count / 2 frames at most the
  // creation length's) replaced in place by the processed block; 2
  // otherwise, the buffer left as it was.
  [[nodiscard]] int Process(int16_t* buffer, int count);

  int PresetInUse() const { return preset; }
  int RateIndex() const { return rateIndex; }
  int ActiveBands() const { return activeBands; }
  int MaxFrames() const { return maxFrames; }
  const BandDynamics& Dynamics(int i) const { return dynamics[i]; }
  const int32_t* BandState(int band) const { return bandState.get() + 4 * band; }

 private:
  friend class EffectChainLanes;  // the host's one pass over the chain
  MultibandEqualizer() = default;

  std::unique_ptr<int32_t[]> bandState;  // per band: s1, s2 left; s1, s2 right
  const BiquadSection* bandCoefficients = nullptr;
  std::unique_ptr<int16_t[]> sum;   // maxFrames * 2 samples
  std::unique_ptr<int16_t[]> work;  // maxFrames * 2 samples
  int16_t activeBands = 3;
  int16_t maxFrames = 0;
  uint16_t preset = 0;
  BandDynamics dynamics[kBands + 1];  // bands 0..2, then the output limiter
  int16_t rateIndex = kDefaultRateClass;
};
