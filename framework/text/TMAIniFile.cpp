#include "framework/text/TMAIniFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/ConfinedFile.h"
#include "platform/PlatformPath.h"

namespace {

// A line longer than this is kept up to here and the rest of it dropped; it
// never becomes a line of its own.
constexpr size_t kMaxLine = 65536;

// The line of text that begins at at, without its LF (at most kMaxLine
// characters of it); at moves past it. False at the end of text.
bool ReadLine(const std::string& text, size_t& at, std::string& line) {
  if (at >= text.size()) return false;
  size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  line.assign(text, at, std::min(end - at, kMaxLine));
  at = end + 1;
  return true;
}

// CR and LF would split a section or key name into lines of their own.
TMAString OneLine(const TMAString& text) {
  const char* s = text.GetString();
  if (!std::strpbrk(s, "\r\n")) return text;
  std::string copy(s);
  for (char& c : copy)
    if (c == '\r' || c == '\n') c = ' ';
  return TMAString(copy.c_str());
}

// The escaped entry: "key*=" and the value with every byte that is not a
// visible ASCII character, and '%' and '"', written as %XX. Old files never
// hold a key ending in '*' (no program writes one), so the form means
// nothing else there; a program that does not know it sees an unknown key.
constexpr char kEscapedKeyEnd = '*';

bool NeedsPercent(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '%' || c == '"'; }

std::string PercentEncoded(const char* v) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = v; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (NeedsPercent(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// False (out unspecified) when text is not a well-formed escaped value; a
// NUL byte cannot be held by a value and is not one either.
bool PercentDecoded(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    const long byte = std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16);
    if (byte == 0) return false;
    out += static_cast<char>(byte);
    i += 2;
  }
  return true;
}

// One saved entry line, in the form that reads back as exactly this key
// and value: plain; in double quotes when the value holds a blank or '='
// or would lose its own quotes; escaped when it holds a line break (or the
// key ends as an escaped key does).
std::string EntryLine(const char* key, const char* v) {
  const size_t keyLength = std::strlen(key), length = std::strlen(v);
  if (std::strpbrk(v, "\r\n") || (keyLength > 0 && key[keyLength - 1] == kEscapedKeyEnd))
    return std::string(key) + kEscapedKeyEnd + "=" + PercentEncoded(v) + "\n";
  if (std::strpbrk(v, " =") || (length >= 2 && v[0] == '"' && v[length - 1] == '"'))
    return std::string(key) + "=\"" + v + "\"\n";
  return std::string(key) + "=" + v + "\n";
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

TMAIniFile::TMAIniFile(const TMAString& path, const std::string& content)
    : path(path), readOnly(1), modified(0), loaded(0) {
  Parse(content);
}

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
  // A file that cannot be read (or a key's that is refused) reads as an
  // empty one: ReadWhole leaves nothing then.
  const std::string name = path.GetString();
  std::string text;
  (void)ConfinedFile::ReadWhole(name, ConfinedFile::OnUsbKey(name) ? kMaxKeyFileSize : SIZE_MAX,
                                text);
  Parse(text);
}

void TMAIniFile::Parse(const std::string& text) {
  TMAIniSection* current = nullptr;
  std::string line;
  for (size_t at = 0; ReadLine(text, at, line);) {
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
    std::string key = line.substr(0, eq), value = line.substr(eq + 1), decoded;
    if (eq > 0 && key.back() == kEscapedKeyEnd && PercentDecoded(value, decoded)) {
      key.pop_back();
      value = decoded;
    } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    TMAIniEntry* entry = new TMAIniEntry;
    entry->key = key.c_str();
    entry->value = value.c_str();
    current->entries.Add(entry);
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
      text += EntryLine(e->key.GetString(), e->value.GetString());
    }
  }

  if (!AtomicFile::Save(PlatformPath(path.GetString()), text, secret_)) return false;
  loaded = 0;
  return true;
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
      e->value = value;
      return;
    }
  }
  TMAIniEntry* e = new TMAIniEntry;
  e->key = k;
  e->value = value;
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
  e->value = value;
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
