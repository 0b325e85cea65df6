#include "framework/text/TMAIniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/PlatformPath.h"

namespace {

// A line longer than this is kept up to here and the rest of it dropped; it
// never becomes a line of its own.
constexpr size_t kMaxLine = 65536;

// Reads one line without its LF; false at end of file with nothing read.
bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
  }
  return any;
}

// CR and LF would split a name or value into lines of their own.
TMAString OneLine(const TMAString& text) {
  const char* s = text.GetString();
  if (!std::strpbrk(s, "\r\n")) return text;
  std::string copy(s);
  for (char& c : copy)
    if (c == '\r' || c == '\n') c = ' ';
  return TMAString(copy.c_str());
}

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

std::string DirectoryOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

// A save's temporary name: the file's name, a dot and the six letters or
// digits that mkostemp puts in place of "XXXXXX".
constexpr size_t kTemporarySuffix = 6;

bool IsTemporaryOf(const std::string& name, const std::string& base) {
  if (name.size() != base.size() + 1 + kTemporarySuffix) return false;
  if (name.compare(0, base.size(), base) != 0 || name[base.size()] != '.') return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

TMAIniSection::~TMAIniSection() {
  while (entries.count > 0) {
    delete static_cast<TMAIniEntry*>(entries.Get(0));
    entries.RemoveAt(0);
  }
}

TMAIniFile::TMAIniFile(const TMAString& path, bool readOnly)
    : path(path), readOnly(readOnly ? 1 : 0), modified(0), loaded(0) {
  Load();
}

TMAIniFile::TMAIniFile(const char* path, bool readOnly) : TMAIniFile(TMAString(path), readOnly) {}

TMAIniFile::~TMAIniFile() {
  if (!readOnly && modified)
    (void)Save();  // a failed save is not reported; the old file stays whole
  loaded = 0;
  while (sections.count > 0) {
    delete static_cast<TMAIniSection*>(sections.Get(0));
    sections.RemoveAt(0);
  }
}

void TMAIniFile::Load() {
  FILE* f = std::fopen(PlatformPath(path.GetString()).c_str(), "r");
  if (f) {
    TMAIniSection* current = nullptr;
    std::string line;
    while (ReadLine(f, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line[0] == '[') {
        // The name lies between the first and the last character,
        // whatever that last character is.
        current = new TMAIniSection;
        current->name = line.size() >= 2 ? line.substr(1, line.size() - 2).c_str() : "";
        sections.Add(current);
        continue;
      }
      size_t eq = line.find('=');
      if (!current || eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      TMAIniEntry* entry = new TMAIniEntry;
      entry->key = line.substr(0, eq).c_str();
      entry->value = value.c_str();
      current->entries.Add(entry);
    }
    std::fclose(f);
  }
  loaded = 1;
}

bool TMAIniFile::Save() {
  std::string text;
  for (int i = 0; i < sections.count; ++i) {
    const TMAIniSection* s = static_cast<const TMAIniSection*>(sections.Get(i));
    text += "[";
    text += s->name.GetString();
    text += "]\n";
    for (int j = 0; j < s->entries.count; ++j) {
      const TMAIniEntry* e = static_cast<const TMAIniEntry*>(s->entries.Get(j));
      const char* v = e->value.GetString();
      text += e->key.GetString();
      if (std::strpbrk(v, " =")) {
        text += "=\"";
        text += v;
        text += "\"\n";
      } else {
        text += "=";
        text += v;
        text += "\n";
      }
    }
  }

  const std::string target = PlatformPath(path.GetString());
  mode_t mode = 0644;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (secret_) mode = 0600;

  std::string temp = target + ".XXXXXX";
  int fd = ::mkostemp(&temp[0], O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself must reach the storage too, or a power loss could
  // bring the old directory entry back.
  int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  loaded = 0;
  return true;
}

int TMAIniFile::RemoveStaleTemporaries(const char* path) {
  if (!path || !*path) return 0;
  const std::string target = PlatformPath(path);
  const std::string directory = DirectoryOf(target);
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, base)) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

TMAIniSection* TMAIniFile::FindSection(const TMAString& name) const {
  for (int i = 0; i < sections.count; ++i) {
    TMAIniSection* s = static_cast<TMAIniSection*>(sections.Get(i));
    if (s->name == name) return s;
  }
  return nullptr;
}

TMAIniSection* TMAIniFile::FindOrAddSection(const TMAString& name) {
  TMAIniSection* s = FindSection(name);
  if (!s) {
    s = new TMAIniSection;
    s->name = name;
    sections.Add(s);
  }
  return s;
}

TMAString TMAIniFile::ReadString(const TMAString& section, const TMAString& key) const {
  const TMAIniSection* s = FindSection(section);
  if (!s) return TMAString();
  const TMAIniEntry* found = nullptr;
  for (int j = 0; j < s->entries.count; ++j) {
    const TMAIniEntry* e = static_cast<const TMAIniEntry*>(s->entries.Get(j));
    if (e->key == key) found = e;
  }
  return found ? found->value : TMAString();
}

TMAString TMAIniFile::ReadString(const char* section, const char* key) const {
  return ReadString(TMAString(section), TMAString(key));
}

int TMAIniFile::ReadInt(const TMAString& section, const TMAString& key) const {
  return ReadString(section, key).ToInt();
}

int TMAIniFile::ReadInt(const char* section, const char* key) const {
  return ReadString(section, key).ToInt();
}

void TMAIniFile::WriteString(const TMAString& section, const TMAString& key,
                             const TMAString& value) {
  modified = 1;
  TMAIniSection* s = FindOrAddSection(OneLine(section));
  const TMAString k = OneLine(key);
  for (int j = 0; j < s->entries.count; ++j) {
    TMAIniEntry* e = static_cast<TMAIniEntry*>(s->entries.Get(j));
    if (e->key == k) {
      e->value = OneLine(value);
      return;
    }
  }
  TMAIniEntry* e = new TMAIniEntry;
  e->key = k;
  e->value = OneLine(value);
  s->entries.Add(e);
}

void TMAIniFile::WriteString(const char* section, const char* key, const char* value) {
  WriteString(TMAString(section), TMAString(key), TMAString(value));
}

void TMAIniFile::WriteInt(const TMAString& section, const TMAString& key, int value) {
  TMAString text;
  text.SetInt(value);
  WriteString(section, key, text);
}

void TMAIniFile::WriteInt(const char* section, const char* key, int value) {
  WriteInt(TMAString(section), TMAString(key), value);
}

void TMAIniFile::AddString(const TMAString& section, const TMAString& key, const TMAString& value) {
  modified = 1;
  TMAIniSection* s = FindOrAddSection(OneLine(section));
  TMAIniEntry* e = new TMAIniEntry;
  e->key = OneLine(key);
  e->value = OneLine(value);
  s->entries.Add(e);
}

void TMAIniFile::AddString(const char* section, const char* key, const char* value) {
  AddString(TMAString(section), TMAString(key), TMAString(value));
}

void TMAIniFile::AddInt(const TMAString& section, const TMAString& key, int value) {
  TMAString text;
  text.SetInt(value);
  AddString(section, key, text);
}

void TMAIniFile::AddInt(const char* section, const char* key, int value) {
  AddInt(TMAString(section), TMAString(key), value);
}
