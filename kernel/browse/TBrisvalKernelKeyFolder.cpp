#include "kernel/browse/TBrisvalKernelKeyFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "framework/links/AudioLink.h"
#include "framework/text/CharsetConversion.h"
#include "platform/ConfinedFile.h"

namespace {

constexpr const char* kSuffixes3[] = {"mp3", "wma", "wav", "aac", "mov",
                                      "mp4", "m4a", "3gp", "3g2"};
constexpr const char* kSuffixes2[] = {"ra", "rm"};

// The longest path the engine can be asked to play.
constexpr int kMaxPlayPath = static_cast<int>(AudioLink::kTextFieldSize) - 1;
// What a file adds below its folder at the least: "/" and the shortest name
// listed as a file ("x.ra").
constexpr int kShortestFileEntry = 5;

}  // namespace

bool TBrisvalKernelKeyFolder::AcceptedName(const char* name, TMAString& shown) {
  const size_t length = std::strlen(name);
  auto matches = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The shown name drops the suffix and the one character before it; a
    // name with nothing left to show is not listed.
    if (length <= n + 1) return false;
    if (strcasecmp(name + length - n, suffix) != 0) return false;
    shown.SetData(name, static_cast<int>(length - n - 1));
    return true;
  };
  for (const char* s : kSuffixes3)
    if (matches(s)) return true;
  for (const char* s : kSuffixes2)
    if (matches(s)) return true;
  return false;
}

void TBrisvalKernelKeyFolder::List(const TMAString& root, const TMAString& folder) {
  rows.clear();
  cut = false;
  // Opened name by name from the key's folder: a folder swapped for a link
  // after it was listed is not followed off the key.
  const int folderFd =
      ConfinedFile::Open(root.GetString(), folder.GetString(), O_RDONLY | O_DIRECTORY);
  DIR* dir = folderFd < 0 ? nullptr : fdopendir(folderFd);
  if (dir == nullptr) {
    if (folderFd >= 0) close(folderFd);
    return;
  }
  const bool atTop = folder.GetLength() == 1;  // the key mounted at "/"
  int entriesRead = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A folder of many files that do not play is cut as well: the work is
    // bounded by the entries read, not only by the rows kept.
    if (++entriesRead > kMaxEntriesRead) {
      cut = true;
      break;
    }
    TMAString full = folder;
    if (!atTop) full += "/";
    full += name;
    struct stat st;
    if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A link is followed only when it stays on the key: one that points at
    // the device's own folders gets no row.
    if (S_ISLNK(st.st_mode) && !ConfinedFile::Stat(root.GetString(), full.GetString(), st))
      continue;
    TMAString shown;
    const bool isFolder = S_ISDIR(st.st_mode);
    if (!isFolder && !(S_ISREG(st.st_mode) && AcceptedName(name, shown))) continue;
    // A file whose path is too long for the engine's play command could
    // never play, and a folder that leaves no room below it for a file's
    // name holds none that could: neither is kept. This also ends the
    // descent into a link to its own folder.
    if (full.GetLength() + (isFolder ? kShortestFileEntry : 0) > kMaxPlayPath) continue;
    if (static_cast<int>(rows.size()) >= kMaxRows) {
      cut = true;
      break;
    }
    Row row;
    row.path = full;
    row.isFolder = isFolder;
    // Keys formatted on most systems hold their names in UTF-8; the display
    // shows Latin-1. The path keeps the name's own bytes.
    row.shown =
        Utf8OrLatin1ToLatin1(isFolder ? std::string(name) : std::string(shown.GetString())).c_str();
    rows.push_back(row);
  }
  closedir(dir);
}
