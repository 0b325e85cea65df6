// Stand-ins for cookharness's FFmpeg parts in the target build (cross-built
// for the appliance's processor without FFmpeg): no RealMedia input, no
// reference decoder, and a log that prints nothing.

#include <cstdarg>

#include "tools/cookharness/CookHarnessInput.h"

extern "C" void av_log(void*, int, const char*, ...) {}

bool CookHarnessReadRealMedia(const char*, CookHarnessStream&) { return false; }

bool CookHarnessDecodeReference(const CookHarnessStream&, std::vector<int16_t>&, long&) {
  return false;
}
