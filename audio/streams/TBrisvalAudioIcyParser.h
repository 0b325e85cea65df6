#pragma once

#include <cstddef>
#include <cstdint>

// TBrisvalAudioIcyParser: takes the ICY metadata out of an HTTP radio body.
// Such a body repeats `metaInt` audio bytes, one length byte (the metadata
// block's length in units of 16 bytes) and the metadata block itself.
//
// A pure incremental parser: it never touches a socket or the ring. Each
// call of Parse looks at a span of input and reports how many bytes it used
// and what they were: audio (the first `consumed` bytes of the span, to be
// written to the ring as they are), the end of a metadata block carrying a
// stream title (Title() holds it), or nothing the caller needs to act on
// (a length byte, part of a metadata block). The caller loops until the
// whole span is used, so input may be cut anywhere, even byte by byte.
//
// Threading: none of its own; one object belongs to one player.
class TBrisvalAudioIcyParser {
 public:
  // The longest block a length byte can announce (255 x 16).
  static constexpr size_t kMaxMetaBlock = 255 * 16;
  // A queued title keeps at most this many characters.
  static constexpr size_t kMaxTitle = 255;

  enum class Event : uint8_t {
    None,   // bytes used inside the ICY framing only
    Audio,  // the consumed bytes are audio
    Title,  // a metadata block ended that holds a StreamTitle
  };

  struct Result {
    size_t consumed;
    Event event;
  };

  TBrisvalAudioIcyParser();

  // Starts a new stream. A metaInt of 0 or less means the body carries no
  // metadata: every byte is audio.
  void Start(int metaInt);

  // Never consumes 0 bytes of a non-empty span.
  Result Parse(const uint8_t* data, size_t len);

  // The last title found, NUL-terminated, at most kMaxTitle characters
  // (counted after its character references were decoded);
  // valid until the next Parse or Start.
  const char* Title() const { return title; }
  size_t TitleLength() const { return titleLength; }

 private:
  // Finds "StreamTitle='" and the next "';" in the collected block (read
  // as a text, up to its first NUL) and copies what lies between them in
  // Latin-1: converted from UTF-8 when it is valid UTF-8, else as it is,
  // control characters '?' either way; then each numeric character
  // reference ("&#233;", "&#xE9;") as its Latin-1 character, '?' when it
  // has none the display can show, and each of "&amp;", "&lt;", "&gt;",
  // "&quot;" and "&apos;" as its character.
  bool ExtractTitle();

  int metaInt;
  int audioLeft;      // audio bytes before the next length byte
  size_t metaLength;  // length of the block being collected, 0 when none
  size_t metaCollected;
  uint8_t metaBuffer[kMaxMetaBlock + 1];
  char title[kMaxTitle + 1];
  size_t titleLength;
};
