/*
 * Opens the keypad, sets it up and reads one 32-bit key event per ReadEvent call: the host build
 * takes words from a sandbox FIFO, assembling each from partial reads across calls, the device
 * build asks the driver for each event by ioctl.
 */
#include "platform/PlatformKeypad.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

namespace {

// The driver's set-up requests and their arguments, in the order it expects
// them at start. Their meaning is the driver's.
struct SetupRequest {
  unsigned long request;
  unsigned long argument;
};
// Sent once each, in this order, right after the device opens; their results are ignored.
constexpr SetupRequest kSetup[] = {
    {0x101, 0x7FFFF},   {0x10011, 0x7FFFF}, {0x10111, 0x7FFFF},
    {0x10101, 0x7FFFF}, {0x10110, 0x38000}, {0x10010, 0x3C00},
};

}  // namespace

PlatformKeypad::~PlatformKeypad() { Close(); }

bool PlatformKeypad::Open() {
  Close();
  const std::string path = PlatformPath("/dev/BrisvalDriverKeypad");
  if constexpr (kBrisvalHostBuild) {
    struct stat st {};
    // Any existing file at the path is used as it is; a FIFO is made only when stat fails.
    if (::stat(path.c_str(), &st) != 0 && ::mkfifo(path.c_str(), 0600) != 0) return false;
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  } else {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    for (const SetupRequest& s : kSetup) (void)::ioctl(fd, s.request, s.argument);
    return true;
  }
}

void PlatformKeypad::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  partialCount = 0;
}

bool PlatformKeypad::ReadEvent(uint32_t& word) {
  word = 0;
  if (fd < 0) return false;
  if constexpr (kBrisvalHostBuild) {
    while (partialCount < 4) {
      const ssize_t n = ::read(fd, partial + partialCount, static_cast<size_t>(4 - partialCount));
      if (n > 0) {
        partialCount += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;  // nothing (more) queued: no event yet
      // End of file or any other read error reports failure.
      return false;
    }
    // Little-endian: bytes 01 00 02 00 give 0x00020001, code 1 and kind 2.
    word = static_cast<uint32_t>(partial[0]) | (static_cast<uint32_t>(partial[1]) << 8) |
           (static_cast<uint32_t>(partial[2]) << 16) | (static_cast<uint32_t>(partial[3]) << 24);
    partialCount = 0;
    return true;
  } else {
    uint32_t value = 0;
    if (::ioctl(fd, kEventRequest, &value) < 0) return false;
    word = value;
    return true;
  }
}
