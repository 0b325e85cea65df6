/*
 * Keeps the catalogue of time zones read from a directory's list file, and switches the device's
 * zone by relinking /etc/localtime. Open only checks the directory. LoadList fills the entries the
 * first time First, Next or Select needs them, and marks the entry whose file the link already
 * names. First and Next walk the entries through the shared cursor, and Apply acts on the entry at
 * that cursor, so Select and LoadSelection set the cursor before calling it. Once LoadSelection
 * has set selectionPath, Apply also records the chosen file name there.
 */
#include "kernel/settings/TMATimeZoneList.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformTimeZone.h"

namespace {

constexpr const char* kLocaltime = "/etc/localtime";
constexpr const char* kDefaultDirectory = "/usr/share/tz/";

// The target of a symbolic link, however long; empty when path is no link.
std::string ReadLink(const std::string& path) {
  // readlink does not end the text and silently cuts it at the buffer size, so a result that fills
  // the buffer may be cut; the buffer doubles and the call repeats. A 300-byte target is read as
  // 256 bytes first, then whole with 512.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/usr/share/tz/Paris" gives "Paris"; a path with no slash comes back whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

TMATimeZoneList::TMATimeZoneList() { Open(TMAString(kDefaultDirectory)); }

TMATimeZoneList::TMATimeZoneList(const TMAString& dir) { Open(dir); }

void TMATimeZoneList::Open(const TMAString& dir) {
  // The length is checked before the slash is added, so the kept directory has at most 127
  // characters.
  if (dir.GetLength() > kMaxDirectoryLength) throw TMATimeZoneError{1};
  directory = dir;
  if (directory.GetLength() == 0 || directory.GetString()[directory.GetLength() - 1] != '/')
    directory += "/";
  // The directory is opened only to prove that it exists; nothing is read from it here.
  DIR* folder = opendir(PlatformPath(directory.GetString()).c_str());
  if (folder == nullptr) throw TMATimeZoneError{2};
  closedir(folder);
  localtimePath = kLocaltime;
}

TMATimeZoneList::~TMATimeZoneList() {
  // Each entry is deleted from the front before its slot is removed, until the list is empty.
  while (entries.count > 0) {
    delete At(0);
    entries.RemoveAt(0);
  }
}

std::string TMATimeZoneList::LinkedFile() const {
  return LastComponent(ReadLink(PlatformPath(localtimePath.GetString())));
}

int TMATimeZoneList::LoadList() {
  // The link is read before the list, so that each entry can be marked as the current zone while
  // it is added.
  const std::string current = LinkedFile();
  std::ifstream list(PlatformPath(std::string(directory.GetString()) + kListName),
                     std::ios::binary);
  if (!list) throw TMATimeZoneError{1};
  std::string line;
  while (std::getline(list, line)) {
    // A list saved with CRLF line ends leaves no carriage return in the file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t at = line.find('@');
    // A line with no '@', or with an empty name before it, is skipped. "Paris@Europe_Paris" gives
    // the name "Paris" and the file "Europe_Paris".
    if (at == std::string::npos || at == 0) continue;
    const std::string file = line.substr(at + 1);
    // A name the zone fields cannot hold is no entry.
    if (file.size() > size_t(kMaxFileLength)) continue;
    auto* zone = new TMATimeZone(TMAString(line.substr(0, at).c_str()));
    zone->file = file.c_str();
    // index counts only the kept entries, so skipped lines leave no gaps.
    zone->index = count;
    zone->selected = !current.empty() && file == current ? 1 : 0;
    entries.Add(zone);
    count++;
  }
  return 0;
}

TMATimeZone* TMATimeZoneList::First(int n) {
  if (entries.count == 0) LoadList();
  // cursor is set one before n, so Next lands on entry n. First(0) with three entries sets -1 and
  // returns entry 0; First(5) sets 4, and Next returns null.
  cursor = n - 1;
  return Next();
}

TMATimeZone* TMATimeZoneList::Next() {
  // Called before any load, Next loads the list and starts at entry 0.
  if (entries.count == 0) {
    LoadList();
    cursor = 0;
    return At(0);
  }
  // At the last entry the walk ends with null, and the cursor stays on that entry.
  if (cursor >= entries.count - 1) return nullptr;
  cursor++;
  return At(cursor);
}

void TMATimeZoneList::LoadSelection(const TMAString& path) {
  selectionPath = path;
  // An existing link is kept as it is; the selection file is read only when there is no link.
  if (!ReadLink(PlatformPath(localtimePath.GetString())).empty()) return;
  std::ifstream in(PlatformPath(path.GetString()), std::ios::binary);
  if (!in) throw TMATimeZoneError{1};
  std::string name;
  std::getline(in, name);
  // A line end after the name is part of it, as the file is meant to hold
  // the name alone: such a name matches no entry.
  if (!in.eof()) name += '\n';
  // The walk leaves the cursor on the match, so Apply relinks to that entry. It also rewrites the
  // selection file, because selectionPath is already set.
  for (TMATimeZone* zone = First(0); zone != nullptr; zone = Next()) {
    if (name == zone->file.GetString()) {
      Apply();
      // A cursor of -1 makes the next call to Next start again at entry 0.
      cursor = -1;
      return;
    }
  }
  throw TMATimeZoneError{3};
}

void TMATimeZoneList::Select(int index) {
  if (entries.count == 0) LoadList();
  // An index that At does not find raises code 3 before the cursor moves.
  if (index < 0 || At(index) == nullptr) throw TMATimeZoneError{3};
  cursor = index;
  Apply();
}

void TMATimeZoneList::Apply() {
  if (entries.count == 0) throw TMATimeZoneError{4};
  // A cursor of -1, as LoadSelection leaves it, applies entry 0.
  TMATimeZone* zone = At(cursor < 0 ? 0 : cursor);
  if (zone == nullptr) throw TMATimeZoneError{4};
  const std::string link = PlatformPath(localtimePath.GetString());
  const std::string target =
      PlatformPath(std::string(directory.GetString()) + zone->file.GetString());

  // A regular file in the link's place is not the catalogue's to replace.
  struct stat info {};
  // A missing link passes this test and is simply created by the rename below.
  if (lstat(link.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) throw TMATimeZoneError{5};
  // The new link beside the old one, then renamed over it: a failure at
  // any point leaves the old zone in force.
  const std::string fresh = link + ".new";
  (void)unlink(fresh.c_str());
  if (symlink(target.c_str(), fresh.c_str()) != 0) throw TMATimeZoneError{5};
  if (rename(fresh.c_str(), link.c_str()) != 0) {
    (void)unlink(fresh.c_str());
    throw TMATimeZoneError{5};
  }
  // PlatformTimeZone::Apply runs, and the selected flags move, only after the rename has
  // succeeded.
  PlatformTimeZone::Apply();

  for (int i = 0; i < entries.count; i++) At(i)->selected = 0;
  zone->selected = 1;

  // Nothing is recorded until LoadSelection has set selectionPath. A failed save raises code 1
  // after the link has already changed.
  if (selectionPath.GetLength() > 0 && zone->file.GetLength() > 0) {
    if (!AtomicFile::Save(PlatformPath(selectionPath.GetString()), zone->file.GetString(), false))
      throw TMATimeZoneError{1};
  }
}

void TMATimeZoneList::ScanZoneFiles() {
  const std::string dir = PlatformPath(directory.GetString());
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FILE* file = std::fopen((dir + entry->d_name).c_str(), "rb");
    if (file == nullptr) {
      closedir(folder);
      throw TMATimeZoneError{1};
    }
    // Every read is bounded by what the file holds: a count larger than
    // the rest of the file prints nothing of it.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // The 44 bytes hold the "TZif" magic and the header's count fields; the count read below sits
    // at byte 36.
    unsigned char header[44];
    if (size >= long(sizeof header) &&
        std::fread(header, 1, sizeof header, file) == sizeof header &&
        std::memcmp(header, "TZif", 4) == 0) {
      const uint32_t types = BigEndian32(header + 20 + 16);
      std::printf("val=%x\n", types);
      const long rest = size - long(sizeof header);
      // The product is taken in 64 bits so that it cannot wrap. A count of 0x40000001 would wrap
      // to 4 in 32 bits; here it needs more bytes than the file holds, and nothing is printed.
      if (uint64_t(types) * 4 <= uint64_t(rest)) {
        for (uint32_t i = 0; i < types; i++) {
          uint32_t word = 0;
          // Each word is printed as read, in the host's byte order.
          if (std::fread(&word, 1, 4, file) != 4) break;
          std::printf("%.8x ", word);
        }
      }
    }
    std::fclose(file);
  }
  closedir(folder);
}
