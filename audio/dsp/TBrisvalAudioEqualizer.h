#pragma once

#include <cstdint>
#include <memory>

class MultibandEqualizer;
class ToneFilter;

// TBrisvalAudioEqualizer: the engine's handle on its effects chain. It keeps
// the user's equaliser preset and 3D setting across decoders, creates the
// two stages (the multiband equaliser with its compressor, then the tone
// filter) for each opened decoder at the device's sample rate, runs them
// over every decoded block in pieces of at most `blockSize` samples, and
// frees them when the decoder closes.
//
// A stage that cannot be created (no block size yet, no memory, a sample
// rate above 48,000 Hz, for which no coefficient set exists) is simply
// absent: its Run... does nothing and returns 0, and the audio plays
// without it.
//
// Threading: used only by the audio engine's one thread.
class TBrisvalAudioEqualizer {
 public:
  static constexpr int kMaxBlockSize = 8192;
  // Upper sample rate (Hz) of each sample-rate class 0..6; the stages
  // choose their coefficient sets by class.
  static constexpr int kRateClassLimits[7] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

  TBrisvalAudioEqualizer();
  virtual ~TBrisvalAudioEqualizer();
  TBrisvalAudioEqualizer(const TBrisvalAudioEqualizer&) = delete;
  TBrisvalAudioEqualizer& operator=(const TBrisvalAudioEqualizer&) = delete;

  // blockSize := the smaller of n and 8,192.
  void SetBlockSize(int n);
  // Creates the stage for the rate's class with the stored preset; false
  // when the block size is 2 or less or the stage cannot be made.
  bool CreateEqualizer(int sampleRate);
  void FreeEqualizer();
  // Over `count` interleaved stereo 16-bit samples, in pieces of at most
  // blockSize: 0, or the first non-zero code of the stage (the rest of the
  // buffer is then left as it was); 0 at once without a stage.
  int RunEqualizer(int16_t* buffer, int count);
  // Stores the preset and applies it to a running stage; false when the
  // stage refuses it (outside 0..5). The value is kept also when refused.
  bool SetPreset(int index);
  bool CreateToneFilter(int sampleRate);
  void FreeToneFilter();
  int RunToneFilter(int16_t* buffer, int count);
  // RunEqualizer then RunToneFilter over the same samples, piece by piece
  // in one pass where the host can: the same samples and code (the
  // equaliser's, else the tone filter's). Unlike the stages it takes an odd
  // number of frames: every frame of the block goes through the effects.
  int RunEffects(int16_t* buffer, int count);
  // The 3D setting: stored, read by no stage of the chain.
  bool SetLoudness(uint8_t on);

  // Sample-rate class (0..6) of a rate in Hz; -1 above 48,000 Hz.
  static int RateClass(int sampleRate);

  int BlockSize() const { return blockSize; }
  int16_t Preset() const { return preset; }
  uint8_t Loudness() const { return loudness; }
  bool HasEqualizer() const { return equalizer != nullptr; }
  bool HasToneFilter() const { return toneFilter != nullptr; }
  const MultibandEqualizer* Equalizer() const { return equalizer.get(); }
  const ToneFilter* Filter() const { return toneFilter.get(); }

 private:
  // RunEffects over whole pairs of frames (count a multiple of 4).
  int RunEffectPairs(int16_t* buffer, int count);

  int blockSize = 0;
  std::unique_ptr<MultibandEqualizer> equalizer;
  std::unique_ptr<ToneFilter> toneFilter;
  int16_t preset = 0;
  uint8_t loudness = 0;
};
