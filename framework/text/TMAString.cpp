#include "framework/text/TMAString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kEmpty[] = "";

int TextLength(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

enum class ConversionKind { Integer, Text };

// The widest field width or precision a format may ask for: more than any
// line of the appliance holds, far less than what would take the program's
// memory and time ("%2147483646d").
constexpr int kMaxFieldSize = 255;

// Skips the digits at p; false when their value is above kMaxFieldSize.
bool SkipFieldSize(const char*& p) {
  int value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kMaxFieldSize) return false;
  }
  return true;
}

// True when format holds no conversion but %% and at most one conversion of
// the wanted kind, in a form whose argument type is exactly int (or char*),
// with a width and a precision of at most kMaxFieldSize.
bool FormatIsSafe(const char* format, ConversionKind kind) {
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    if (!SkipFieldSize(p)) return false;
    if (*p == '.') {
      ++p;
      if (!SkipFieldSize(p)) return false;
    }
    if (*p == '\0') return false;
    const bool wanted =
        kind == ConversionKind::Integer ? std::strchr("diouxXc", *p) != nullptr : *p == 's';
    if (!wanted || ++conversions > 1) return false;
  }
  return true;
}

}  // namespace

TMAString::TMAString() : length(0), buffer(nullptr) { Assign(kEmpty, 0, nullptr, 0); }

TMAString::TMAString(const char* text) : length(0), buffer(nullptr) {
  Assign(text ? text : kEmpty, TextLength(text), nullptr, 0);
}

TMAString::TMAString(const TMAString& other) : length(0), buffer(nullptr) { *this = other; }

TMAString::~TMAString() { delete[] buffer; }

TMAString& TMAString::operator=(const TMAString& other) {
  if (this != &other) Assign(other.buffer, TextLength(other.buffer), nullptr, 0);
  return *this;
}

TMAString& TMAString::operator=(const char* text) {
  // Assign copies before it frees, so a text pointing into this string is safe.
  Assign(text ? text : kEmpty, TextLength(text), nullptr, 0);
  return *this;
}

TMAString& TMAString::operator+=(const TMAString& other) {
  Assign(buffer, length, other.buffer, TextLength(other.buffer));
  return *this;
}

TMAString& TMAString::operator+=(const char* text) {
  Assign(buffer, length, text, TextLength(text));
  return *this;
}

TMAString TMAString::operator+(const TMAString& right) const {
  TMAString result(*this);
  result += right;
  return result;
}

TMAString TMAString::operator+(const char* right) const {
  TMAString result(*this);
  result += right;
  return result;
}

bool TMAString::operator==(const TMAString& other) const {
  return std::strcmp(buffer, other.buffer) == 0;
}

int TMAString::ToInt() const { return std::atoi(buffer); }

void TMAString::SetInt(int value) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", value);
  Assign(text, n, nullptr, 0);
}

void TMAString::SetUnsigned(unsigned value) {
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%u", value);
  Assign(text, n, nullptr, 0);
}

void TMAString::SetData(const void* data, int len) {
  Assign(static_cast<const char*>(data), len, nullptr, 0);
}

void TMAString::AppendData(const void* data, int len) {
  Assign(buffer, length, static_cast<const char*>(data), len);
}

void TMAString::Format(const TMAString& format, int value) {
  const char* f = format.GetString();
  if (!FormatIsSafe(f, ConversionKind::Integer)) {
    *this = format;
    return;
  }
  const int n = std::snprintf(nullptr, 0, f, value);
  if (n < 0) {
    *this = format;
    return;
  }
  char* text = new char[n + 1];
  std::snprintf(text, n + 1, f, value);
  Assign(text, n, nullptr, 0);
  delete[] text;
}

void TMAString::Format(const TMAString& format, const TMAString& text) {
  const char* f = format.GetString();
  if (!FormatIsSafe(f, ConversionKind::Text)) {
    *this = format;
    return;
  }
  const int n = std::snprintf(nullptr, 0, f, text.GetString());
  if (n < 0) {
    *this = format;
    return;
  }
  char* result = new char[n + 1];
  std::snprintf(result, n + 1, f, text.GetString());
  Assign(result, n, nullptr, 0);
  delete[] result;
}

void TMAString::Assign(const char* first, int firstLen, const char* second, int secondLen) {
  if (firstLen < 0 || !first) firstLen = 0;
  if (secondLen < 0 || !second) secondLen = 0;
  char* fresh = new char[static_cast<size_t>(firstLen) + static_cast<size_t>(secondLen) + 1];
  if (firstLen > 0) std::memcpy(fresh, first, static_cast<size_t>(firstLen));
  if (secondLen > 0) std::memcpy(fresh + firstLen, second, static_cast<size_t>(secondLen));
  fresh[firstLen + secondLen] = '\0';
  delete[] buffer;
  buffer = fresh;
  length = firstLen + secondLen;
}
