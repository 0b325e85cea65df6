#pragma once
// EffectChainLanes: the whole effects chain (the three-band equaliser with
// its compressors and output limiter, then the tone filter) in one pass
// over a block on the host's eight-lane forms, with exactly the bits of the
// stages run one after the other. The band sections and the five tone
// sections (sixteen channel sections in all) share two registers: at each
// step the bands take the next frame while each tone section takes the
// frame the one before it finished at the step before, so every lane is
// busy and no stage writes a buffer of its own.
//
// The appliance's processor and hosts without the eight-lane forms keep
// the stages' own paths.
//
// Threading: used only by the audio engine's one thread.

#include <cstdint>

class MultibandEqualizer;
class ToneFilter;

class EffectChainLanes {
 public:
  // What eq.Process(buffer, count) and then tone.Run(buffer, count) give.
  // False, with nothing done, where either would refuse the block, where
  // the host has no eight-lane forms, for an equaliser of two bands or
  // where a stage has no record of gains: the caller runs the stages then.
  [[nodiscard]] static bool Run(MultibandEqualizer& eq, ToneFilter& tone, int16_t* buffer,
                                int count);

 private:
  struct Setup;
  static void RunInLanes(const Setup& setup, int16_t* buffer, int frames);
};
