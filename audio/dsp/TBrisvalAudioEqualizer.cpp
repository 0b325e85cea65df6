#include "audio/dsp/TBrisvalAudioEqualizer.h"

#include "audio/dsp/EffectChainLanes.h"
#include "audio/dsp/MultibandEqualizer.h"
#include "audio/dsp/ToneFilter.h"

TBrisvalAudioEqualizer::TBrisvalAudioEqualizer() = default;

TBrisvalAudioEqualizer::~TBrisvalAudioEqualizer() = default;

void TBrisvalAudioEqualizer::SetBlockSize(int n) {
  blockSize = n < kMaxBlockSize ? n : kMaxBlockSize;
}

int TBrisvalAudioEqualizer::RateClass(int sampleRate) {
  for (int i = 0; i < 7; ++i) {
    if (sampleRate <= kRateClassLimits[i]) return i;
  }
  return -1;
}

bool TBrisvalAudioEqualizer::CreateEqualizer(int sampleRate) {
  FreeEqualizer();
  if (blockSize <= 2) return false;
  int code = 0;
  std::unique_ptr<MultibandEqualizer> stage = MultibandEqualizer::Create(blockSize, code);
  if (stage == nullptr || stage->SetRate(RateClass(sampleRate)) != MultibandEqualizer::kOk)
    return false;
  // A stored value the stage refuses leaves it at preset 0.
  (void)stage->SetPreset(preset);
  equalizer = std::move(stage);
  return true;
}

void TBrisvalAudioEqualizer::FreeEqualizer() { equalizer.reset(); }

bool TBrisvalAudioEqualizer::CreateToneFilter(int sampleRate) {
  FreeToneFilter();
  if (blockSize <= 2) return false;
  int code = 0;
  std::unique_ptr<ToneFilter> stage = ToneFilter::Create(blockSize, code);
  if (stage == nullptr || stage->SetRate(RateClass(sampleRate)) != ToneFilter::kOk) return false;
  toneFilter = std::move(stage);
  return true;
}

void TBrisvalAudioEqualizer::FreeToneFilter() { toneFilter.reset(); }

int TBrisvalAudioEqualizer::RunEqualizer(int16_t* buffer, int count) {
  if (equalizer == nullptr) return 0;
  for (int done = 0; done < count;) {
    const int piece = count - done < blockSize ? count - done : blockSize;
    const int code = equalizer->Process(buffer + done, piece);
    if (code != 0) return code;
    done += piece;
  }
  return 0;
}

int TBrisvalAudioEqualizer::RunToneFilter(int16_t* buffer, int count) {
  if (toneFilter == nullptr) return 0;
  for (int done = 0; done < count;) {
    const int piece = count - done < blockSize ? count - done : blockSize;
    const int code = toneFilter->Run(buffer + done, piece);
    if (code != 0) return code;
    done += piece;
  }
  return 0;
}

int TBrisvalAudioEqualizer::RunEffects(int16_t* buffer, int count) {
  // The stages take whole pairs of frames. A block of an odd number of
  // frames (an MP3's last frame cut at its padding, a frame cut at a seek's
  // target) would play its last frame without the effects, several dB
  // louder than the sound around it: that frame goes through paired with a
  // copy of itself, whose output is dropped.
  const int whole = count - count % 4;
  const int code = RunEffectPairs(buffer, whole);
  if (code != 0 || count - whole < 2) return code;
  int16_t pair[4] = {buffer[whole], buffer[whole + 1], buffer[whole], buffer[whole + 1]};
  const int lastCode = RunEffectPairs(pair, 4);
  if (lastCode == 0) {
    buffer[whole] = pair[0];
    buffer[whole + 1] = pair[1];
  }
  return lastCode;
}

int TBrisvalAudioEqualizer::RunEffectPairs(int16_t* buffer, int count) {
  // Each stage runs on its own from the first piece the one pass does not
  // take: the pieces before are complete in both.
  int done = 0;
  if (equalizer != nullptr && toneFilter != nullptr) {
    while (done < count) {
      const int piece = count - done < blockSize ? count - done : blockSize;
      if (!EffectChainLanes::Run(*equalizer, *toneFilter, buffer + done, piece)) break;
      done += piece;
    }
  }
  const int code = RunEqualizer(buffer + done, count - done);
  const int toneCode = RunToneFilter(buffer + done, count - done);
  return code != 0 ? code : toneCode;
}

bool TBrisvalAudioEqualizer::SetPreset(int index) {
  // Only values within 16 bits are stored as such; anything else is out
  // of every stage's range and is stored as -1 so that it stays refused.
  preset = static_cast<int16_t>(index >= -32768 && index <= 32767 ? index : -1);
  if (equalizer != nullptr && equalizer->SetPreset(index) != MultibandEqualizer::kOk) return false;
  return true;
}

bool TBrisvalAudioEqualizer::SetLoudness(uint8_t on) {
  loudness = on;
  return true;
}
