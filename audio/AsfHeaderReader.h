#pragma once
// Reads the few values the engine needs from an ASF header: the data packet
// size, the header's own size and where the data packets begin, the file
// size and packet count, and each stream's media kind and bit rate. Every
// part of the engine that needs one of them reads it here. A bounded little-endian cursor walks the header's objects; a short or
// damaged buffer never makes it read outside the buffer, and the walk always
// ends.
//
// Threading: plain functions over caller-owned buffers; no shared state.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace AsfHeaderReader {

constexpr int kStreamCount = 128;
constexpr int kKindNone = 0xFFFF;
constexpr int kKindVideo = 1;
constexpr int kKindAudio = 2;
constexpr int kKindOther = 3;

struct AsfStreamInfo {
  int kind = kKindNone;
  int bitrate = -1;  // bits per second; -1 when not given
  int reserved = 0;
};

struct AsfHeaderInfo {
  uint64_t fileSize = 0;
  uint64_t dataPacketCount = 0;
  uint32_t packetSize = 0;  // minimum data packet size
  // The Header Object's size: the Data Object follows it, and its data
  // packets follow the Data Object's own 50-byte header.
  uint64_t headerSize = 0;
  AsfStreamInfo streams[kStreamCount];

  // Where the first data packet begins (bounded, however large the header
  // says it is).
  int64_t DataStart() const;
};

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

// A cursor over [buffer, buffer + length). A read beyond the end gives 0; a
// field that the end of the buffer cuts reads as 0 as a whole and leaves the
// cursor at the end, so a cut header never yields half a number.
class Cursor {
 public:
  Cursor(const uint8_t* buffer, int length);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  Guid ReadGuid();
  // Limited to the bytes left; a negative count skips nothing.
  void Skip(int64_t count);
  bool AtEnd() const { return position >= length; }
  int Position() const { return position; }

 private:
  bool Fits(int n);

  const uint8_t* buffer;
  int position = 0;
  int length;
};

int CompareGuid(const Guid& a, const Guid& b);

// Fills `info` from the header at the start of the buffer. Returns 1.
int Parse(AsfHeaderInfo& info, const uint8_t* buffer, int length);

// A growable little-endian output buffer, the writing twin of the cursor.
class ByteWriter {
 public:
  explicit ByteWriter(int capacity = 0);
  void Reset(int capacity);
  void PutU8(uint8_t v);
  void PutU16(uint16_t v);
  void PutU32(uint32_t v);
  void PutU64(uint64_t v);
  void PutGuid(const Guid& g);
  void Append(const uint8_t* data, int count);
  // One 16-bit unit per byte, including the terminating NUL.
  void PutText16(const char* text);
  const std::vector<uint8_t>& Data() const { return data; }

 private:
  std::vector<uint8_t> data;
};

// GUIDs of the objects the reader interprets (the data object only in tests).
inline constexpr Guid kHeaderObject{
    0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
inline constexpr Guid kFilePropertiesObject{
    0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
inline constexpr Guid kStreamPropertiesObject{
    0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
inline constexpr Guid kHeaderExtensionObject{
    0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
inline constexpr Guid kExtendedStreamPropertiesObject{
    0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A}};
inline constexpr Guid kStreamBitratePropertiesObject{
    0x7BF875CE, 0x468D, 0x11D1, {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2}};
inline constexpr Guid kAudioMedia{
    0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
inline constexpr Guid kVideoMedia{
    0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
inline constexpr Guid kDataObject{
    0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};

}  // namespace AsfHeaderReader
