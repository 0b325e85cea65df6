/*
 * Opens the general driver (on the host, a plain file created if missing) per use and reads or
 * sets one int state. The host build keeps the state as decimal text at offset 0 and appends every
 * request to a log file; the device build passes requests 0 and 1 to ioctl.
 */
#include "platform/GeneralDriver.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

GeneralDriver::~GeneralDriver() { Close(); }

bool GeneralDriver::Open() {
  Close();
  const int flags = kBrisvalHostBuild ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDWR | O_CLOEXEC;
  fd = ::open(PlatformPath("/dev/BrisvalGeneralDrv").c_str(), flags, 0644);
  return fd >= 0;
}

void GeneralDriver::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void GeneralDriver::Log(unsigned long request, int value) {
  const int logFd = ::open(PlatformPath("/var/generaldrv.log").c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0) return;
  char line[48];
  const int n = std::snprintf(line, sizeof line, "ioctl %lu %d\n", request, value);
  // A failed log write is ignored; the empty block only consumes the result.
  if (n > 0 && ::write(logFd, line, static_cast<size_t>(n)) < 0) {}
  ::close(logFd);
}

bool GeneralDriver::GetState(int& state) {
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    char text[16] = {};
    // At most 15 bytes are read, so the zeroed buffer stays terminated; an empty or unreadable
    // file gives state 0.
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    state = n > 0 ? std::atoi(text) : 0;
    Log(kRequestGetState, state);
    return true;
  }
  // On the device the driver stores the state through the pointer.
  return ::ioctl(fd, kRequestGetState, &state) == 0;
}

bool GeneralDriver::SetState(int value) {
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d", value);
    // Truncating first keeps old digits from lingering: writing "1" over "10" without it would
    // leave "10", read back as 10.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, static_cast<size_t>(n), 0) != n) return false;
    Log(kRequestSetState, value);
    return true;
  }
  // The driver takes the value itself as the argument, not a pointer.
  return ::ioctl(fd, kRequestSetState, static_cast<long>(value)) == 0;
}
