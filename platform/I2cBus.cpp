/*
 * Sends one byte string to a device address on the I2C bus. The device build opens the bus for
 * each call, selects the address with the slave request, writes once and closes; the host build
 * only appends a text line with the address and bytes in hex to a log file.
 */
#include "platform/I2cBus.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

namespace {

bool HostWrite(uint8_t address, const uint8_t* bytes, size_t length) {
  // The prefix "write 0x60" takes 10 characters and each byte 3 (" 01"); the spare room holds
  // snprintf's terminating zero, so {1,2,3} to 0x60 fits as "write 0x60 01 02 03".
  std::string line(16 + 3 * length, '\0');
  int n = std::snprintf(&line[0], line.size(), "write 0x%02x", address);
  size_t used = n > 0 ? static_cast<size_t>(n) : 0;
  for (size_t i = 0; i < length; i++) {
    n = std::snprintf(&line[used], line.size() - used, " %02x", bytes[i]);
    if (n > 0) used += static_cast<size_t>(n);
  }
  // Drops the unused zero bytes before the newline is added.
  line.resize(used);
  line += '\n';
  const int fd =
      ::open(PlatformPath("/var/i2c.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

}  // namespace

bool I2cBus::Write(uint8_t address, const uint8_t* bytes, size_t length) {
  // On the host the bus is never opened.
  if constexpr (kBrisvalHostBuild) return HostWrite(address, bytes, length);
  const int fd = ::open(PlatformPath("/dev/i2c-0").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  // The address is passed as the value itself; the bytes are written only once it is selected, and
  // a short write counts as failure with no retry.
  bool ok = ::ioctl(fd, kRequestSlave, static_cast<long>(address)) >= 0;
  if (ok) ok = ::write(fd, bytes, length) == static_cast<ssize_t>(length);
  ::close(fd);
  return ok;
}
