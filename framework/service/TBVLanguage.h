#pragma once

#include "framework/text/TMAIniFile.h"
#include "framework/text/TMAString.h"

// TBVLanguage: the translation table. Screens and status messages name a
// language key ("AUDIO_CONNECTING") and Translate gives its text in the
// current language. The table is an ini file: section "Languages" holds Count
// and the keys "0" .. Count-1 naming one section per language; each language
// section maps keys to texts. A missing text is the empty text: there is no
// fall-back to another language or to the key.
//
// The iteration (First/Next/Last/Select) walks the offered languages without
// changing `current`; the owner assigns `current` itself when the user
// confirms a choice.
//
// Threading: one thread; each program holds one table for its lifetime.
class TBVLanguage {
 public:
  explicit TBVLanguage(const TMAString& path);
  virtual ~TBVLanguage();

  TBVLanguage(const TBVLanguage&) = delete;
  TBVLanguage& operator=(const TBVLanguage&) = delete;

  // The text of key in the section named `current`, in the display's
  // Latin-1 with no control byte (ShownText); empty when the section or the
  // key is missing.
  TMAString Translate(const TMAString& key) const;

  // Language 0; false when there are none.
  bool First(TMAString& name, int& index);
  // The language after the one last given; false (nothing moves) past the last.
  bool Next(TMAString& name, int& index);
  // Language Count-1; false when there are none.
  bool Last(TMAString& name, int& index);
  // The name of the language at index (0 .. Count-1); false otherwise.
  bool Select(TMAString& name, int index);

  // The table itself: never written, so never saved.
  TMAIniFile* ini;
  // Section name of the current language; owners assign it directly.
  TMAString current;
  int index;  // position of the iteration
  int count;  // number of languages, from "Count" (0 when missing)

 private:
  TMAString NameAt(int i) const;
};
