#pragma once
// HuffmanTable: a prefix code given as (code, length) per symbol, decoded
// from a BitReader through lookup tables: a first table indexed by the next
// `rootBits` bits, and further tables for the longer codes.
//
// Build refuses a set of codes that is not prefix-free or has a length above
// 32; a bit pattern that is no code decodes to -1.
//
// Threading: built once, then only read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/codecs/BitReader.h"

class HuffmanTable {
 public:
  // codes[s] holds symbol s's codeword in its low lengths[s] bits; a length
  // of 0 marks an unused symbol.
  [[nodiscard]] bool Build(const uint32_t* codes, const uint8_t* lengths, int count, int rootBits);
  bool Empty() const { return entries.empty(); }

  // Decode without a reader, for a caller that reads a code and what
  // follows it at once: window holds the next bits, most significant
  // first, at least as many as the longest code. Sets length to the bits
  // the code takes (when no code: the bits Decode would have skipped) and
  // returns the symbol or -1, as Decode does.
  int DecodeWindow(uint32_t window, int& length) const {
    int base = 0;
    int bits = root;
    int used = 0;
    for (;;) {
      const Entry e = entries[static_cast<size_t>(base) + ((window << used) >> (32 - bits))];
      if (e.length > 0) {
        length = used + e.length;
        return e.value;
      }
      if (e.length == 0) {
        length = used;
        return -1;
      }
      used += bits;
      base = e.value;
      bits = -e.length;
    }
  }

  // The next symbol, or -1 when the bits are no code.
  int Decode(BitReader& reader) const {
    int base = 0;
    int bits = root;
    for (;;) {
      const Entry e = entries[static_cast<size_t>(base) + reader.Peek(bits)];
      if (e.length > 0) {
        reader.Skip(e.length);
        return e.value;
      }
      if (e.length == 0) return -1;
      reader.Skip(bits);
      base = e.value;
      bits = -e.length;
    }
  }

 private:
  // length > 0: a symbol (value) whose code ends `length` bits into this
  // table's index; length < 0: a sub-table at entry `value` indexed by
  // -length bits; length 0: no code.
  struct Entry {
    int32_t value = 0;
    int8_t length = 0;
  };
  struct Code {
    uint32_t code;
    int length;
    int symbol;
  };

  bool Fill(int base, int bits, const std::vector<Code>& codes, int consumed);

  std::vector<Entry> entries;
  int root = 0;
};
