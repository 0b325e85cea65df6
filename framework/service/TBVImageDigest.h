#pragma once

#include <cstddef>
#include <string>

// TBVImageDigest: the keyed digest that firmware images carry, computed
// piece by piece so that an image never has to be held whole in memory.
// The keyed digest is MD5 over the image, key A and its NUL, key B and its
// NUL, then "0" and its NUL; the image producer uses the same two keys,
// which are settings (32 hexadecimal characters each), never constants.
// A digest file holds the keyed digest as its first 32 hexadecimal
// characters.
//
// Threading: one thread per object.
class TBVImageDigest {
 public:
  TBVImageDigest();
  ~TBVImageDigest();
  TBVImageDigest(const TBVImageDigest&) = delete;
  TBVImageDigest& operator=(const TBVImageDigest&) = delete;

  // Adds the next piece of the image; false once OpenSSL failed.
  bool Add(const void* data, size_t length);
  // Finishes with the keys and gives the digest as 32 lower-case
  // hexadecimal characters; empty when a key is not 32 characters long or
  // OpenSSL failed. The object is spent afterwards.
  std::string FinishKeyed(const std::string& keyA, const std::string& keyB);

  // True when text starts with the 32 hexadecimal characters of digestHex
  // (either case).
  static bool Matches(const std::string& digestHex, const std::string& text);

 private:
  struct Context;
  Context* context;
  bool failed = false;
};
