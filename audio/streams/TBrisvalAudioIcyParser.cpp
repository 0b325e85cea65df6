#include "audio/streams/TBrisvalAudioIcyParser.h"

#include <algorithm>
#include <cstring>

#include "framework/text/CharsetConversion.h"

namespace {

// Stations send characters outside their own charset as numeric character
// references ("&#8211;", "&#xE9;"). The longest reference read: "&#x" and six
// hexadecimal digits, or "&#" and seven decimal ones, and ';'. Anything
// longer or malformed stays as it is.
constexpr size_t kMaxReference = 10;

// The code of the reference at text[0] (which is '&'), and its length in
// used; false when there is no well-formed reference there.
bool ReadReference(const char* text, size_t length, uint32_t& code, size_t& used) {
  if (length < 4 || text[1] != '#') return false;
  const bool hex = text[2] == 'x' || text[2] == 'X';
  const size_t first = hex ? 3 : 2;
  const size_t maxDigits = hex ? 6 : 7;
  code = 0;
  size_t i = first;
  for (; i < length && i - first < maxDigits; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
  }
  if (i == first || i >= length || text[i] != ';' || code > 0x10FFFF) return false;
  used = i + 1;
  return true;
}

}  // namespace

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
  // References are decoded before the title is cut, so that a long title
  // keeps as many characters as it can and no reference is cut in two.
  const size_t length = static_cast<size_t>(end - start);
  titleLength = 0;
  for (size_t i = 0; i < length && titleLength < kMaxTitle;) {
    uint32_t code = 0;
    size_t used = 0;
    if (start[i] == '&' &&
        ReadReference(start + i, std::min(length - i, kMaxReference), code, used)) {
      title[titleLength++] = CodeToLatin1(code);
      i += used;
    } else {
      title[titleLength++] = start[i++];
    }
  }
  title[titleLength] = '\0';
  return true;
}
