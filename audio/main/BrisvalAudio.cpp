// BrisvalAudio: the audio engine of the appliance.

#include <csignal>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/TBrisvalAudioMain.h"
#include "platform/PlatformStart.h"
#include "platform/PlatformStopSignals.h"
#include "platform/SystemClock.h"

namespace {

// The one process-wide flag: the signal handler sets it, the loop reads it.
volatile sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

int main() {
  if (!PlatformStart("BrisvalAudio")) return 1;
  PlatformCatchStopSignals(OnStopSignal);
  // FFmpeg's messages (and the own decoders', which log through it) go to
  // standard error at the error and info levels.
  av_log_set_level(AV_LOG_INFO);

  SystemClock clock;
  TBrisvalAudioMain* engine = new TBrisvalAudioMain(stopRequested, clock);
  std::printf("BrisvalAudio 5.2.0 (built %s %s)\n", __DATE__, __TIME__);
  std::fflush(stdout);
  engine->Run();
  std::printf("**** Arr\xEAt [BrisvalAudio] ****\n");
  std::fflush(stdout);
  delete engine;
  return 0;
}
