#pragma once

#include <string>
#include <sys/types.h>

#include "platform/PlatformClock.h"

// SystemClock: the machine's clocks.
//
// Device build: the system clock itself; SetTime sets it.
// Host build: the machine's clock is never changed. Setting the time stores
// the difference to the machine's clock (in microseconds, as decimal text) in
// $BRISVAL_ROOT/var/clock, replaced atomically, and every program of the
// sandbox adds that offset to what it reads. The file is checked (one stat)
// at every read, so a clock set by one program is seen by the others at
// their next read.
//
// Threading: one object per thread; different objects may be used at once.
class SystemClock : public PlatformClock {
 public:
  SystemClock();

  timeval Now() override;
  [[nodiscard]] bool SetTime(time_t seconds) override;
  int64_t MonotonicUs() override;

 private:
  int64_t OffsetUs();

  std::string offsetPath;  // empty on the device
  int64_t offsetUs = 0;
  // Identity of the offset file last read, to read it again only when it changed.
  bool haveFile = false;
  ino_t fileIno = 0;
  timespec fileMtime{};
};
