#include "platform/ConfinedFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

#if defined(SYS_openat2) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include "platform/ConfinedRoot.h"
#include "platform/PlatformPath.h"

namespace {

// ReadWhole reads in pieces of this size (a flash block: images are read so).
constexpr size_t kReadPiece = 131072;
// The depth of a folder that does not lie below the root.
constexpr int kOffRoot = -1;

static_assert(ConfinedFile::kMaxNames == PATH_MAX / 2, "as many names as a path can hold");

// Cleared for good once the kernel (or a filter) refuses openat2 itself.
std::atomic<bool> beneathOffered{true};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Replaces the descriptor held in fd by next (-1 included).
void Move(int& fd, int next) {
  if (fd >= 0) close(fd);
  fd = next;
}

// The folder below folderFd that relative (names without a link, "." or
// "..") names, opened in one call that follows no link and never leaves
// folderFd; -1 when the kernel does not offer that call or the path does
// not lead to a folder that way (the caller then walks it name by name).
int OpenBeneath(int folderFd, const std::string& relative) {
#if defined(SYS_openat2) && __has_include(<linux/openat2.h>)
  if (!beneathOffered.load(std::memory_order_relaxed)) return -1;
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // An older kernel, or a system-call filter: the walk serves from now on.
  if (errno == ENOSYS || errno == EINVAL || errno == EPERM || errno == E2BIG)
    beneathOffered.store(false, std::memory_order_relaxed);
#else
  (void)folderFd;
  (void)relative;
#endif
  return -1;
}

// True when the open folder folderFd lies levels below root: that many
// steps up its real parents (not a path's text, which a link could make
// lie) end on root.
bool FolderAt(int folderFd, int levels, const struct stat& root) {
  int walker = dup(folderFd);
  for (int level = 0; walker >= 0 && level < levels; level++)
    Move(walker, openat(walker, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat here;
  const bool at = walker >= 0 && fstat(walker, &here) == 0 && SameFile(here, root);
  if (walker >= 0) close(walker);
  return at;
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

// A step of a walk from one folder to the next.
enum class Step {
  kDown,  // into a sub-folder
  kUp,    // to the folder above ("..")
  kTop,   // to the machine's "/" (an absolute link)
};

// The depth below the root of folderFd, just opened by step from a folder
// of depth from.
int DepthAfter(int from, Step step, int folderFd, const struct stat& root) {
  if (step == Step::kDown && from != kOffRoot) return from + 1;
  if (step == Step::kUp && from > 0) return from - 1;
  // Off the root, or leaving it: only the root itself (come back to from
  // off it, or the machine's top as root) counts.
  struct stat here;
  return fstat(folderFd, &here) == 0 && SameFile(here, root) ? 0 : kOffRoot;
}

// What a resolve ends on: the folder that holds the entry (the caller's to
// close), the entry's name there ("." for that folder itself) and the
// entry's status, not a link's.
struct Entry {
  int folder = -1;
  std::string name;
  struct stat status {};
};

// The walk of Resolve, within the names allowed; walked counts the names it
// took. 0, or the errno of its refusal.
int Walk(int rootFd, const std::string& top, const std::string& full, int allowed, int& walked,
         Entry& entry) {
  // The root as it was opened, whatever its path names now.
  int current = rootFd < 0 ? -1 : fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  struct stat rootStatus;
  if (current < 0 || fstat(current, &rootStatus) != 0) {
    const int error = errno;
    Move(current, -1);
    return error;
  }
  std::deque<std::string> names;
  Split(full.substr(top == "/" ? 0 : top.size()), names, false);
  int depth = 0;
  // The path's folders in one call when they hold no link: then the folder
  // reached is below the root as the kernel found it, and needs no walk up.
  bool checkAtEnd = true;
  if (names.size() > 1 && static_cast<int>(names.size()) <= allowed) {
    std::string folders;
    for (size_t i = 0; i + 1 < names.size(); i++) folders += (i > 0 ? "/" : "") + names[i];
    const int opened = OpenBeneath(current, folders);
    if (opened >= 0) {
      Move(current, opened);
      depth = static_cast<int>(names.size()) - 1;
      walked += depth;
      names.erase(names.begin(), names.end() - 1);
      checkAtEnd = false;
    }
  }
  // A name missing off the root is no answer to give: the file may lie on
  // the other side of a way off it.
  auto refusal = [&](int error) {
    Move(current, -1);
    return error == ENOENT && depth == kOffRoot ? EACCES : error;
  };
  int links = 0;
  std::string last;
  while (!names.empty()) {
    if (++walked > allowed) return refusal(ELOOP);
    const std::string next = names.front();
    names.pop_front();
    if (next == ".") continue;
    if (next == "..") {
      const int opened = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (opened < 0) return refusal(errno);
      depth = DepthAfter(depth, Step::kUp, opened, rootStatus);
      Move(current, opened);
      continue;
    }
    int error = ELOOP;
    if (names.empty()) {
      // The entry itself is looked at only from a folder below the root.
      if (depth == kOffRoot) return refusal(EACCES);
      if (fstatat(current, next.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
        return refusal(errno);
      if (!S_ISLNK(entry.status.st_mode)) {
        last = next;
        break;
      }
    } else {
      const int opened =
          openat(current, next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (opened >= 0) {
        depth = DepthAfter(depth, Step::kDown, opened, rootStatus);
        Move(current, opened);
        continue;
      }
      error = errno;
    }
    // A link: its target takes its place, read from the folder holding it.
    char target[PATH_MAX];
    const ssize_t length = readlinkat(current, next.c_str(), target, sizeof target);
    if (length < 0) return refusal(error);
    if (length == 0 || ++links > ConfinedFile::kMaxLinks) return refusal(ELOOP);
    if (static_cast<size_t>(length) >= sizeof target) return refusal(ENAMETOOLONG);
    checkAtEnd = true;
    const std::string text(target, static_cast<size_t>(length));
    if (text[0] == '/') {
      // The machine's own "/", as the kernel would read the link.
      const int machineTop = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (machineTop < 0) return refusal(errno);
      depth = DepthAfter(depth, Step::kTop, machineTop, rootStatus);
      Move(current, machineTop);
    }
    Split(text, names, true);
  }
  if (depth == kOffRoot) return refusal(EACCES);
  if (last.empty()) {
    last = ".";
    if (fstat(current, &entry.status) != 0) return refusal(errno);
  }
  if (checkAtEnd && !FolderAt(current, depth, rootStatus)) return refusal(EACCES);
  entry.folder = current;
  entry.name = last;
  return 0;
}

// Where path ends below root, every link on the way replaced by its target,
// within budget (which loses what was walked). The entry is not a link
// when it was looked at; the caller opens it without following one, so a
// link put there since is refused, not followed. False with errno set.
bool Resolve(const ConfinedRoot& root, const std::string& path, ConfinedFile::Budget& budget,
             Entry& entry) {
  if (!root.IsOpen()) {
    errno = EBADF;
    return false;
  }
  const std::string& top = root.Path();
  const std::string full = PlatformNormalPath(path);
  if (!ConfinedFile::Within(full, top)) {
    errno = EACCES;
    return false;
  }
  if (full.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  int walked = 0;
  const int error =
      Walk(root.Fd(), top, full, std::min(budget.names, ConfinedFile::kMaxNames), walked, entry);
  budget.names -= std::min(walked, budget.names);
  errno = error;
  return error == 0;
}

// Opens the entry name of folder (status as it was looked at there) with
// flags, without following a link or waiting: kept only when what opened
// is that same entry, then made blocking unless flags ask otherwise.
int OpenEntry(int folder, const char* name, const struct stat& status, int flags) {
  const int fd = openat(folder, name, flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened;
  const int mode = fcntl(fd, F_GETFL);
  if (fstat(fd, &opened) != 0 || !SameFile(opened, status) ||
      (opened.st_mode & S_IFMT) != (status.st_mode & S_IFMT) || mode < 0 ||
      ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// The entry a resolve ended on, opened with flags when it is a regular file
// (or, unless regularOnly, a folder); closes entry.folder.
int OpenResolved(Entry& entry, int flags, bool regularOnly) {
  const mode_t kind = entry.status.st_mode;
  int fd = -1;
  if (S_ISREG(kind) || (!regularOnly && S_ISDIR(kind)))
    fd = OpenEntry(entry.folder, entry.name.c_str(), entry.status, flags);
  else
    errno = EACCES;  // not opened: a FIFO would wait, a device node's driver would run
  const int error = errno;
  close(entry.folder);
  errno = error;
  return fd;
}

// The device path of path: relative ones taken from the working folder
// (mapped back out of the host sandbox); path itself when that folder is
// not known.
std::string DeviceForm(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  std::string folder = here;
  const std::string sandbox = PlatformRoot();
  if (!sandbox.empty() && sandbox != "/") {
    if (folder.compare(0, sandbox.size(), sandbox) != 0 ||
        (folder.size() > sandbox.size() && folder[sandbox.size()] != '/'))
      return path;
    folder = folder.size() == sandbox.size() ? "/" : folder.substr(sandbox.size());
  }
  return folder + "/" + path;
}

// A regular file of the device's own, its folders looked up as path names
// them and its last name opened from there as a key's file is.
int OpenDeviceRegular(const std::string& path) {
  const std::string mapped = PlatformPath(path);
  const size_t slash = mapped.rfind('/');
  const std::string folderPath =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : mapped.substr(0, slash));
  Entry entry;
  entry.name = slash == std::string::npos ? mapped : mapped.substr(slash + 1);
  entry.folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (entry.folder < 0) return -1;
  if (entry.name.empty() ||
      fstatat(entry.folder, entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = entry.name.empty() ? EISDIR : errno;
    close(entry.folder);
    errno = error;
    return -1;
  }
  return OpenResolved(entry, O_RDONLY, true);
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

bool ConfinedFile::PlainMountPath(const std::string& path) {
  if (!OnUsbKey(path)) return false;
  // Every name between the first "/" and an optional last one is a plain
  // name: what the path says is what it names.
  const size_t end = path.size() > 1 && path.back() == '/' ? path.size() - 1 : path.size();
  size_t at = 1;
  while (at <= end) {
    size_t next = path.find('/', at);
    if (next == std::string::npos || next > end) next = end;
    const std::string name = path.substr(at, next - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = next + 1;
  }
  return true;
}

int ConfinedFile::OpenMountFolder(const std::string& mountPath) {
  if (!PlainMountPath(mountPath)) {
    errno = EACCES;
    return -1;
  }
  // The mount folder is the device's own; every name below it is looked
  // at as it stands, never followed.
  const int top = open(PlatformPath(kUsbMountFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string below = PlatformNormalPath(mountPath).substr(std::strlen(kUsbMountFolder));
  if (top < 0 || below.empty()) return top;
  const std::string relative = below.substr(1);
  const int opened = OpenBeneath(top, relative);
  if (opened >= 0) {
    close(top);
    return opened;
  }
  // Name by name (an older kernel; or a refusal, which this finds again).
  std::deque<std::string> names;
  Split(relative, names, false);
  int current = top;
  for (const std::string& name : names) {
    const int next =
        openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(current);
    if (next < 0) {
      errno = error;
      return -1;
    }
    current = next;
  }
  return current;
}

int ConfinedFile::Open(const std::string& root, const std::string& path, int flags) {
  ConfinedRoot folder;
  if (!folder.Open(root)) return -1;
  return Open(folder, path, flags);
}

int ConfinedFile::Open(const ConfinedRoot& root, const std::string& path, int flags) {
  Budget budget;
  Entry entry;
  if (!Resolve(root, path, budget, entry)) return -1;
  return OpenResolved(entry, flags, false);
}

bool ConfinedFile::Stat(const std::string& root, const std::string& path, struct stat& status) {
  Budget budget;
  return Stat(root, path, status, budget);
}

bool ConfinedFile::Stat(const std::string& root, const std::string& path, struct stat& status,
                        Budget& budget) {
  ConfinedRoot folder;
  if (!folder.Open(root)) return false;
  return Stat(folder, path, status, budget);
}

bool ConfinedFile::Stat(const ConfinedRoot& root, const std::string& path, struct stat& status,
                        Budget& budget) {
  Entry entry;
  if (!Resolve(root, path, budget, entry)) return false;
  close(entry.folder);
  status = entry.status;
  return true;
}

int ConfinedFile::OpenRegular(const std::string& root, const std::string& path) {
  ConfinedRoot folder;
  if (!folder.Open(root)) return -1;
  return OpenRegular(folder, path);
}

int ConfinedFile::OpenRegular(const ConfinedRoot& root, const std::string& path) {
  Budget budget;
  Entry entry;
  if (!Resolve(root, path, budget, entry)) return -1;
  return OpenResolved(entry, O_RDONLY, true);
}

int ConfinedFile::OpenToRead(const std::string& path) {
  const std::string device = DeviceForm(path);
  if (OnUsbKey(device)) return OpenRegular(kUsbMountFolder, device);
  return OpenDeviceRegular(path);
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
