#include "audio/streams/TBrisvalAudioMmshParser.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool LengthAtPrefix(uint16_t type) {
  return type == TBrisvalAudioMmshParser::kTypeChange || type == TBrisvalAudioMmshParser::kTypeEnd;
}

}  // namespace

TBrisvalAudioMmshParser::TBrisvalAudioMmshParser() : buffer(new uint8_t[kMaxChunk]) {
  packetSize = 0;
  Reset();
}

void TBrisvalAudioMmshParser::Reset() {
  collected = 0;
  chunkLength = 0;
  packetSize = 0;
  ended = false;
  chunkType = 0;
  bodyOffset = 0;
  bodyLength = 0;
  padding = 0;
}

void TBrisvalAudioMmshParser::SetPacketSize(uint32_t size) {
  packetSize = size <= kMaxBody ? size : 0;
}

TBrisvalAudioMmshParser::Result TBrisvalAudioMmshParser::Parse(const uint8_t* data, size_t len) {
  if (len == 0) {
    return {0, Event::None};
  }
  if (ended) {
    return {len, Event::None};
  }
  size_t used = 0;
  // The header: its first 4 bytes tell the type; "$C" and "$E" then know
  // their length, every other type needs all 12 bytes. Bytes given back
  // by the previous chunk may already be in the buffer.
  while (chunkLength == 0) {
    if (collected >= kPrefix) {
      const uint16_t type = ReadU16(buffer.get());
      if (LengthAtPrefix(type)) {
        chunkLength = kPrefix + ReadU16(buffer.get() + 2);
        break;
      }
      if (collected >= kFullHeader) {
        chunkLength = kPrefix + ReadU16(buffer.get() + 10);
        break;
      }
    }
    if (used == len) {
      return {used, Event::None};
    }
    const size_t want = collected < kPrefix ? kPrefix : kFullHeader;
    const size_t n = std::min(len - used, want - collected);
    std::memcpy(buffer.get() + collected, data + used, n);
    collected += n;
    used += n;
  }
  if (collected >= chunkLength) {
    return Complete(used);
  }
  const size_t n = std::min(len - used, chunkLength - collected);
  std::memcpy(buffer.get() + collected, data + used, n);
  collected += n;
  used += n;
  if (collected < chunkLength) {
    return {used, Event::None};
  }
  return Complete(used);
}

TBrisvalAudioMmshParser::Result TBrisvalAudioMmshParser::Complete(size_t consumed) {
  chunkType = ReadU16(buffer.get());
  const size_t length = chunkLength;
  bodyOffset = LengthAtPrefix(chunkType) ? kPrefix : kFullHeader;
  bodyLength = length > bodyOffset ? length - bodyOffset : 0;
  padding = 0;
  if (chunkType == kTypeData && packetSize > bodyLength) {
    padding = packetSize - bodyLength;
  }
  // A type whose length field (bytes 10-11) says it is shorter than the 12
  // header bytes already read gives the extra bytes back: they begin the
  // next chunk.
  const size_t extra = collected > length ? collected - length : 0;
  if (extra > 0) {
    std::memmove(buffer.get(), buffer.get() + length, extra);
    bodyLength = 0;
  }
  collected = extra;
  chunkLength = 0;
  if (chunkType == kTypeEnd) {
    ended = true;
    return {consumed, Event::End};
  }
  return {consumed, Event::Chunk};
}
