// Fuzzes the ini file reader with arbitrary file content: the file is loaded,
// every section and entry is walked, the typed reads run on names taken
// from the file, a few writes follow and the object's destruction saves the
// file, which is then loaded again. A value appended under a key of our own
// must read back byte for byte from the saved file.
//
// The platform layer maps absolute paths under BRISVAL_ROOT, a private folder
// made at start (MakeFuzzRoot); every input is written there as one file,
// and the saved file replaces it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/text/TMAIniFile.h"
#include "framework/text/TMAString.h"
#include "tests/fuzz/FuzzRoot.h"

namespace {

std::string g_root;

void Check(bool condition) {
  if (!condition) std::abort();
}

const char* const kPath = "/fuzz.ini";  // under BRISVAL_ROOT

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

const TMAIniSection* SectionAt(const TMAIniFile& ini, int i) {
  return static_cast<const TMAIniSection*>(ini.sections.Get(i));
}
const TMAIniEntry* EntryAt(const TMAIniSection* s, int i) {
  return static_cast<const TMAIniEntry*>(s->entries.Get(i));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = MakeFuzzRoot("fuzz_ini_file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The value we append: the input's last line, or nothing.
  const uint8_t* nl = static_cast<const uint8_t*>(memrchr(data, '\n', size));
  std::string value =
      nl ? std::string(reinterpret_cast<const char*>(nl + 1), data + size - nl - 1) : std::string();
  value = value.substr(0, std::strlen(value.c_str()));  // TMAString text ends at NUL
  if (!WriteFile(g_root + kPath, data, size)) std::abort();

  std::string firstSection, firstKey;
  {
    TMAIniFile ini(kPath, false);
    Check(ini.loaded);
    for (int i = 0; i < ini.sections.count; ++i) {
      const TMAIniSection* s = SectionAt(ini, i);
      Check(s != nullptr);
      for (int j = 0; j < s->entries.count; ++j) {
        const TMAIniEntry* e = EntryAt(s, j);
        Check(e != nullptr);
        (void)ini.ReadString(s->name, e->key);
        (void)ini.ReadInt(s->name, e->key);
        if (firstKey.empty()) {
          firstSection = s->name.GetString();
          firstKey = e->key.GetString();
        }
      }
    }
    (void)ini.ReadString("", "");
    (void)ini.ReadInt("missing section", "missing key");
    if (!firstKey.empty()) {
      ini.WriteString(firstSection.c_str(), firstKey.c_str(), value.c_str());
      ini.WriteInt(firstSection.c_str(), firstKey.c_str(), static_cast<int>(size));
    }
    ini.AddString("Fuzz", "Value", value.c_str());
    ini.AddInt("Fuzz", "Number", -static_cast<int>(size));
    Check(ini.modified);
  }  // saved here

  {
    TMAIniFile again(kPath, true);
    Check(again.loaded);
    Check(std::string(again.ReadString("Fuzz", "Value").GetString()) == value);
    Check(again.ReadInt("Fuzz", "Number") == -static_cast<int>(size));
  }
  return 0;
}
