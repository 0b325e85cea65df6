/*
 * Loads the whole ASF file into memory, walks the header objects for the fixed packet size and the
 * first audio stream's WAVEFORMATEX fields, then finds where the data packets begin and end. Next
 * hands out units from the ready queue and calls ReadPacket whenever the queue runs dry.
 * ReadPacket parses one packet's headers through a bounded Cursor, appends in-order fragments of
 * the chosen stream to the object being reassembled, and cuts each completed object into
 * blockAlign units. The object state (object, objectNumber, objectSize) persists across packets,
 * so one media object may span several packets. Open must succeed before Next is called.
 */
#include "tools/wmaharness/AsfPacketReader.h"

#include <cstdio>
#include <cstring>

namespace {

// GUIDs as they are stored (little-endian first three fields).
const uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kStreamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kAudioMediaGuid[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                     0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// Builds the value from the last byte down, so p[0] lands in the lowest byte: bytes 0x34 0x12 with
// n 2 give 0x1234. n must be at most 4 to fit the result.
uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The low 32-bit half comes first, then the high half shifted up.
uint64_t Le64(const uint8_t* p) { return Le(p, 4) | (uint64_t{Le(p + 4, 4)} << 32); }

// Bounded little-endian field reader over one data packet.
struct Cursor {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  bool ok = true;
  // Once a read would pass size, ok stays false and every later Take returns 0, so callers can
  // test ok once after a run of fields.
  uint32_t Take(int n) {
    if (!ok || pos + static_cast<size_t>(n) > size) {
      ok = false;
      return 0;
    }
    const uint32_t v = Le(p + pos, n);
    pos += static_cast<size_t>(n);
    return v;
  }
  // A field whose width is coded in two bits: none, byte, word, dword.
  uint32_t TakeTyped(int type) { return type == 0 ? 0 : Take(type == 3 ? 4 : type); }
  void Skip(size_t n) {
    if (!ok || pos + n > size)
      ok = false;
    else
      pos += n;
  }
};

}  // namespace

bool AsfPacketReader::Open(const std::string& path, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
  std::fclose(f);

  // Header objects begin at offset 30, so a file shorter than that cannot hold even the top-level
  // header.
  if (file.size() < 30 || std::memcmp(file.data(), kHeaderGuid, 16) != 0) {
    error = "not an ASF file";
    return false;
  }
  // The header size counts from the start of the file, so it both bounds the object walk and gives
  // the offset of the data object.
  const uint64_t headerSize = Le64(file.data() + 16);
  if (headerSize > file.size() || headerSize < 30) {
    error = "ASF header runs past the file";
    return false;
  }
  size_t pos = 30;
  // Each header object starts with a 16-byte GUID and an 8-byte size; a size below 24 or one
  // running past the header ends the walk quietly instead of failing.
  while (pos + 24 <= headerSize) {
    const uint8_t* obj = file.data() + pos;
    const uint64_t size = Le64(obj + 16);
    if (size < 24 || pos + size > headerSize) break;
    if (std::memcmp(obj, kFilePropertiesGuid, 16) == 0 && size >= 104) {
      // One packet size, read at offset 92, is used for every data packet.
      packetSize = Le(obj + 92, 4);
    } else if (std::memcmp(obj, kStreamPropertiesGuid, 16) == 0 && size >= 78 &&
               std::memcmp(obj + 24, kAudioMediaGuid, 16) == 0 && streamNumber < 0) {
      // The type-specific data (the WAVEFORMATEX) starts at offset 78, and the error correction
      // data follows it at 78 plus typeLen.
      const uint32_t typeLen = Le(obj + 64, 4);
      const uint32_t ecLen = Le(obj + 68, 4);
      const uint8_t* wf = obj + 78;
      // The sum is taken in 64 bits so large lengths cannot wrap, and typeLen of at least 18
      // guarantees the fixed WAVEFORMATEX fields are present.
      if (78 + uint64_t{typeLen} + ecLen <= size && typeLen >= 18) {
        // Only the first accepted audio stream is kept, because streamNumber is no longer negative
        // after this.
        streamNumber = obj[72] & 0x7F;
        formatTag = static_cast<int>(Le(wf, 2));
        channels = static_cast<int>(Le(wf + 2, 2));
        sampleRate = static_cast<int>(Le(wf + 4, 4));
        // The average bytes per second times 8 gives bits per second, e.g. 16000 becomes 128000.
        bitRate = int64_t{Le(wf + 8, 4)} * 8;
        blockAlign = static_cast<int>(Le(wf + 12, 2));
        const uint32_t cb = Le(wf + 16, 2);
        // Extra bytes are copied only when they fit inside the type data; otherwise extradata
        // stays empty.
        if (18 + cb <= typeLen) extradata.assign(wf + 18, wf + 18 + cb);
        // Audio spread with a span above 1 scrambles the units.
        if (ecLen >= 1 && wf[typeLen] > 1) {
          error = "scrambled (spread) audio is not supported";
          return false;
        }
      }
    }
    pos += static_cast<size_t>(size);
  }
  // A negative streamNumber means no audio stream properties object was accepted.
  if (streamNumber < 0 || (formatTag != 0x160 && formatTag != 0x161)) {
    error = "no WMA version 1 or 2 stream";
    return false;
  }
  if (packetSize == 0 || blockAlign <= 0) {
    error = "no packet size";
    return false;
  }
  pos = static_cast<size_t>(headerSize);
  // The data object's own header is 50 bytes, and packets follow it directly.
  if (pos + 50 > file.size() || std::memcmp(file.data() + pos, kDataGuid, 16) != 0) {
    error = "no data object after the header";
    return false;
  }
  const uint64_t dataSize = Le64(file.data() + pos + 16);
  dataPos = pos + 50;
  // A declared size below 50 or past the file is not trusted; packets are then read up to the end
  // of the file.
  dataEnd = (dataSize >= 50 && pos + dataSize <= file.size()) ? static_cast<size_t>(pos + dataSize)
                                                              : file.size();
  return true;
}

bool AsfPacketReader::Next(std::vector<uint8_t>& unit) {
  // Loops because a packet can yield no units (another stream, an unfinished object); a trailing
  // partial packet ends the data.
  while (readyPos >= ready.size()) {
    ready.clear();
    readyPos = 0;
    if (dataPos + packetSize > dataEnd) return false;
    if (!ReadPacket()) return false;
  }
  // Moving leaves an empty vector in ready until the queue is cleared on the next refill.
  unit = std::move(ready[readyPos++]);
  return true;
}

bool AsfPacketReader::ReadPacket() {
  Cursor c{file.data() + dataPos, packetSize};
  // Advances by the full packet size whatever the parse consumes, so padding is skipped
  // implicitly.
  dataPos += packetSize;
  uint32_t flags = c.Take(1);
  // With the top bit set, the low four bits give the error correction length and the real flags
  // byte follows.
  if (flags & 0x80) {  // error correction data first
    c.Skip(flags & 0x0F);
    flags = c.Take(1);
  }
  const uint32_t props = c.Take(1);
  const bool multiple = flags & 1;
  // Flags bits 5–6 give the packet length width, bits 1–2 the sequence width, bits 3–4 the padding
  // width.
  const uint32_t packetLength = c.TakeTyped((flags >> 5) & 3);
  c.TakeTyped((flags >> 1) & 3);  // sequence
  uint32_t padding = c.TakeTyped((flags >> 3) & 3);
  c.Skip(6);  // send time, duration
  // A packet shorter than packetSize counts the shortfall as padding: packetSize 2000,
  // packetLength 1900 and padding 10 give 110.
  if (packetLength != 0 && packetLength < packetSize) padding += packetSize - packetLength;
  int payloads = 1;
  int payloadLengthType = 0;
  if (multiple) {
    const uint32_t pf = c.Take(1);
    // The low six bits give the payload count, the top two bits the width of each payload's
    // length.
    payloads = static_cast<int>(pf & 0x3F);
    payloadLengthType = static_cast<int>((pf >> 6) & 3);
  }
  for (int i = 0; i < payloads && c.ok; ++i) {
    const int stream = static_cast<int>(c.Take(1) & 0x7F);
    // The property byte gives widths: bits 4–5 object number, 2–3 offset, 0–1 replicated data
    // length.
    const int number = static_cast<int>(c.TakeTyped((props >> 4) & 3));
    const uint32_t offset = c.TakeTyped((props >> 2) & 3);
    const uint32_t replicated = c.TakeTyped(props & 3);
    uint32_t size = 0;
    // The first four bytes of replicated data hold the media object's size, which tells when
    // reassembly is complete.
    if (replicated >= 8) size = Le(c.p + c.pos, 4);
    c.Skip(replicated);
    uint32_t length;
    if (multiple)
      length = c.TakeTyped(payloadLengthType);
    else
      length =
          (c.pos + padding <= packetSize) ? static_cast<uint32_t>(packetSize - c.pos - padding) : 0;
    // Any overrun fails the whole packet, and Next then reports the end of the data.
    if (!c.ok || c.pos + length > packetSize) return false;
    const uint8_t* data = c.p + c.pos;
    c.Skip(length);
    if (stream != streamNumber || replicated == 1)
      continue;  // another stream, or compressed payloads (not written by encoders here)
    // Offset 0 starts a new object and discards any unfinished one.
    if (offset == 0) {
      object.clear();
      objectNumber = number;
      objectSize = size;
    }
    // Fragments must arrive in order; after a gap the rest of the object is dropped until the next
    // offset 0.
    if (number != objectNumber || offset != object.size())
      continue;  // a fragment of an object whose start was lost
    object.insert(object.end(), data, data + length);
    // A trailing remainder shorter than blockAlign is dropped: a 4500-byte object with blockAlign
    // 2230 gives two units.
    if (object.size() >= objectSize) {
      for (size_t at = 0; at + static_cast<size_t>(blockAlign) <= object.size();
           at += static_cast<size_t>(blockAlign))
        ready.emplace_back(object.begin() + static_cast<long>(at),
                           object.begin() + static_cast<long>(at) + blockAlign);
      object.clear();
      // With objectNumber at -1, later fragments at a nonzero offset are skipped until a new
      // start.
      objectNumber = -1;
    }
  }
  return c.ok;
}
