#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// TBrisvalAudioMmshParser: takes the MMS-over-HTTP framing out of a stream
// body. The body is a sequence of chunks, each a 4-byte header ('$', a type
// letter, a u16 little-endian length of the rest) followed by that rest;
// "$H" (ASF header) and "$D" (data packet) chunks have 8 more header bytes,
// ending with the length again, so their length is read at bytes 10-11 and
// their body starts at byte 12. "$E" ends the stream and "$C" announces a
// new one; their length is read at bytes 2-3.
//
// A pure incremental parser: Parse looks at a span, collects one chunk into
// its own buffer and reports how many bytes it used and whether a chunk is
// complete. A chunk's length field is 16 bits, so no chunk is longer than
// kMaxChunk bytes and the buffer can never be overrun. The padding of a
// short data packet up to the ASF packet size is reported as a count, never
// written into the buffer.
//
// Threading: none of its own; one object belongs to one player.
class TBrisvalAudioMmshParser {
 public:
  static constexpr uint16_t kTypeHeader = 0x4824;  // "$H"
  static constexpr uint16_t kTypeData = 0x4424;    // "$D"
  static constexpr uint16_t kTypeEnd = 0x4524;     // "$E"
  static constexpr uint16_t kTypeChange = 0x4324;  // "$C"

  static constexpr size_t kPrefix = 4;
  static constexpr size_t kFullHeader = 12;
  static constexpr size_t kMaxChunk = 4 + 0xFFFF;
  // The largest body a "$H" or "$D" chunk can carry.
  static constexpr size_t kMaxBody = kMaxChunk - kFullHeader;

  enum class Event : uint8_t {
    None,   // bytes collected, no chunk complete yet
    Chunk,  // a chunk is complete: see ChunkType, Body, Padding
    End,    // a "$E" chunk: the rest of the stream is dropped
  };

  struct Result {
    size_t consumed;
    Event event;
  };

  TBrisvalAudioMmshParser();

  // Starts a new stream: no chunk in progress, no packet size, not ended.
  void Reset();

  // The ASF packet size read from the stream's "$H" chunk. A size that no
  // chunk can carry is ignored (no padding), since a data packet that
  // large could never arrive in one chunk.
  void SetPacketSize(uint32_t size);
  uint32_t PacketSize() const { return packetSize; }

  // Consumes at least one byte of a non-empty span, except when it
  // completes a chunk from bytes a previous chunk gave back. After End
  // every further byte is consumed and dropped until Reset.
  Result Parse(const uint8_t* data, size_t len);

  // The last complete chunk; valid until the next Parse or Reset.
  uint16_t ChunkType() const { return chunkType; }
  const uint8_t* Body() const { return buffer.get() + bodyOffset; }
  size_t BodyLength() const { return bodyLength; }
  // Zero bytes that follow a "$D" body in the ring so that it fills one
  // ASF packet; 0 for every other chunk.
  size_t Padding() const { return padding; }

 private:
  Result Complete(size_t consumed);

  std::unique_ptr<uint8_t[]> buffer;  // kMaxChunk bytes
  size_t collected;                   // bytes of the current chunk in the buffer
  size_t chunkLength;                 // 0 while the header is incomplete
  uint32_t packetSize;
  bool ended;
  uint16_t chunkType;
  size_t bodyOffset;
  size_t bodyLength;
  size_t padding;
};
