#include "audio/AudioStreamFront.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace AudioStreamFront {

namespace {

constexpr int kAdtsHeaderSize = 7;
// Frames that must follow one another for a frame start to be believed.
constexpr int kAdtsChain = 3;

// The length of the ADTS frame whose header starts at p (all 7 header
// bytes within n), or 0 when p holds no valid header.
int AdtsFrameLength(const uint8_t* p) {
  if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;  // sync word, layer 0
  if (((p[2] >> 2) & 0x0F) >= 13) return 0;              // sampling frequency index
  const int length = ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
  const int header = (p[1] & 0x01) != 0 ? kAdtsHeaderSize : kAdtsHeaderSize + 2;  // with a CRC
  return length >= header ? length : 0;
}

// The fields every frame of one stream repeats: MPEG version, layer, CRC
// presence, profile, sampling frequency, channel configuration.
bool SameStream(const uint8_t* a, const uint8_t* b) {
  return a[1] == b[1] && (a[2] & 0xFD) == (b[2] & 0xFD) && (a[3] & 0xC0) == (b[3] & 0xC0);
}

}  // namespace

int64_t Id3TagSize(const uint8_t* b, int n) {
  if (b == nullptr || n < kId3HeaderSize || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
  if (b[3] == 0xFF || b[4] == 0xFF) return 0;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) {
    if ((b[i] & 0x80) != 0) return 0;  // a syncsafe size has no high bits
    size = size * 128 + b[i];
  }
  const bool footer = (b[5] & 0x10) != 0;
  return kId3HeaderSize + size + (footer ? kId3HeaderSize : 0);
}

namespace {

// The first box of that type among the boxes of b from `from` to `to`
// (within its n bytes): its position, and its size in size. -1 when it is
// not there, when an mdat or a broken box comes first, or when the boxes
// leave the bytes before it.
int64_t FindMp4Box(const uint8_t* b, int n, int64_t from, int64_t to, const char (&type)[5],
                   uint64_t& size) {
  const auto be32 = [b](int at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
  };
  int64_t at = from;
  while (at + 8 <= std::min<int64_t>(n, to)) {
    const int pos = static_cast<int>(at);
    size = be32(pos);
    if (size == 1) {  // a 64-bit size follows the type
      if (pos + 16 > n) return -1;
      size = static_cast<uint64_t>(be32(pos + 8)) << 32 | be32(pos + 12);
    }
    if (size < 8 || size > static_cast<uint64_t>(INT64_MAX / 2)) return -1;  // to the end, or broken
    if (std::memcmp(b + pos + 4, type, 4) == 0) return at;
    if (std::memcmp(b + pos + 4, "mdat", 4) == 0) return -1;
    at += static_cast<int64_t>(size);
  }
  return -1;
}

}  // namespace

int64_t Mp4IndexEnd(const uint8_t* b, int n) {
  if (b == nullptr) return 0;
  uint64_t size = 0;
  const int64_t at = FindMp4Box(b, n, 0, n, "moov", size);
  return at < 0 ? 0 : at + static_cast<int64_t>(size);
}

bool Mp4Fragmented(const uint8_t* b, int n) {
  if (b == nullptr) return false;
  uint64_t size = 0;
  const int64_t moov = FindMp4Box(b, n, 0, n, "moov", size);
  if (moov < 0) return false;
  uint64_t inner = 0;
  return FindMp4Box(b, n, moov + 8, moov + static_cast<int64_t>(size), "mvex", inner) >= 0;
}

int FirstAdtsFrame(const uint8_t* bytes, int n) {
  if (bytes == nullptr) return -1;
  for (int at = 0; at + kAdtsHeaderSize <= n; ++at) {
    int next = at;
    int chained = 0;
    while (chained < kAdtsChain && next + kAdtsHeaderSize <= n) {
      const int length = AdtsFrameLength(bytes + next);
      if (length == 0 || (chained > 0 && !SameStream(bytes + at, bytes + next))) break;
      ++chained;
      next += length;
    }
    if (chained == kAdtsChain) return at;
  }
  return -1;
}

}  // namespace AudioStreamFront
