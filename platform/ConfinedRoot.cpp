/*
 * Keeps one open folder descriptor and the normal form of the device path it was opened at, for
 * ConfinedFile to resolve below. Open sends paths below the mount folder to OpenMount, which gets
 * its descriptor from ConfinedFile::OpenMountFolder; both hand the result to Hold, which swaps it
 * in for what was held. A move hands over descriptor and path and leaves the source closed with an
 * empty path.
 */
#include "platform/ConfinedRoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/ConfinedFile.h"
#include "platform/PlatformPath.h"

ConfinedRoot::~ConfinedRoot() { Close(); }

ConfinedRoot::ConfinedRoot(ConfinedRoot&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {
  // A moved-from string is valid but unspecified, so it is cleared to make the source's Path() ""
  // as for a closed root.
  other.path.clear();
}

ConfinedRoot& ConfinedRoot::operator=(ConfinedRoot&& other) noexcept {
  // Without this check a self-move would close the descriptor and then take back the closed
  // number.
  if (this != &other) {
    Close();
    fd = std::exchange(other.fd, -1);
    path = std::move(other.path);
    other.path.clear();
  }
  return *this;
}

bool ConfinedRoot::Hold(int next, const std::string& normal) {
  // Close calls close, which may overwrite errno; the failed open's errno is saved and restored
  // for the caller. The old descriptor is closed even on failure, so a failed open leaves the
  // object closed.
  const int error = errno;
  Close();
  if (next < 0) {
    errno = error;
    return false;
  }
  fd = next;
  path = normal;
  return true;
}

bool ConfinedRoot::OpenMount(const std::string& mountPath) {
  return Hold(ConfinedFile::OpenMountFolder(mountPath), PlatformNormalPath(mountPath));
}

bool ConfinedRoot::Open(const std::string& folder) {
  const std::string normal = PlatformNormalPath(folder);
  // The check runs on the normalised path, so a path that lexically lands below the mount folder
  // takes the link-free way.
  if (ConfinedFile::OnUsbKey(normal)) return OpenMount(normal);
  return Hold(open(PlatformPath(normal).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), normal);
}

void ConfinedRoot::Close() {
  if (fd >= 0) close(fd);
  fd = -1;
  path.clear();
}
