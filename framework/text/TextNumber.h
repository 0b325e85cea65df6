#pragma once
// Decimal numbers that a peer writes (lengths, byte positions, totals),
// read without overflow: at most 18 digits, so that any value read, and
// the sum of two of them, fits an int64_t. A longer number is no number:
// no file the appliance plays comes near 10^18 bytes, and a peer that
// writes one is not telling the truth.
//
// Threading: pure functions.

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kMaxDecimalDigits = 18;

// The digits at text[pos] as a number; pos moves past them. False, with
// pos and value unchanged, when there is no digit there or more than
// kMaxDecimalDigits of them.
inline bool ReadDecimal(std::string_view text, size_t& pos, int64_t& value) {
  size_t end = pos;
  int64_t number = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
    if (end - pos == kMaxDecimalDigits) return false;
    number = number * 10 + (text[end] - '0');
    ++end;
  }
  if (end == pos) return false;
  pos = end;
  value = number;
  return true;
}
