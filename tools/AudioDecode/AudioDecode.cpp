// AudioDecode: runs one file through the audio engine's decoding session
// (probe, demuxer, decoder adapter, channel handling, effect stages) into
// the sandbox's sound device, $BRISVAL_ROOT/dev/sound/dsp, and prints the
// device rate, the codec text, the PCM bytes written and the time taken.
//
//   BRISVAL_ROOT=/tmp/sandbox AudioDecode [-n | -p PRESET] /song.mp3
//
// -n leaves the effect stages out (decoding and device output alone); -p
// runs them at the equaliser preset PRESET instead of the default one.
// The path is a device path (mapped under BRISVAL_ROOT like the engine's).
// Unpaced unless BRISVAL_DSP_PACE=1, so it measures decoding speed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/AudioDecodeSession.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "platform/PlatformStart.h"

int main(int argc, char** argv) {
  const bool noEffects = argc == 3 && std::strcmp(argv[1], "-n") == 0;
  const bool preset = argc == 4 && std::strcmp(argv[1], "-p") == 0;
  if (argc != 2 && !noEffects && !preset) {
    std::fprintf(stderr, "usage: AudioDecode [-n | -p PRESET] DEVICE_PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  if (!PlatformStart("AudioDecode")) return 1;
  av_log_set_level(AV_LOG_QUIET);
  TBrisvalAudioEqualizer equalizer;
  if (preset && !equalizer.SetPreset(std::atoi(argv[2]))) {
    std::fprintf(stderr, "AudioDecode: no preset %s\n", argv[2]);
    return 2;
  }
  AudioDecodeSession* session =
      AudioDecodeSession::Create(nullptr, nullptr, noEffects ? nullptr : &equalizer);
  if (session == nullptr) {
    std::fprintf(stderr, "AudioDecode: no sound device in the sandbox\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  session->OpenFile(path);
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
