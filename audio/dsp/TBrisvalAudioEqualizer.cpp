#include "audio/dsp/TBrisvalAudioEqualizer.h"

TBrisvalAudioEqualizer::~TBrisvalAudioEqualizer()
{
    FreeEqualizer();
    FreeToneFilter();
}

void TBrisvalAudioEqualizer::SetBlockSize(int n)
{
    blockSize = n < kMaxBlockSize ? n : kMaxBlockSize;
}

int TBrisvalAudioEqualizer::RateClass(int sampleRate)
{
    static constexpr int kLimits[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (int i = 0; i < 7; ++i) {
        if (sampleRate <= kLimits[i])
            return i;
    }
    return -1;
}

bool TBrisvalAudioEqualizer::CreateEqualizer(int /*sampleRate*/)
{
    if (blockSize <= 2)
        return false;
    // No multiband equaliser stage is built into this engine yet.
    return false;
}

void TBrisvalAudioEqualizer::FreeEqualizer() { equalizerStage = false; }

int TBrisvalAudioEqualizer::RunEqualizer(int16_t* /*buffer*/, int /*count*/)
{
    return 0;
}

bool TBrisvalAudioEqualizer::SetPreset(int index)
{
    preset = static_cast<int16_t>(index);
    if (equalizerStage && (index < 0 || index > 5))
        return false;
    return true;
}

bool TBrisvalAudioEqualizer::CreateToneFilter(int /*sampleRate*/)
{
    if (blockSize <= 2)
        return false;
    // No tone filter stage is built into this engine yet.
    return false;
}

void TBrisvalAudioEqualizer::FreeToneFilter() { toneFilterStage = false; }

int TBrisvalAudioEqualizer::RunToneFilter(int16_t* /*buffer*/, int /*count*/)
{
    return 0;
}

bool TBrisvalAudioEqualizer::SetLoudness(uint8_t on)
{
    loudness = on;
    return true;
}
