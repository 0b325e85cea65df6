#pragma once
// Image digests and firmware versions.
//
// An image from the update server comes with a digest file of 64
// hexadecimal characters: the plain MD5 of the image, then its keyed
// digest. An image on a USB key comes with a file whose first 32 characters
// are the keyed digest. The keyed digest is MD5 over the image, key A and
// its NUL, key B and its NUL, then "0" and its NUL. The two keys are
// settings (the image producer uses the same values), never constants of
// the program.
//
// Threading: pure functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct DigestKeys {
  std::string keyA;  // 32 lower-case hexadecimal characters
  std::string keyB;
  bool Complete() const { return keyA.size() == 32 && keyB.size() == 32; }
};

// 0 when the MD5 of data equals the 16 bytes written as the first 32
// hexadecimal characters of hex, 1 when it differs (also when hex holds
// fewer than 32 characters or a character that is not hexadecimal), -1 when
// length or hexLength is 0.
int CheckPlainMD5(const void* data, size_t length, const char* hex, size_t hexLength);
// The same for the keyed digest; keys without their two 32-character values
// never match.
int CheckKeyedMD5(const void* data, size_t length, const char* hex, size_t hexLength,
                  const DigestKeys& keys);

// The digests as 32 lower-case hexadecimal characters (for tools and tests;
// empty when OpenSSL fails).
std::string PlainMD5Hex(const void* data, size_t length);
std::string KeyedMD5Hex(const void* data, size_t length, const DigestKeys& keys);

// A firmware version a.b.c, compared number by number.
struct FirmwareVersion {
  unsigned a = 0, b = 0, c = 0;
  bool operator<(const FirmwareVersion& o) const;
  bool operator==(const FirmwareVersion& o) const { return a == o.a && b == o.b && c == o.c; }
};
// Reads "a.b.c" at the start of text (digits only, each at most 9 digits);
// false when the three numbers are not there. rest, when given, gets the
// text after the third number.
bool ParseFirmwareVersion(const char* text, FirmwareVersion& out, const char** rest = nullptr);
