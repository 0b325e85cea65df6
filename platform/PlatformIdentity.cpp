/*
 * Reads the MAC address text from the mapped MAC file with a single read of at most 17 bytes.
 */
#include "platform/PlatformIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/PlatformPath.h"

std::string PlatformIdentity::MacAddress() { return ReadMacFile(PlatformPath(kMacFile)); }

std::string PlatformIdentity::ReadMacFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char text[kMacTextSize];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return std::string();
  size_t length = 0;
  // Cuts at the first NUL, CR or LF, so a file holding "0a:1b\n" yields "0a:1b"; a full 17-byte
  // address needs no terminator.
  while (length < static_cast<size_t>(n) && text[length] != '\0' && text[length] != '\r' &&
         text[length] != '\n')
    ++length;
  return std::string(text, length);
}
