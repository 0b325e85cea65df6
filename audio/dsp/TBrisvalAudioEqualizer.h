#pragma once

#include <cstdint>

// TBrisvalAudioEqualizer: the engine's handle on its effects chain. It keeps
// the user's equaliser preset and 3D setting across decoders, creates the
// effect stages for each opened decoder at the device's sample rate, runs
// them over every decoded block in pieces of at most `blockSize` samples,
// and frees them when the decoder closes. A stage that does not exist does
// nothing, and the audio plays without it.
//
// The stages themselves (multiband equaliser with compressor, tone filter)
// plug in through CreateEqualizer and CreateToneFilter; until they are built
// no stage is created and the chain passes samples through unchanged.
//
// Threading: used only by the audio engine's one thread.
class TBrisvalAudioEqualizer {
public:
    static constexpr int kMaxBlockSize = 8192;

    TBrisvalAudioEqualizer() = default;
    virtual ~TBrisvalAudioEqualizer();
    TBrisvalAudioEqualizer(const TBrisvalAudioEqualizer&) = delete;
    TBrisvalAudioEqualizer& operator=(const TBrisvalAudioEqualizer&) = delete;

    // blockSize := the smaller of n and 8,192.
    void SetBlockSize(int n);
    bool CreateEqualizer(int sampleRate);
    void FreeEqualizer();
    // Over `count` interleaved stereo 16-bit samples; 0, or the stage's code.
    int RunEqualizer(int16_t* buffer, int count);
    // Stores the preset and applies it to a running stage; false when the
    // stage refuses it (outside 0..5).
    bool SetPreset(int index);
    bool CreateToneFilter(int sampleRate);
    void FreeToneFilter();
    int RunToneFilter(int16_t* buffer, int count);
    // The 3D setting: stored, read by no stage of the chain.
    bool SetLoudness(uint8_t on);

    // Sample-rate class of the stages' coefficient sets (0..6), -1 above
    // 48,000 Hz.
    static int RateClass(int sampleRate);

    int BlockSize() const { return blockSize; }
    int16_t Preset() const { return preset; }
    uint8_t Loudness() const { return loudness; }
    bool HasEqualizer() const { return equalizerStage; }
    bool HasToneFilter() const { return toneFilterStage; }

private:
    int blockSize = 0;
    // The stages, once built; false while they are absent.
    bool equalizerStage = false;
    bool toneFilterStage = false;
    int16_t preset = 0;
    uint8_t loudness = 0;
};
