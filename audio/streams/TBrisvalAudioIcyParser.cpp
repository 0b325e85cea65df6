#include "audio/streams/TBrisvalAudioIcyParser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/text/CharsetConversion.h"

namespace {

// Stations send characters outside their own charset as numeric character
// references ("&#8211;", "&#xE9;"), and the characters of XML's own syntax
// as the five named ones ("&amp;"). The longest reference read: "&#x" and
// six hexadecimal digits, or "&#" and seven decimal ones, and ';'.
// Anything longer, malformed or of another name stays as it is.
constexpr size_t kMaxReference = 10;

struct NamedReference {
  const char* text;
  char character;
};
constexpr NamedReference kNamedReferences[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
};

// The code of the reference at text[0] (which is '&'), and its length in
// used; false when there is no well-formed reference there.
bool ReadReference(const char* text, size_t length, uint32_t& code, size_t& used) {
  for (const NamedReference& named : kNamedReferences) {
    const size_t n = std::strlen(named.text);
    if (length >= n && std::memcmp(text, named.text, n) == 0) {
      code = static_cast<uint8_t>(named.character);
      used = n;
      return true;
    }
  }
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
  // The charset is settled first, on the title as sent: references are
  // ASCII and do not change whether it is UTF-8, while a numeric one gives
  // a Latin-1 code, which, decoded first, would make a UTF-8 title invalid
  // and leave its other characters unconverted.
  const std::string sent =
      Utf8OrLatin1ToLatin1(std::string(start, static_cast<size_t>(end - start)));
  // References are decoded in one pass, so what one gives is never read as
  // part of another ("&amp;#233;" shows "&#233;"); and before the title is
  // cut, so that a long title keeps as many characters as it can and no
  // reference is cut in two.
  const size_t length = sent.size();
  titleLength = 0;
  for (size_t i = 0; i < length && titleLength < kMaxTitle;) {
    uint32_t code = 0;
    size_t used = 0;
    if (sent[i] == '&' &&
        ReadReference(sent.data() + i, std::min(length - i, kMaxReference), code, used)) {
      title[titleLength++] = CodeToLatin1(code);
      i += used;
    } else {
      title[titleLength++] = sent[i++];
    }
  }
  title[titleLength] = '\0';
  return true;
}
