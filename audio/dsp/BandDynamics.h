#pragma once
// BandDynamics: a gain stage with a peak limiter above a threshold, used by
// the multiband equaliser once per band and once as its output limiter.
//
// Levels are in "level units": about 362.75 per decibel, 0 at full scale.
// Per group of two frames the stage follows the first frame's peak with an
// envelope (attack while rising, release while falling, out of 65,536),
// turns the envelope into a level by table, computes the gain in level
// units from the distance to the threshold and the two slopes (Q10) plus
// the makeup, and applies it through a second table as a Q8 factor with
// saturation. Tables replace logarithms and exponentials; there is no
// division. Init allocates the record of the gains already computed (one
// per envelope value); Process allocates nothing.
//
// Setters check their range and leave the field unchanged when the value is
// refused (they return false then).
//
// Threading: used only by the audio engine's one thread.

#include <cstdint>
#include <memory>

struct BiquadSection;

class BandDynamics {
 public:
  static constexpr int kOk = 0;
  static constexpr int kBadLength = 2;
  static constexpr int kMaxLength = 16380;

  static constexpr uint16_t kInitialAttack = 2906;
  static constexpr uint16_t kInitialRelease = 10;
  static constexpr int16_t kInitialThreshold = -4354;

  // Level of an envelope value of index * 1,024 (index 0..32).
  static const int16_t kLog[33];
  // Q8 gain of a gain value of index * 1,024 - 16,384 (steps of 2.8125 dB,
  // 256 at index 16).
  static const int16_t kGain[33];

  // Sets the largest block (4..16,380 samples, a multiple of 4) and the
  // initial values; 2 when the length is refused (nothing changes).
  [[nodiscard]] int Init(int length);
  // Back to the initial values (envelope 0, the parameters of Init).
  void Restore();

  // count samples from input to output (may be the same buffer), groups of
  // four; 2 when count < 2 or count > the largest block.
  [[nodiscard]] int Process(const int16_t* input, int16_t* output, int count);
  // The same with each result added to sum[n] instead, saturated to 16
  // bits (input and sum must not overlap).
  [[nodiscard]] int ProcessAdd(const int16_t* input, int16_t* sum, int count);

  // An equaliser's bands and its output limiter in one pass: what
  // bands[0].Process of inputs[0] into a sum, bands[k].ProcessAdd of
  // inputs[k] to it for each further band and limiter.Process of the sum
  // into output give, with the sum held in registers. count is a multiple
  // of 4 within every stage's largest block; output may be any one of the
  // inputs. False, with nothing done, where the stages run on the host's
  // vector lanes or one of them has no record of gains: the caller runs
  // them one by one then.
  [[nodiscard]] static bool RunChain(BandDynamics* bands, int bandCount,
                                     const int16_t* const* inputs, BandDynamics& limiter,
                                     int16_t* output, int count);

  // The whole equaliser on the target: each band's section (sections[k],
  // its states at states + 4k as BiquadCascade::RunSection keeps them) and
  // its stage bands[k], added into a sum, then the output limiter, over
  // count samples of buffer in place: what RunSection of each section into
  // its own buffer and then RunChain give, without those buffers. False,
  // with nothing done, on any other processor, for a buffer not aligned
  // to words, a count not a multiple of 4, a stage without its record of
  // gains, or sections of other kinds than the equaliser's (the first and
  // last first-order with b1, the middle one of three second-order
  // without b1).
  [[nodiscard]] static bool RunEqualizer(const BiquadSection* sections, int32_t* states,
                                         BandDynamics* bands, int bandCount,
                                         BandDynamics& limiter, int16_t* buffer, int count);

  bool SetAttack(int value);
  bool SetRelease(int value);
  bool SetMakeup(int value);     // -16,328..16,327 level units
  bool SetThreshold(int value);  // 0 or below
  // From a parameter p >= 0: slopeBelow := 31,743 - 31p, slopeAbove :=
  // p - 1,024 (p = 1,024: -1 and 0; p = 0 above: -1,024, a hard limit).
  bool SetSlopeBelow(int p);
  bool SetSlopeAbove(int p);

  // The Q8 gain that the stage applies at the current envelope, and at
  // any envelope value (0..32,767) with the current settings.
  int32_t CurrentGain() const;
  int32_t GainOf(int32_t envelopeValue) const;

  // For the passes that run several stages at once: the gain at an
  // envelope value from `stage`'s record of gains, computed and recorded
  // the first time (rare: kept out of the loop's way).
  static int32_t RecordedGain(uint16_t* record, int32_t envelopeValue, const BandDynamics& stage) {
    const int32_t gain = record[envelopeValue];
    return gain != 0 ? gain : RecordGain(record, envelopeValue, stage);
  }
  [[gnu::noinline, gnu::cold]] static int32_t RecordGain(uint16_t* record, int32_t envelopeValue,
                                                         const BandDynamics& stage);

  int MaxLength() const { return maxLength; }
  int Makeup() const { return makeup; }
  int Attack() const { return attack; }
  int Release() const { return release; }
  int Envelope() const { return envelope; }
  int Threshold() const { return threshold; }
  int SlopeBelow() const { return slopeBelow; }
  int SlopeAbove() const { return slopeAbove; }

 private:
  friend class EffectChainLanes;  // the host's one pass over the chain
  uint16_t maxLength = 0;
  int16_t makeup = 0;
  uint16_t attack = kInitialAttack;
  uint16_t release = kInitialRelease;
  int16_t envelope = 0;  // 0..32,767
  int16_t threshold = kInitialThreshold;
  int16_t slopeBelow = 0;  // Q10
  int16_t slopeAbove = 0;  // Q10
  // The gain at each envelope value as far as computed (0: not yet),
  // allocated by Init with one entry more, always 0, so that a 32-bit load
  // at any envelope value stays inside; a setter of a field the gain depends on marks them
  // stale, and Process forgets them then.
  static constexpr int kEnvelopes = 32768;
  int32_t GainAtEnvelope();
  // Clears the record of gains when a setting made it stale.
  void ForgetStaleGains();
  template <bool kAdd>
  int Run(const int16_t* input, int16_t* output, int count);
  std::unique_ptr<uint16_t[]> gains;
  bool gainsStale = true;
};
