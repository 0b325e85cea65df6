#include "audio/AsfHeaderReader.h"

#include <algorithm>
#include <cstring>

namespace AsfHeaderReader {

Cursor::Cursor(const uint8_t* buffer, int length)
    : buffer(buffer), length(buffer != nullptr && length > 0 ? length : 0) {}

uint8_t Cursor::U8() {
  if (position >= length) return 0;
  return buffer[position++];
}

bool Cursor::Fits(int n) {
  if (length - position >= n) return true;
  // A field cut by the end of the buffer reads as 0, never as the part of
  // it that is there, and the cursor is at the end.
  position = length;
  return false;
}

uint16_t Cursor::U16() {
  if (!Fits(2)) return 0;
  const uint16_t lo = U8();
  const uint16_t hi = U8();
  return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t Cursor::U32() {
  if (!Fits(4)) return 0;
  const uint32_t lo = U16();
  const uint32_t hi = U16();
  return lo | (hi << 16);
}

uint64_t Cursor::U64() {
  if (!Fits(8)) return 0;
  const uint64_t lo = U32();
  const uint64_t hi = U32();
  return lo | (hi << 32);
}

Guid Cursor::ReadGuid() {
  Guid g;
  if (!Fits(16)) return g;
  g.data1 = U32();
  g.data2 = U16();
  g.data3 = U16();
  for (uint8_t& b : g.data4) b = U8();
  return g;
}

void Cursor::Skip(int64_t count) {
  if (count <= 0) return;
  const int64_t left = length - position;
  position += static_cast<int>(count < left ? count : left);
}

int CompareGuid(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
                 std::memcmp(a.data4, b.data4, sizeof a.data4) == 0
             ? 1
             : 0;
}

namespace {

// A 64-bit object size minus what was read; a size too large for int64 or
// smaller than what was read gives a negative count, which skips nothing.
int64_t Rest(uint64_t size, int64_t consumed) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return -1;
  return static_cast<int64_t>(size) - consumed;
}

}  // namespace

int64_t AsfHeaderInfo::DataStart() const {
  // The Data Object's own header before its first packet: its GUID, size,
  // file id, packet count and two reserved bytes.
  constexpr int64_t kDataObjectHeaderSize = 50;
  return static_cast<int64_t>(std::min<uint64_t>(headerSize, INT64_MAX / 2)) + kDataObjectHeaderSize;
}

int Parse(AsfHeaderInfo& info, const uint8_t* buffer, int length) {
  info.fileSize = 0;
  info.dataPacketCount = 0;
  info.packetSize = 0;
  info.headerSize = 0;
  for (AsfStreamInfo& s : info.streams) s = AsfStreamInfo();

  Cursor c(buffer, length);
  c.ReadGuid();  // the Header Object's GUID
  info.headerSize = c.U64();
  c.Skip(6);  // its object count and two reserved bytes

  while (!c.AtEnd()) {
    const Guid guid = c.ReadGuid();
    const uint64_t size = c.U64();
    if (CompareGuid(guid, kFilePropertiesObject)) {
      c.Skip(16);
      info.fileSize = c.U64();
      c.Skip(8);
      info.dataPacketCount = c.U64();
      c.Skip(28);
      info.packetSize = c.U32();
      c.Skip(Rest(size, 96));
    } else if (CompareGuid(guid, kHeaderExtensionObject)) {
      // Its objects follow and are read by this loop as if they were
      // the header's own.
      c.Skip(22);
    } else if (CompareGuid(guid, kExtendedStreamPropertiesObject)) {
      c.Skip(60);
      const int names = c.U16();
      const int systems = c.U16();
      int64_t consumed = 88;
      for (int i = 0; i < names && !c.AtEnd(); ++i) {
        c.Skip(2);
        const uint16_t n = c.U16();
        c.Skip(n);
        consumed += 4 + n;
      }
      for (int i = 0; i < systems && !c.AtEnd(); ++i) {
        c.Skip(18);
        const uint32_t n = c.U32();
        c.Skip(n);
        consumed += 22 + static_cast<int64_t>(n);
      }
      // A larger rest is an embedded Stream Properties Object, which
      // the loop reads next.
      const int64_t rest = Rest(size, consumed);
      if (rest <= 24) c.Skip(rest);
    } else if (CompareGuid(guid, kStreamPropertiesObject)) {
      const Guid type = c.ReadGuid();
      c.Skip(32);
      const int number = c.U8() & 0x7F;
      c.Skip(Rest(size, 73));
      int kind = kKindOther;
      if (CompareGuid(type, kVideoMedia)) kind = kKindVideo;
      if (CompareGuid(type, kAudioMedia)) kind = kKindAudio;
      info.streams[number].kind = kind;
    } else if (CompareGuid(guid, kStreamBitratePropertiesObject)) {
      const int count = c.U16();
      for (int i = 0; i < count && !c.AtEnd(); ++i) {
        const int number = c.U16() & 0x7F;
        info.streams[number].bitrate = static_cast<int>(c.U32());
      }
      c.Skip(Rest(size, 26 + 6 * static_cast<int64_t>(count)));
    } else {
      c.Skip(Rest(size, 24));
    }
  }
  return 1;
}

ByteWriter::ByteWriter(int capacity) { Reset(capacity); }

void ByteWriter::Reset(int capacity) {
  data.clear();
  data.reserve(capacity > 0 ? static_cast<size_t>(capacity) : 2048);
}

void ByteWriter::PutU8(uint8_t v) { data.push_back(v); }

void ByteWriter::PutU16(uint16_t v) {
  PutU8(static_cast<uint8_t>(v & 0xFF));
  PutU8(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::PutU32(uint32_t v) {
  PutU16(static_cast<uint16_t>(v & 0xFFFF));
  PutU16(static_cast<uint16_t>(v >> 16));
}

void ByteWriter::PutU64(uint64_t v) {
  PutU32(static_cast<uint32_t>(v & 0xFFFFFFFFu));
  PutU32(static_cast<uint32_t>(v >> 32));
}

void ByteWriter::PutGuid(const Guid& g) {
  PutU32(g.data1);
  PutU16(g.data2);
  PutU16(g.data3);
  Append(g.data4, 8);
}

void ByteWriter::Append(const uint8_t* bytes, int count) {
  if (bytes == nullptr || count <= 0) return;
  data.insert(data.end(), bytes, bytes + count);
}

void ByteWriter::PutText16(const char* text) {
  if (text == nullptr) {
    PutU16(0);
    return;
  }
  for (const char* p = text;; ++p) {
    PutU16(static_cast<uint8_t>(*p));
    if (*p == '\0') break;
  }
}

}  // namespace AsfHeaderReader
