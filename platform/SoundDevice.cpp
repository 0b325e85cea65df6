/*
 * Drives PCM output either through the OSS device or, in a host build, through a file or FIFO
 * under the sandbox root, with a text log of each request. Open must succeed first: every request
 * and Write check fd and fail while it is negative. The channel count and rate taken by
 * SetChannels and SetSpeed feed Pace. In a paced host build, Pace turns each successful write into
 * a sleep that keeps playedUntilUs, the end of the simulated queue, about kPacedQueueUs ahead of
 * the monotonic clock. Reset and Sync clear that end.
 */
#include "platform/SoundDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

namespace {

// Uses microseconds on CLOCK_MONOTONIC, so a change of the wall clock never moves the paced
// queue's end.
int64_t MonotonicNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Zero or negative spans return at once, which Pace and Sync rely on when the queue is already
// behind. On EINTR, nanosleep has written the time left back into ts, and the loop sleeps on with
// it.
void SleepUs(int64_t us) {
  if (us <= 0) return;
  // For example, 1,250,000 us becomes 1 s and 250,000,000 ns.
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace

SoundDevice::~SoundDevice() { Close(); }

bool SoundDevice::Open() {
  // Closing first keeps a second Open from leaking the earlier descriptors, and in a host build it
  // empties the file again.
  Close();
  if constexpr (kBrisvalHostBuild) {
    const std::string path = PlatformPath("/dev/sound/dsp");
    struct stat st {};
    const bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    // A FIFO is opened as it is; a file starts empty for each opening.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (fifo ? 0 : O_CREAT | O_TRUNC), 0644);
    if (fd < 0) return false;
    // This opening may fail; Log then writes nothing and Open still succeeds.
    logFd = ::open(PlatformPath("/var/sound.log").c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* pace = std::getenv("BRISVAL_DSP_PACE");
    paced = pace && std::strcmp(pace, "1") == 0;
    playedUntilUs = 0;
    Log("open");
  } else {
    fd = ::open("/dev/sound/dsp", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
  }
  return true;
}

void SoundDevice::Close() {
  if (fd >= 0) {
    Log("close");
    ::close(fd);
  }
  if (logFd >= 0) ::close(logFd);
  fd = -1;
  logFd = -1;
}

void SoundDevice::Log(const char* line) {
  if (logFd < 0) return;
  char text[96];
  const int n = std::snprintf(text, sizeof text, "%s\n", line);
  if (n > 0 && ::write(logFd, text, static_cast<size_t>(n)) < 0) {
    // The log is evidence for tests and people; a full disk loses a line.
  }
}

bool SoundDevice::Reset() {
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    Log("SNDCTL_DSP_RESET");
    playedUntilUs = 0;  // the queue is dropped
    return true;
  }
  return ::ioctl(fd, SNDCTL_DSP_RESET, 0) == 0;
}

bool SoundDevice::Sync() {
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    Log("SNDCTL_DSP_SYNC");
    // Waits out what is still queued, for example 150,000 us when the queue ends 0.15 s from now;
    // a queue that already ran dry gives a negative gap and no sleep.
    if (paced) SleepUs(playedUntilUs - MonotonicNowUs());
    playedUntilUs = 0;
    return true;
  }
  return ::ioctl(fd, SNDCTL_DSP_SYNC, 0) == 0;
}

bool SoundDevice::SetChannels(int& count) {
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    // Only 1 or 2 are taken; any other count comes back as 2 through the reference, as a driver
    // reports the count it chose.
    if (count < 1 || count > 2) count = 2;
    channels = count;
    char line[64];
    std::snprintf(line, sizeof line, "SNDCTL_DSP_CHANNELS %d", count);
    Log(line);
    return true;
  }
  if (::ioctl(fd, SNDCTL_DSP_CHANNELS, &count) != 0) return false;
  channels = count;
  return true;
}

bool SoundDevice::SetSpeed(int& speed) {
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    // The stand-in takes every positive rate as it is.
    const int asked = speed;
    // A rate of zero or below becomes 8000; the log line shows both the asked and the given rate.
    if (speed <= 0) speed = 8000;
    rate = speed;
    char line[64];
    std::snprintf(line, sizeof line, "SNDCTL_DSP_SPEED %d %d", asked, speed);
    Log(line);
    return true;
  }
  if (::ioctl(fd, SNDCTL_DSP_SPEED, &speed) != 0) return false;
  // A zero or negative answer keeps the previous rate for pacing.
  if (speed > 0) rate = speed;
  return true;
}

bool SoundDevice::SetFormatS16LE() {
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    Log("SNDCTL_DSP_SETFMT AFMT_S16_LE");
    return true;
  }
  int format = AFMT_S16_LE;
  return ::ioctl(fd, SNDCTL_DSP_SETFMT, &format) == 0;
}

void SoundDevice::Pace(size_t bytes) {
  // For example, 44100 Hz stereo 16-bit gives 176,400 bytes per second, so a 4096-byte write adds
  // 4096 * 1,000,000 / 176,400 = 23,219 us. Pace then sleeps until the queue end is only
  // kPacedQueueUs ahead: an end 250,000 us ahead sleeps 50,000 us.
  const int64_t bytesPerSecond = static_cast<int64_t>(rate) * channels * 2;
  if (bytesPerSecond <= 0) return;
  const int64_t now = MonotonicNowUs();
  if (playedUntilUs < now) playedUntilUs = now;  // the queue ran dry: an underrun
  playedUntilUs += static_cast<int64_t>(bytes) * 1000000 / bytesPerSecond;
  // A blocking write returns once the rest fits in the device's queue.
  SleepUs(playedUntilUs - kPacedQueueUs - now);
}

long SoundDevice::Write(const void* data, size_t n) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  // A partial write is returned as it is, and only the bytes actually written are paced.
  const ssize_t written = ::write(fd, data, n);
  if constexpr (kBrisvalHostBuild) {
    if (written > 0 && paced) Pace(static_cast<size_t>(written));
  }
  return static_cast<long>(written);
}
