#pragma once
// BitReader: reads a byte buffer most significant bit first, as the audio
// codecs' bitstreams are written.
//
// The buffer must be followed by at least kPadding readable bytes (the
// decoders keep them zero): a read then never needs a bounds check per
// byte. Reading beyond the end gives zero bits and is counted, so a damaged
// stream can be refused by `Overread` after the fact; the position never
// moves more than 64 bits past the end.
//
// Threading: a plain value, owned by one decoder.

#include <cstdint>

class BitReader {
 public:
  static constexpr int kPadding = 8;

  BitReader() = default;
  BitReader(const uint8_t* bytes, int sizeBits) { Reset(bytes, sizeBits); }

  void Reset(const uint8_t* bytes, int sizeBits) {
    data = bytes;
    size = sizeBits < 0 ? 0 : sizeBits;
    index = 0;
  }

  // The next n bits (0..25) without consuming them.
  uint32_t Peek(int n) const {
    if (n == 0) return 0;
    return Window() >> (32 - n);
  }

  void Skip(int n) {
    index += n;
    if (index > size + 64) index = size + 64;
  }

  // n bits (0..32).
  uint32_t Get(int n) {
    if (n == 0) return 0;
    if (n > 25) {
      const uint32_t high = Get(n - 16);
      return (high << 16) | Get(16);
    }
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }

  uint32_t Get1() {
    if (index >= size) {
      Skip(1);
      return 0;
    }
    const uint32_t bit = (data[index >> 3] >> (7 - (index & 7))) & 1u;
    ++index;
    return bit;
  }

  // Skips to the next byte boundary.
  void Align() { Skip((8 - (index & 7)) & 7); }

  int Position() const { return index; }
  int SizeBits() const { return size; }
  int Left() const { return size - index; }
  bool Overread() const { return index > size; }

 private:
  // The bits from the current position, most significant first: the top
  // 25 (all Peek takes) are the stream's, bits past the end are 0. Four
  // bytes from the current one hold them (at most 7 bits of the first are
  // behind the position), and the padding keeps those readable; built
  // byte by byte, which the 32-bit target does in eight instructions.
  uint32_t Window() const {
    if (index >= size) return 0;
    const uint8_t* p = data + (index >> 3);
    uint32_t v = (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                 << (index & 7);
    const int left = size - index;
    if (left < 32) v &= ~(0xFFFFFFFFu >> left);
    return v;
  }

  const uint8_t* data = nullptr;
  int size = 0;   // bits
  int index = 0;  // bits read
};
