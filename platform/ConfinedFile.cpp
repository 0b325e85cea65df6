#include "platform/ConfinedFile.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/PlatformPath.h"

namespace {

// ReadWhole reads in pieces of this size (a flash block: images are read so).
constexpr size_t kReadPiece = 131072;
// As many links as the kernel itself follows in one lookup.
constexpr int kMaxLinks = 40;
// No real folder lies deeper than a path can name.
constexpr int kMaxLevels = PATH_MAX / 2;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Replaces the descriptor held in fd by next (-1 included).
void Move(int& fd, int next) {
  if (fd >= 0) close(fd);
  fd = next;
}

// True when the open folder folderFd is the folder root or lies below it,
// found by walking up its real parents (not by a path's text, which a link
// could make lie).
bool FolderBelow(int folderFd, const struct stat& root) {
  int walker = dup(folderFd);
  bool below = false;
  struct stat here;
  for (int level = 0; walker >= 0 && level < kMaxLevels && fstat(walker, &here) == 0; level++) {
    if (SameFile(here, root)) {
      below = true;
      break;
    }
    const int parent = openat(walker, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat up;
    const bool atTop = parent < 0 || fstat(parent, &up) != 0 || SameFile(up, here);
    Move(walker, parent);
    if (atTop) break;
  }
  if (walker >= 0) close(walker);
  return below;
}

// Appends (or, in front, prepends in order) the names of a path, empty ones
// dropped.
void Split(const std::string& path, std::deque<std::string>& names, bool inFront) {
  std::deque<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (inFront)
    names.insert(names.begin(), parts.begin(), parts.end());
  else
    names.insert(names.end(), parts.begin(), parts.end());
}

// The errno of a walk that stopped in the folder current (closed here):
// ENOENT only when that folder lies below root, so that a missing name
// never hides a way off it; EACCES in its place otherwise.
int StoppedIn(int& current, const struct stat& root, int error) {
  if (error == ENOENT && (current < 0 || !FolderBelow(current, root))) error = EACCES;
  Move(current, -1);
  return error;
}

// Where path ends: the folder that holds its last entry, found below root,
// and that entry's name ("." when the path ends on that folder itself),
// every link on the way replaced by its target. The entry itself is not a
// link when it was looked at; the caller opens or examines it without
// following one, so a link put there since is refused, not followed.
// folder is the caller's to close; false with errno set.
bool Resolve(const std::string& root, const std::string& path, int& folder, std::string& name) {
  folder = -1;
  const std::string top = PlatformNormalPath(root);
  const std::string full = PlatformNormalPath(path);
  if (!ConfinedFile::Within(full, top)) {
    errno = EACCES;
    return false;
  }
  int current = open(PlatformPath(top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat rootStatus;
  if (current < 0 || fstat(current, &rootStatus) != 0) {
    Move(current, -1);
    return false;
  }
  std::deque<std::string> names;
  Split(full.substr(top == "/" ? 0 : top.size()), names, false);
  int links = 0;
  while (!names.empty()) {
    const std::string next = names.front();
    names.pop_front();
    if (next == ".") continue;
    if (next == "..") {
      Move(current, openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (current < 0) return false;
      continue;
    }
    int error = ELOOP;
    if (names.empty()) {
      struct stat status;
      if (fstatat(current, next.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        errno = StoppedIn(current, rootStatus, errno);
        return false;
      }
      if (!S_ISLNK(status.st_mode)) {
        name = next;
        break;
      }
    } else {
      const int opened =
          openat(current, next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (opened >= 0) {
        Move(current, opened);
        continue;
      }
      error = errno;
    }
    // A link: its target takes its place, read from the folder holding it.
    char target[PATH_MAX];
    const ssize_t length = readlinkat(current, next.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target || ++links > kMaxLinks) {
      errno = StoppedIn(current, rootStatus, length < 0 ? error : ELOOP);
      return false;
    }
    const std::string text(target, static_cast<size_t>(length));
    if (text[0] == '/') {
      // The machine's own "/", as the kernel would read the link.
      Move(current, open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (current < 0) return false;
    }
    Split(text, names, true);
  }
  if (name.empty()) name = ".";
  if (!FolderBelow(current, rootStatus)) {
    Move(current, -1);
    errno = EACCES;
    return false;
  }
  folder = current;
  return true;
}

}  // namespace

bool ConfinedFile::Within(const std::string& path, const std::string& root) {
  const std::string p = PlatformNormalPath(path);
  const std::string r = PlatformNormalPath(root);
  if (r == "/") return true;
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

bool ConfinedFile::OnUsbKey(const std::string& path) {
  return !path.empty() && path[0] == '/' && Within(path, kUsbMountFolder);
}

int ConfinedFile::Open(const std::string& root, const std::string& path, int flags) {
  int folder = -1;
  std::string name;
  if (!Resolve(root, path, folder, name)) return -1;
  const int fd = openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  const int error = errno;
  close(folder);
  errno = error;
  return fd;
}

bool ConfinedFile::Stat(const std::string& root, const std::string& path, struct stat& status) {
  int folder = -1;
  std::string name;
  if (!Resolve(root, path, folder, name)) return false;
  const bool ok = fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  const int error = errno;
  close(folder);
  if (ok && S_ISLNK(status.st_mode)) {
    errno = ELOOP;  // put there since it was looked at
    return false;
  }
  errno = error;
  return ok;
}

int ConfinedFile::OpenRegular(const std::string& root, const std::string& path) {
  // The open does not wait: a FIFO would hold it until a writer came.
  const int fd = Open(root, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat status;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int ConfinedFile::OpenToRead(const std::string& path) {
  if (!OnUsbKey(path)) return open(PlatformPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  return OpenRegular(kUsbMountFolder, path);
}

FILE* ConfinedFile::OpenStreamToRead(const std::string& path) {
  const int fd = OpenToRead(path);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) close(fd);
  return stream;
}

bool ConfinedFile::ReadWhole(const std::string& path, size_t limit, std::string& content) {
  content.clear();
  const int fd = OpenToRead(path);
  if (fd < 0) return false;
  int error = 0;
  for (;;) {
    // Up to one byte past the limit is asked for: enough to tell a file
    // that is too large.
    const size_t left = limit - content.size();
    const size_t piece = left >= kReadPiece ? kReadPiece : left + 1;
    const size_t had = content.size();
    content.resize(had + piece);
    const ssize_t n = read(fd, &content[had], piece);
    const int readError = errno;
    content.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0 && readError == EINTR) continue;
    if (n < 0) error = readError;
    if (n <= 0) break;
    if (content.size() > limit) {
      error = EFBIG;
      break;
    }
  }
  close(fd);
  if (error != 0) {
    std::string().swap(content);
    errno = error;
    return false;
  }
  return true;
}
