// Fuzzes the translation table with arbitrary language-file content: the
// iteration over the offered languages (First/Next/Last/Select, bounded
// whatever Count says), Translate of every key of every section, and
// TMAString::Format with each translated text as its format, the way screens
// use them. A translated format is data: Format must never crash, overrun or
// hand the C library a conversion its argument cannot satisfy (the sanitizers
// and the checks below catch that).
//
// The platform layer maps absolute paths under BRISVAL_ROOT, which is set
// to a private folder made at start (see LLVMFuzzerInitialize); every input is written there as one
// file.
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/service/TBVLanguage.h"
#include "framework/text/TMAIniFile.h"
#include "framework/text/TMAString.h"
#include "tests/fuzz/FuzzRoot.h"

namespace {

std::string g_root;
const char* const kPath = "/language.ini";  // under BRISVAL_ROOT
constexpr int kMaxSteps = 300;              // Count may say anything

void Check(bool condition) {
  if (!condition) std::abort();
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void CheckText(const TMAString& s) {
  Check(s.GetString() != nullptr);
  Check(s.GetLength() >= 0);
  Check(std::strlen(s.GetString()) <= static_cast<size_t>(s.GetLength()));
}

// Every use a screen makes of a translated text.
void FormatWith(const TMAString& format, const TMAString& text) {
  static const int kValues[] = {0, 7, -1, 255, INT_MAX, INT_MIN};
  for (int v : kValues) {
    TMAString out;
    out.Format(format, v);
    CheckText(out);
  }
  TMAString out;
  out.Format(format, text);
  CheckText(out);
  out.Format(format, TMAString());
  CheckText(out);
}

// Translates every key of every section with that section as the current
// language, and formats each text with the next one as its argument.
void TranslateAll(TBVLanguage& language) {
  const TMAList& sections = language.ini->sections;
  for (int i = 0; i < sections.count && i < kMaxSteps; ++i) {
    const auto* s = static_cast<const TMAIniSection*>(sections.Get(i));
    language.current = s->name;
    TMAString previous("x");
    for (int j = 0; j < s->entries.count && j < kMaxSteps; ++j) {
      const auto* e = static_cast<const TMAIniEntry*>(s->entries.Get(j));
      const TMAString text = language.Translate(e->key);
      CheckText(text);
      FormatWith(text, previous);
      previous = text;
    }
  }
  language.current = "no\nsuch language";  // no section line makes this name
  Check(language.Translate("AUDIO_CONNECTING").GetLength() == 0);
}

void Iterate(TBVLanguage& language) {
  TMAString name;
  int at = -1;
  if (language.First(name, at)) {
    Check(language.count > 0 && at == 0);
    for (int steps = 0; steps < kMaxSteps; ++steps) {
      const int before = at;
      if (!language.Next(name, at)) {
        Check(at == language.count - 1);
        break;
      }
      Check(at == before + 1 && at < language.count);
      CheckText(name);
    }
  } else {
    Check(language.count == 0);
  }
  if (language.Last(name, at)) Check(at == language.count - 1);
  Check(!language.Select(name, -1));
  Check(!language.Select(name, language.count));
  Check(!language.Select(name, INT_MIN));
  for (int i = 0; i < language.count && i < kMaxSteps; ++i) {
    Check(language.Select(name, i) && language.index == i);
    language.current = name;
    CheckText(language.Translate("AUDIO_CONNECTING"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = MakeFuzzRoot("fuzz_language");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteFile(g_root + kPath, data, size)) std::abort();
  TBVLanguage language(kPath);
  Check(language.count >= 0);
  Iterate(language);
  TranslateAll(language);
  // The raw input as a format too: a text that no section line shapes.
  TMAString raw;
  raw.SetData(data, static_cast<int>(size));
  FormatWith(raw, raw);
  return 0;
}
