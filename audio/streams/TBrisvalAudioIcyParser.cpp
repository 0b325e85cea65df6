#include "audio/streams/TBrisvalAudioIcyParser.h"

#include <algorithm>
#include <cstring>

TBrisvalAudioIcyParser::TBrisvalAudioIcyParser()
    : metaInt(-1), audioLeft(-1), metaLength(0), metaCollected(0), titleLength(0) {
  std::memset(metaBuffer, 0, sizeof metaBuffer);
  title[0] = '\0';
}

void TBrisvalAudioIcyParser::Start(int interval) {
  metaInt = interval > 0 ? interval : -1;
  audioLeft = metaInt;
  metaLength = 0;
  metaCollected = 0;
  titleLength = 0;
  title[0] = '\0';
}

TBrisvalAudioIcyParser::Result TBrisvalAudioIcyParser::Parse(const uint8_t* data, size_t len) {
  if (len == 0) {
    return {0, Event::None};
  }
  if (metaInt <= 0) {
    return {len, Event::Audio};
  }
  if (metaLength > 0) {
    const size_t n = std::min(len, metaLength - metaCollected);
    std::memcpy(metaBuffer + metaCollected, data, n);
    metaCollected += n;
    if (metaCollected < metaLength) {
      return {n, Event::None};
    }
    metaBuffer[metaLength] = 0;
    const bool found = ExtractTitle();
    metaLength = 0;
    metaCollected = 0;
    audioLeft = metaInt;
    return {n, found ? Event::Title : Event::None};
  }
  if (audioLeft > 0) {
    const size_t n = std::min(len, static_cast<size_t>(audioLeft));
    audioLeft -= static_cast<int>(n);
    return {n, Event::Audio};
  }
  // The length byte. A block of length 0 leads straight back to audio.
  metaLength = static_cast<size_t>(data[0]) * 16;
  metaCollected = 0;
  if (metaLength == 0) {
    audioLeft = metaInt;
  }
  return {1, Event::None};
}

bool TBrisvalAudioIcyParser::ExtractTitle() {
  static constexpr char kOpen[] = "StreamTitle='";
  static constexpr char kClose[] = "';";
  const char* text = reinterpret_cast<const char*>(metaBuffer);
  const char* open = std::strstr(text, kOpen);
  if (open == nullptr) {
    return false;
  }
  const char* start = open + sizeof kOpen - 1;
  const char* end = std::strstr(start, kClose);
  if (end == nullptr) {
    return false;
  }
  titleLength = std::min(static_cast<size_t>(end - start), kMaxTitle);
  std::memcpy(title, start, titleLength);
  title[titleLength] = '\0';
  return true;
}
