#include "platform/LcdDevice.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

LcdDevice::~LcdDevice() { Close(); }

bool LcdDevice::Open() {
  Close();
  fd = ::open(PlatformPath("/dev/BrisvalDriverLCD").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    logFd = ::open(PlatformPath("/var/lcd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                   0644);
  }
  return true;
}

void LcdDevice::Close() {
  if (fd >= 0) ::close(fd);
  if (logFd >= 0) ::close(logFd);
  fd = -1;
  logFd = -1;
}

void LcdDevice::Request(int request, int argument) {
  if (fd < 0) return;
  if constexpr (kBrisvalHostBuild) {
    if (logFd < 0) return;
    char line[48];
    const int n = std::snprintf(line, sizeof line, "ioctl %d %d\n", request, argument);
    if (n > 0 && ::write(logFd, line, static_cast<size_t>(n)) < 0) {
      // The log is evidence for tests and people; a full disk loses a line.
    }
  } else {
    // The driver takes the integer itself as the argument.
    (void)::ioctl(fd, static_cast<unsigned long>(request), static_cast<long>(argument));
  }
}

void LcdDevice::WriteFrame(const uint8_t* frame, size_t size) {
  if (fd < 0 || !frame || size != kFrameSize) return;
  if constexpr (kBrisvalHostBuild) {
    // In place at offset 0: the file always holds exactly the latest frame.
    if (::pwrite(fd, frame, size, 0) < 0) {}
  } else {
    if (::write(fd, frame, size) < 0) {}
  }
}
