/*
 * Turns the text of a saved value into the int a program uses. Parse accepts only blanks, one sign
 * and digits; Used falls back to byDefault when Parse refuses, and otherwise bounds the number
 * through Bounded; Read first fetches the text from the ini file.
 */
#include "framework/text/TMASavedNumber.h"

#include <climits>
#include <cstring>

#include "framework/text/TMAIniFile.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

// A number of 20 digits is simply very large.
bool TMASavedNumber::Parse(const char* text, long long& value) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // A sign with no digit after it, or an empty text, is no number.
  if (*p < '0' || *p > '9') return false;
  long long magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    // Past the range the magnitude stays at LLONG_MAX while the remaining digits are still
    // consumed, so trailing junk is checked and "-99999999999999999999" gives -LLONG_MAX.
    if (magnitude > (LLONG_MAX - digit) / 10)
      magnitude = LLONG_MAX;
    else
      magnitude = magnitude * 10 + digit;
  }
  while (IsBlank(*p)) ++p;
  if (*p != '\0') return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

int TMASavedNumber::Used(const char* text) const {
  long long value = 0;
  if (!Parse(text, value)) return byDefault;
  return Bounded(value);
}

int TMASavedNumber::Read(const TMAIniFile& file, const char* inSection) const {
  return Used(file.ReadString(inSection != nullptr ? inSection : section, key).GetString());
}
