// AudioDecode: runs one file through the audio engine's decoding session
// (probe, demuxer, decoder adapter, channel handling, effect stages) into
// the sandbox's sound device, $BRISVAL_ROOT/dev/sound/dsp, and prints the
// device rate, the codec text, the PCM bytes written and the time taken.
//
//   BRISVAL_ROOT=/tmp/sandbox AudioDecode /song.mp3
//
// The path is a device path (mapped under BRISVAL_ROOT like the engine's).
// Unpaced unless BRISVAL_DSP_PACE=1, so it measures decoding speed.

#include <chrono>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/AudioDecodeSession.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "platform/PlatformStart.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: AudioDecode DEVICE_PATH\n");
        return 2;
    }
    if (!PlatformStart("AudioDecode"))
        return 1;
    av_log_set_level(AV_LOG_QUIET);
    TBrisvalAudioEqualizer equalizer;
    AudioDecodeSession* session = AudioDecodeSession::Create(nullptr, nullptr, &equalizer);
    if (session == nullptr) {
        std::fprintf(stderr, "AudioDecode: no sound device in the sandbox\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    session->OpenFile(argv[1]);
    long steps = 0;
    char codec[128] = "";
    while (session->Step()) {
        if (steps++ == 1) {
            static const char* const words[3] = {"mono", "stereo", "kbps"};
            session->GetCodecText(codec, sizeof codec, words);
        }
    }
    const bool decoded = steps > 1;
    session->Close(true);
    AudioDecodeSession::Destroy(session);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("codec: %s\nsteps: %ld\nseconds: %.3f\n", codec, steps, seconds);
    return decoded ? 0 : 1;
}
