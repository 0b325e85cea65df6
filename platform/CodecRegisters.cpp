/*
 * Each call maps the entry through PlatformPath, opens it, does one write or one read, and closes
 * it; nothing is kept between calls.
 */
#include "platform/CodecRegisters.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

namespace CodecRegisters {

std::string EntryPath(const char* name) {
  return PlatformPath(std::string("/proc/sys/brisval/ucb1400/") + name);
}

bool Write(const char* name, const char* text) {
  // Only the host build creates and truncates a file; on the device an entry that does not exist
  // fails.
  const int flags =
      kBrisvalHostBuild ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC : O_WRONLY | O_CLOEXEC;
  const int fd = ::open(EntryPath(name).c_str(), flags, 0644);
  if (fd < 0) return false;
  const size_t n = std::strlen(text);
  const bool ok = ::write(fd, text, n) == static_cast<ssize_t>(n);
  ::close(fd);
  return ok;
}

bool Read(const char* name, char out[5]) {
  out[0] = '\0';
  const int fd = ::open(EntryPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // At most 4 bytes, so out[n] stays inside the 5-byte buffer.
  const ssize_t n = ::read(fd, out, 4);
  ::close(fd);
  if (n <= 0) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  return true;
}

}  // namespace CodecRegisters
