#pragma once
// BiquadCascade: second-order sections in series over interleaved stereo
// 16-bit PCM, in 32-bit integer arithmetic (the target has no FPU).
//
// Each section computes, per channel and sample x (coefficients Q14, the
// feedback ones stored negated):
//   acc = s1 + b0*x;  y32 = acc << 2 (wrapping in 32 bits);
//   out = y32 >> 16, kept to 16 bits, not saturated;
//   s1  = s2 + (y32 * -a1) >> 16 + b1*x;  s2 = (y32 * -a2) >> 16 + b2*x.
// This is direct form II transposed with the states in Q14 sample units.
// The sums are meant to wrap like a 32-bit register, so they are computed
// on the unsigned bits: the result is the same on every compiler and no
// signed overflow happens.
//
// The cascade runs section 0 over the whole block from input to output,
// then each further section over the whole block in place; the states stay
// in the object so consecutive blocks form one continuous signal.
//
// Threading: one thread (the audio engine's) per object; the coefficient
// tables are constants and may be shared.

#include <cstdint>
#include <memory>

// One section's five Q14 coefficients, packed by pairs into 32-bit words,
// low half first: word 0 holds b0 in its high half (low half unused),
// word 1 b1 and b2, word 2 -a1 and -a2. The packing matches the 16x16 and
// 32x16 multiply-accumulate forms of the target's instruction set.
struct BiquadSection {
  uint32_t words[3];

  static constexpr uint32_t Half(int16_t v) { return static_cast<uint16_t>(v); }
  static constexpr BiquadSection Pack(int16_t b0, int16_t b1, int16_t b2, int16_t negA1,
                                      int16_t negA2) {
    return BiquadSection{
        {Half(b0) << 16, Half(b1) | (Half(b2) << 16), Half(negA1) | (Half(negA2) << 16)}};
  }
  static constexpr int16_t Unpack(uint32_t half) {
    return static_cast<int16_t>(static_cast<int32_t>(half & 0xFFFFu) -
                                ((half & 0x8000u) != 0 ? 65536 : 0));
  }
  constexpr int16_t B0() const { return Unpack(words[0] >> 16); }
  constexpr int16_t B1() const { return Unpack(words[1]); }
  constexpr int16_t B2() const { return Unpack(words[1] >> 16); }
  constexpr int16_t NegA1() const { return Unpack(words[2]); }
  constexpr int16_t NegA2() const { return Unpack(words[2] >> 16); }
};

class BiquadCascade {
 public:
  static constexpr int kOk = 0;
  static constexpr int kNoMemory = 1;  // create; Process: block too long

  // A cascade of `sections` sections for blocks of at most `length`
  // samples, states zero; null with code 1 when memory runs out.
  [[nodiscard]] static std::unique_ptr<BiquadCascade> Create(int sections, int length, int& code);

  BiquadCascade(const BiquadCascade&) = delete;
  BiquadCascade& operator=(const BiquadCascade&) = delete;

  void Reset();
  // `set` holds Sections() sections and must outlive its use.
  void SetCoefficients(const BiquadSection* set) { coefficients = set; }
  // 0, or 1 when count / 2 exceeds the frames given at creation (nothing
  // is written). input and output may be the same buffer. An odd last
  // sample (half a frame) is not processed.
  [[nodiscard]] int Process(const int16_t* input, int16_t* output, int count);

  // One section over `frames` frames of interleaved stereo; state holds
  // s1, s2 of the left channel then s1, s2 of the right. The equaliser's
  // band filters use it too. input and output may be the same buffer.
  static void RunSection(const BiquadSection& section, int32_t* state, const int16_t* input,
                         int16_t* output, int frames);

  // `count` sections of `set` side by side over the same input: section i
  // (states at state + 4 i) from input into outputs[i], as RunSection
  // does. Only the last output may be the input.
  static void RunParallel(const BiquadSection* set, int count, int32_t* state, const int16_t* input,
                          int16_t* const* outputs, int frames);

  // `count` sections of `set` one after the other over each frame, on the
  // host's vector lanes with the bits of RunSection; false (nothing done)
  // where there are none.
  static bool RunSectionsInLanes(const BiquadSection* set, int count, int32_t* state,
                                 const int16_t* input, int16_t* output, int frames);

  int Sections() const { return sections; }
  int MaxFrames() const { return maxFrames; }
  const int32_t* State() const { return state.get(); }

 private:
  friend class EffectChainLanes;  // the host's one pass over the chain
  BiquadCascade() = default;

  std::unique_ptr<int32_t[]> state;  // four values per section
  const BiquadSection* coefficients = nullptr;
  uint16_t sections = 0;
  uint16_t maxFrames = 0;
};
