#pragma once
// ToneFilter: the last effect stage before the sound device, a cascade of
// five fixed biquad sections whose coefficients depend only on the
// sample-rate class (0..6, see TBrisvalAudioEqualizer::RateClass): about
// -8 dB through the middle of the band, falling steeply below about 200 Hz
// and in the top octave, with a dip around 2-3 kHz.
// The stage is filtered in place and allocates nothing while it runs.
//
// Codes (0 is success): 1 no memory, 2 bad length, 4 class out of range.
// A refused block is left untouched.
//
// Threading: used only by the audio engine's one thread.

#include <cstdint>
#include <memory>

#include "audio/dsp/BiquadCascade.h"

class ToneFilter {
 public:
  static constexpr int kSections = 5;
  static constexpr int kRateClasses = 7;
  static constexpr int kDefaultRateClass = 5;
  static constexpr int kMaxLength = 16380;

  static constexpr int kOk = 0;
  static constexpr int kNoMemory = 1;
  static constexpr int kBadLength = 2;
  static constexpr int kBadClass = 4;

  // A filter for blocks of at most `length` samples (4..16,380, a multiple
  // of 4), class 5 selected; null with code 2 or 1.
  [[nodiscard]] static std::unique_ptr<ToneFilter> Create(int length, int& code);

  ToneFilter(const ToneFilter&) = delete;
  ToneFilter& operator=(const ToneFilter&) = delete;

  // Selects the class's coefficients and clears the states; 4 when the
  // class does not exist (nothing changes).
  [[nodiscard]] int SetRate(int index);
  // Filters count samples (a multiple of 4, at least 4, at most the
  // creation length) in place; 2 otherwise, the buffer left as it was.
  [[nodiscard]] int Run(int16_t* buffer, int count);

  int RateIndex() const { return rateIndex; }
  int MaxLength() const { return maxLength; }
  const BiquadCascade& Cascade() const { return *cascade; }

  // The coefficient set of a class (kSections sections).
  static const BiquadSection* Coefficients(int rateClass);

 private:
  friend class EffectChainLanes;  // the host's one pass over the chain
  ToneFilter() = default;

  uint16_t maxLength = 0;
  uint16_t rateIndex = 0;
  std::unique_ptr<BiquadCascade> cascade;
};
