#include "framework/service/TBVLanguage.h"

#include "framework/text/SavedNumbers.h"
#include "framework/text/CharsetConversion.h"

TBVLanguage::TBVLanguage(const TMAString& path) : ini(nullptr), index(0), count(0) {
  // Opened read-only: the table is the device's data and is never saved.
  ini = new TMAIniFile(path, true);
  count = SavedNumbers::kLanguageCount.Read(*ini);
  int first = 0;
  First(current, first);
}

TBVLanguage::~TBVLanguage() { delete ini; }

TMAString TBVLanguage::NameAt(int i) const {
  TMAString key;
  key.SetInt(i);
  return ini->ReadString(TMAString("Languages"), key);
}

TMAString TBVLanguage::Translate(const TMAString& key) const {
  // A table may come from outside (the factory test's texts on a USB key):
  // every text it gives is shown and logged through the one door.
  return ShownText(ini->ReadString(current, key));
}

bool TBVLanguage::First(TMAString& name, int& outIndex) {
  if (!Select(name, 0)) return false;
  outIndex = 0;
  return true;
}

bool TBVLanguage::Next(TMAString& name, int& outIndex) {
  if (count <= 0 || index >= count - 1) return false;
  int next = index + 1;
  Select(name, next);
  outIndex = next;
  return true;
}

bool TBVLanguage::Last(TMAString& name, int& outIndex) {
  if (!Select(name, count - 1)) return false;
  outIndex = count - 1;
  return true;
}

bool TBVLanguage::Select(TMAString& name, int i) {
  if (count <= 0 || i < 0 || i >= count) return false;
  index = i;
  name = NameAt(i);
  return true;
}
