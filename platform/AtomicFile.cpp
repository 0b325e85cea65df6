/*
 * Save writes a temporary made by mkostemp, then sets its mode, flushes and closes it, renames it
 * over the target and flushes the folder. RemoveLeftovers deletes every name in the target's
 * folder that matches the temporary pattern. WriteAll, DirectoryOf and IsTemporaryOf serve these
 * two.
 */
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace {

// mkostemp puts six letters or digits in place of "XXXXXX".
constexpr const char kTemplate[] = ".XXXXXX";
// 7: the dot and six characters; sizeof counts the terminating NUL.
constexpr size_t kSuffix = sizeof kTemplate - 1;

// Loops over short writes and retries on EINTR; a zero-byte write counts as failure, so the loop
// cannot spin.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// "a.ini" gives ".", "/a.ini" gives "/", "/etc/a.ini" gives "/etc".
std::string DirectoryOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

// With base "X.ini", "X.ini.AbC123" (12 = 5 + 7 bytes) matches; "X.ini.tmp" fails on length.
bool IsTemporaryOf(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + kSuffix) return false;
  if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

bool AtomicFile::Save(const std::string& path, const std::string& content, bool secret) {
  mode_t mode = 0644;
  struct stat st;
  // An existing file's permission bits, setuid, setgid and sticky included, are carried over.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (secret) mode = 0600;

  std::string temp = path + kTemplate;
  int fd = ::mkostemp(&temp[0], O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // The close always runs, and its failure also fails the save.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself must reach the storage too, or a power loss could
  // bring the old directory entry back.
  int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or flushed does not fail the save: the rename has already
  // happened.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

int AtomicFile::RemoveLeftovers(const std::string& path) {
  if (path.empty()) return 0;
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(DirectoryOf(path).c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, base)) continue;
    // Only successful removals are counted.
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}
