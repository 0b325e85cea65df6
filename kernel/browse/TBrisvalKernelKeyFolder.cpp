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
#include "platform/ConfinedRoot.h"
#include "platform/PlatformPath.h"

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

namespace {

// How a read of a folder ended.
enum class ReadEnd {
  kUnreadable,  // the folder could not be opened on the key
  kWhole,       // every entry was read, every link resolved
  kCut,         // entries or links were left out
  kTaken,       // the taker asked for no more
};

// Reads folder (root or below it) entry by entry, in the system's order, and
// hands take(row) each row it makes; take returns false to end the read. At
// most maxEntries entries other than "." and ".." are read; with filesOnly,
// an entry whose name does not play is passed over without a look.
template <typename Take>
ReadEnd ReadRows(const ConfinedRoot& root, const TMAString& folder, int maxEntries, bool filesOnly,
                 Take take) {
  // Opened name by name from the key's folder as it was opened: a folder
  // swapped for a link after it was listed is not followed off the key, nor
  // is the key's own folder.
  const int folderFd = ConfinedFile::Open(root, folder.GetString(), O_RDONLY | O_DIRECTORY);
  DIR* dir = folderFd < 0 ? nullptr : fdopendir(folderFd);
  if (dir == nullptr) {
    if (folderFd >= 0) close(folderFd);
    return ReadEnd::kUnreadable;
  }
  const bool atTop = folder.GetLength() == 1;  // the key mounted at "/"
  ConfinedFile::Budget links;
  links.names = TBrisvalKernelKeyFolder::kLinkNamesPerRead;
  ReadEnd end = ReadEnd::kWhole;
  int entriesRead = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A folder of many files that do not play is cut as well: the work is
    // bounded by the entries read, not only by the rows kept.
    if (++entriesRead > maxEntries) {
      end = ReadEnd::kCut;
      break;
    }
    TMAString shown;
    if (filesOnly && !TBrisvalKernelKeyFolder::AcceptedName(name, shown)) continue;
    TMAString full = folder;
    if (!atTop) full += "/";
    full += name;
    struct stat st;
    if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A link is followed only when it stays on the key: one that points at
    // the device's own folders gets no row; nor does one met once the read
    // has walked what its links may.
    if (S_ISLNK(st.st_mode) && !ConfinedFile::Stat(root, full.GetString(), st, links)) {
      if (links.names <= 0) end = ReadEnd::kCut;
      continue;
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    if (filesOnly && isFolder) continue;
    if (!isFolder && !(S_ISREG(st.st_mode) && TBrisvalKernelKeyFolder::AcceptedName(name, shown)))
      continue;
    // A file whose path is too long for the engine's play command could
    // never play, and a folder that leaves no room below it for a file's
    // name holds none that could: neither is kept. This also ends the
    // descent into a link to its own folder.
    if (full.GetLength() + (isFolder ? kShortestFileEntry : 0) > kMaxPlayPath) continue;
    TBrisvalKernelKeyFolder::Row row;
    row.path = full;
    row.isFolder = isFolder;
    // Keys formatted on most systems hold their names in UTF-8; the display
    // shows Latin-1. The path keeps the name's own bytes.
    row.shown =
        Utf8OrLatin1ToLatin1(isFolder ? std::string(name) : std::string(shown.GetString())).c_str();
    if (!take(row)) {
      end = ReadEnd::kTaken;
      break;
    }
  }
  closedir(dir);
  return end;
}

}  // namespace

void TBrisvalKernelKeyFolder::List(const ConfinedRoot& root, const TMAString& folder) {
  rows.clear();
  bool full = false;
  const ReadEnd end = ReadRows(root, folder, kMaxEntriesRead, false, [&](const Row& row) {
    if (static_cast<int>(rows.size()) >= kMaxRows) {
      full = true;
      return false;
    }
    rows.push_back(row);
    return true;
  });
  cut = full || end == ReadEnd::kCut;
}

bool TBrisvalKernelKeyFolder::Neighbour(const ConfinedRoot& root, const TMAString& path,
                                        bool backward, Row& neighbour) {
  const std::string normal = PlatformNormalPath(path.GetString());
  struct stat st;
  ConfinedFile::Budget names;
  if (!ConfinedFile::Stat(root, normal, st, names) || !S_ISREG(st.st_mode)) return false;
  const size_t slash = normal.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : normal.substr(0, slash);
  // The first file and the last one read: forward stops at the file after
  // path, backward at path when a file came before it; else the read wraps.
  Row first, last;
  int files = 0;
  bool found = false, met = false;
  (void)ReadRows(root, TMAString(folder.c_str()), kMaxNeighbourEntries, true, [&](const Row& row) {
                   if (found && !backward) {
                     neighbour = row;
                     met = true;
                     return false;
                   }
                   if (normal == row.path.GetString()) {
                     found = true;
                     if (backward && files > 0) {
                       neighbour = last;
                       met = true;
                       return false;
                     }
                   }
                   if (files++ == 0) first = row;
                   last = row;
                   return true;
                 });
  if (!found) return false;
  if (!met) neighbour = backward ? last : first;
  return true;
}
