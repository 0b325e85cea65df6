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
#include <cstring>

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
  // 32 bits starting at the current position; bits past the end are 0.
  uint32_t Window() const {
    if (index >= size) return 0;
    // Eight bytes at once (the padding keeps them readable), most
    // significant first.
    uint64_t w;
    std::memcpy(&w, data + (index >> 3), sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    uint32_t v = static_cast<uint32_t>((w << (index & 7)) >> 32);
    const int left = size - index;
    if (left < 32) v &= ~(0xFFFFFFFFu >> left);
    return v;
  }

  const uint8_t* data = nullptr;
  int size = 0;   // bits
  int index = 0;  // bits read
};
