/*
 * Gives wall time as CLOCK_REALTIME plus an offset, and monotonic time straight from
 * CLOCK_MONOTONIC. In a host build the offset lives in a file under the sandbox root. SetTime
 * writes the offset and caches it. OffsetUs reads the file again only when its inode or
 * modification time differs from those last recorded, so one stat per Now picks up a time set by
 * another program. With no sandbox root, or on the device, the path stays empty and the offset is
 * 0.
 */
#include "platform/SystemClock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

namespace {

int64_t RealNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

SystemClock::SystemClock() {
  if constexpr (kBrisvalHostBuild) {
    const std::string root = PlatformRoot();
    if (!root.empty()) offsetPath = root + "/var/clock";
  }
}

timeval SystemClock::Now() {
  const int64_t us = RealNowUs() + OffsetUs();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  // Division truncates toward zero, so -1,500,000 us first gives -1 s and -500,000 us; this step
  // makes that -2 s and 500,000 us, keeping tv_usec within 0..999,999.
  if (tv.tv_usec < 0) {
    tv.tv_usec += 1000000;
    tv.tv_sec -= 1;
  }
  return tv;
}

bool SystemClock::SetTime(time_t seconds) {
  // On the device the clock itself is set to whole seconds; the code below this block runs only in
  // a host build.
  if constexpr (!kBrisvalHostBuild) {
    timespec ts{};
    ts.tv_sec = seconds;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
  }
  if (offsetPath.empty()) return false;
  // The offset is the asked time minus the real time now: asking for 1,000 s while the machine
  // reads 400.5 s stores 599,500,000.
  const int64_t offset = static_cast<int64_t>(seconds) * 1000000 - RealNowUs();
  // Saved whole: a reader never sees half a number.
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%lld\n", static_cast<long long>(offset));
  if (!AtomicFile::Save(offsetPath, std::string(text, static_cast<size_t>(n)), false)) return false;
  offsetUs = offset;
  haveFile = false;  // read the new file's identity at the next read
  return true;
}

int64_t SystemClock::MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t SystemClock::OffsetUs() {
  if (offsetPath.empty()) return 0;
  struct stat st {};
  if (stat(offsetPath.c_str(), &st) != 0) {
    // No file: the clock was never set in this sandbox.
    haveFile = false;
    offsetUs = 0;
    return 0;
  }
  // The cache is used only when the inode and the nanosecond modification time both match. A file
  // put in place under another inode is therefore read again even within the same time tick.
  if (haveFile && st.st_ino == fileIno && st.st_mtim.tv_sec == fileMtime.tv_sec &&
      st.st_mtim.tv_nsec == fileMtime.tv_nsec)
    return offsetUs;
  const int fd = open(offsetPath.c_str(), O_RDONLY | O_CLOEXEC);
  // If the file vanished between stat and open, the last offset is kept and no identity is
  // recorded, so the next read tries again.
  if (fd < 0) return offsetUs;
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n > 0) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // Text that does not parse keeps the previous offset. The file's identity is still recorded,
    // so the same file is not parsed again until it changes.
    if (errno == 0 && end != text) offsetUs = v;
  }
  haveFile = true;
  fileIno = st.st_ino;
  fileMtime = st.st_mtim;
  return offsetUs;
}
