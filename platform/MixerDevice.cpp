/*
 * Keeps the mixer descriptor between Open and Close and sets the master level through WriteVolume:
 * a host build writes it as text to a sandbox file and logs each request, a device build issues
 * the OSS volume ioctl.
 */
#include "platform/MixerDevice.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

MixerDevice::~MixerDevice() { Close(); }

bool MixerDevice::Open() {
  Close();
  if constexpr (kBrisvalHostBuild) {
    fd = ::open(PlatformPath("/dev/sound/mixer").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    logFd = ::open(PlatformPath("/var/sound.log").c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  } else {
    fd = ::open("/dev/sound/mixer", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
  }
  return true;
}

void MixerDevice::Close() {
  if (fd >= 0) ::close(fd);
  if (logFd >= 0) ::close(logFd);
  fd = -1;
  logFd = -1;
}

bool MixerDevice::WriteVolume(int level) {
  if (fd < 0) return false;
  // The low byte of level goes into both the left and right channel bytes: 83 gives 0x53 | 0x5300
  // = 0x5353.
  int both = (level & 0xFF) | ((level & 0xFF) << 8);
  if constexpr (kBrisvalHostBuild) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "%d\n", level);
    // Truncating first leaves only the new text: writing "83\n" over "100\n" would otherwise leave
    // "83\n\n".
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<size_t>(n), 0) != n) return false;
    if (logFd >= 0) {
      n = std::snprintf(text, sizeof text, "SOUND_MIXER_WRITE_VOLUME %d %d\n", level, level);
      if (::write(logFd, text, static_cast<size_t>(n)) < 0) {
        // A lost log line is not a lost volume change.
      }
    }
    return true;
  }
  return ::ioctl(fd, SOUND_MIXER_WRITE_VOLUME, &both) == 0;
}
