#pragma once

#include <cstdint>

// TMAString: the text type of every program. A length and an owned,
// NUL-terminated buffer of exactly length + 1 bytes, reallocated at every
// change (no spare capacity, no sharing).
//
// Threading: a plain value; an object is used by one thread at a time.
//
// Only SetData and AppendData copy bytes by count and may leave NUL bytes
// before the end; every other operation reads its operands as C texts, so
// assigning or concatenating such a string keeps only the part before its
// first NUL.
class TMAString {
 public:
  TMAString();
  TMAString(const char* text);  // NOLINT: implicit on purpose, texts convert freely
  TMAString(const TMAString& other);
  ~TMAString();

  // Assigning a string to itself leaves it unchanged.
  TMAString& operator=(const TMAString& other);
  TMAString& operator=(const char* text);

  TMAString& operator+=(const TMAString& other);
  TMAString& operator+=(const char* text);
  TMAString operator+(const TMAString& right) const;
  TMAString operator+(const char* right) const;

  // Byte-for-byte, case-sensitive, up to each text's NUL.
  bool operator==(const TMAString& other) const;

  // The buffer itself: never null, valid until the string next changes.
  const char* GetString() const { return buffer; }
  int GetLength() const { return length; }

  // The decimal number at the start of the text as atoi reads it
  // (leading blanks and a sign allowed, 0 when there is none).
  int ToInt() const;
  void SetInt(int value);
  void SetUnsigned(unsigned value);

  // Exactly len bytes (NUL bytes included) followed by a NUL. A negative
  // len counts as 0.
  void SetData(const void* data, int len);
  void AppendData(const void* data, int len);

  // printf-style formatting with one argument. The format is usually a
  // translated text, i.e. data: it is only handed to the C library when
  // its conversions are exactly what the argument can satisfy (one
  // %d/%i/%u/%o/%x/%X/%c for the integer form, one %s for the text form,
  // any number of %%, flags, a width and a precision of at most 255 but no
  // '*', '$' or length modifier). Any other format becomes the string as
  // plain text, unchanged. The result is always complete whatever its length.
  void Format(const TMAString& format, int value);
  void Format(const TMAString& format, const TMAString& text);

 private:
  // Replaces the buffer with a new one of len + 1 bytes holding the
  // first part, then the second, then a NUL.
  void Assign(const char* first, int firstLen, const char* second, int secondLen);

  int32_t length;
  char* buffer;
};
