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

int main() {
  if (!PlatformStart("BrisvalAudio")) return 1;
  PlatformStopSignal& stop = PlatformCatchStopSignals();
  // FFmpeg's messages (and the own decoders', which log through it) go to
  // standard error at the error and info levels.
  av_log_set_level(AV_LOG_INFO);

  SystemClock clock;
  TBrisvalAudioMain* engine = new TBrisvalAudioMain(stop, clock);
  std::printf("BrisvalAudio 5.2.0 (built %s %s)\n", __DATE__, __TIME__);
  std::fflush(stdout);
  engine->Run();
  std::printf("**** Arr\xEAt [BrisvalAudio] ****\n");
  std::fflush(stdout);
  delete engine;
  return 0;
}
