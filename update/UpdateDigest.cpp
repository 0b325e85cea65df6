/*
 * Checks images against their digest texts and orders firmware versions. The plain MD5 is computed
 * with OpenSSL EVP and compared byte by byte with the leading hex text. The keyed digest is
 * computed and matched by TBVImageDigest. Both checks return -1 for empty input before any
 * hashing, so an empty image or an empty digest text is never reported as a plain mismatch.
 */
#include "update/UpdateDigest.h"

#include "framework/service/TBVImageDigest.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The plain MD5 of data; false when OpenSSL fails.
bool Md5Of(const void* data, size_t length, unsigned char out[16]) {
  // unique_ptr frees the context on every early return.
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return false;
  if (EVP_DigestUpdate(ctx.get(), data, length) != 1) return false;
  unsigned int n = 0;
  // MD5 always yields 16 bytes; any other count is taken as failure.
  if (EVP_DigestFinal_ex(ctx.get(), out, &n) != 1 || n != 16) return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the first 32 characters are read, and anything after them is ignored. Both cases are
// accepted: "AB" and "ab" both give 0xAB. Returns 0 on a match and 1 otherwise.
int Compare(const unsigned char digest[16], const char* hex, size_t hexLength) {
  if (hexLength < 32) return 1;
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(hex[2 * i]);
    int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return 1;
    if (static_cast<unsigned char>(hi * 16 + lo) != digest[i]) return 1;
  }
  return 0;
}

std::string ToHex(const unsigned char digest[16]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += kDigits[digest[i] >> 4];
    s += kDigits[digest[i] & 15];
  }
  return s;
}

}  // namespace

int CheckPlainMD5(const void* data, size_t length, const char* hex, size_t hexLength) {
  if (length == 0 || hexLength == 0) return -1;
  unsigned char digest[16];
  if (!Md5Of(data, length, digest)) return 1;
  return Compare(digest, hex, hexLength);
}

int CheckKeyedMD5(const void* data, size_t length, const char* hex, size_t hexLength,
                  const DigestKeys& keys) {
  if (length == 0 || hexLength == 0) return -1;
  // Incomplete keys count as a mismatch (1), not as an input error (-1).
  if (!keys.Complete()) return 1;
  const std::string digest = KeyedMD5Hex(data, length, keys);
  return TBVImageDigest::Matches(digest, std::string(hex, hexLength)) ? 0 : 1;
}

std::string PlainMD5Hex(const void* data, size_t length) {
  unsigned char digest[16];
  return Md5Of(data, length, digest) ? ToHex(digest) : std::string();
}

std::string KeyedMD5Hex(const void* data, size_t length, const DigestKeys& keys) {
  // The same keyed digest as every image check of the system.
  TBVImageDigest digest;
  digest.Add(data, length);
  return digest.FinishKeyed(keys.keyA, keys.keyB);
}

bool FirmwareVersion::operator<(const FirmwareVersion& o) const {
  // Parts compare as numbers, so 1.2.10 is newer than 1.2.9.
  if (a != o.a) return a < o.a;
  if (b != o.b) return b < o.b;
  return c < o.c;
}

// The cap of 9 digits keeps each part below 10^9, which fits in 32-bit unsigned. "1.2.10.bin"
// gives 1, 2, 10 with rest ".bin". "1..2" fails because its second part has no digits.
bool ParseFirmwareVersion(const char* text, FirmwareVersion& out, const char** rest) {
  unsigned parts[3];
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*p != '.') return false;
      ++p;
    }
    int digits = 0;
    unsigned v = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 9) return false;
      v = v * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    if (digits == 0) return false;
    parts[i] = v;
  }
  // out and rest are written only on success.
  out.a = parts[0];
  out.b = parts[1];
  out.c = parts[2];
  if (rest) *rest = p;
  return true;
}
