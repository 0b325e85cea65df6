#pragma once

#include <cstdint>
#include <string>

// TBrisvalAudioRealDescription: what a RealMedia RTSP server's SDP says of
// its presentation, as one stream (the last value of every attribute wins),
// plus the subscription that the rule books chose. Texts hold bytes (the
// opaque data may hold zeros).
//
// Threading: a plain value.
struct TBrisvalAudioRealDescription {
  uint16_t streamId = 0;
  uint16_t streamCount = 0;
  std::string title;
  std::string author;
  std::string rightsNotice;
  std::string abstract;
  std::string opaqueData;
  uint32_t maxBitRate = 0;
  uint32_t avgBitRate = 0;
  uint32_t maxPacketSize = 0;
  uint32_t avgPacketSize = 0;
  uint32_t startTime = 0;
  uint32_t preroll = 0;
  uint32_t duration = 0;  // milliseconds
  std::string streamName;
  std::string mimeType;
  uint32_t flags = 0;
  // The first rule that the last rule book matched (0 when none).
  uint16_t selectedRule = 0;
  // "stream=%u;rule=%u" items joined by ",".
  std::string subscribeList;

  // Back to an empty description: a new connection starts from nothing.
  void Clear() { *this = TBrisvalAudioRealDescription(); }
};
