/*
 * Wraps one OpenSSL MD5 context: the constructor starts it, Add feeds image pieces, and
 * FinishKeyed adds the keys and ends it. Any OpenSSL failure sets failed, after which every call
 * gives false or an empty result.
 */
#include "framework/service/TBVImageDigest.h"

#include <openssl/evp.h>

#include <cctype>

struct TBVImageDigest::Context {
  EVP_MD_CTX* md = nullptr;
};

TBVImageDigest::TBVImageDigest() : context(new Context) {
  context->md = EVP_MD_CTX_new();
  if (context->md == nullptr || EVP_DigestInit_ex(context->md, EVP_md5(), nullptr) != 1)
    failed = true;
}

TBVImageDigest::~TBVImageDigest() {
  EVP_MD_CTX_free(context->md);
  delete context;
}

bool TBVImageDigest::Add(const void* data, size_t length) {
  if (failed) return false;
  // A zero length skips the OpenSSL call and keeps the state.
  if (length > 0 && EVP_DigestUpdate(context->md, data, length) != 1) failed = true;
  return !failed;
}

std::string TBVImageDigest::FinishKeyed(const std::string& keyA, const std::string& keyB) {
  // A key of the wrong length returns empty without spending the object, so it can still be
  // finished.
  if (failed || keyA.size() != 32 || keyB.size() != 32) return std::string();
  // Each key with its terminating NUL, then "0" with its NUL.
  if (!Add(keyA.c_str(), keyA.size() + 1) || !Add(keyB.c_str(), keyB.size() + 1) || !Add("0", 2))
    return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Set before the final call so that no later Add or finish touches a finished context.
  failed = true;  // spent either way
  // 16 bytes is the MD5 length.
  if (EVP_DigestFinal_ex(context->md, digest, &n) != 1 || n != 16) return std::string();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    // High nibble first: byte 0xA5 gives "a5".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

bool TBVImageDigest::Matches(const std::string& digestHex, const std::string& text) {
  // text may run on after its first 32 characters; only those 32 are compared.
  if (digestHex.size() != 32 || text.size() < 32) return false;
  for (size_t i = 0; i < 32; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    // Only text is folded to lower case, so digestHex must already be lower case, as FinishKeyed
    // gives it.
    if (std::tolower(static_cast<unsigned char>(text[i])) != digestHex[i]) return false;
  }
  return true;
}
