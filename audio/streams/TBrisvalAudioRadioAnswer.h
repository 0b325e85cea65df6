#pragma once

#include <cstdint>
#include <string>

class TBrisvalAudioHttpHeader;

// TBrisvalAudioRadioAnswer: what a radio client decides from a complete
// answer header: a redirect, a refusal, or a stream of a given kind.
//
// Threading: a plain value.
struct TBrisvalAudioRadioAnswer {
  // Stream kinds as the player knows them.
  static constexpr uint8_t kKindPlain = 0;
  static constexpr uint8_t kKindIcy = 1;
  static constexpr uint8_t kKindMmsOverHttp = 2;

  enum class Verdict : uint8_t { Redirect, Refuse, Accept };

  Verdict verdict = Verdict::Refuse;
  std::string location;        // Redirect: the Location value
  std::string contentType;     // the Content-Type value as sent
  // 0 when absent, not a positive number of at most 18 digits, or chunked.
  int64_t contentLength = 0;
  // Of a Content-Range ("bytes first-last/total"): the first and the last
  // byte of the body in the whole file (-1 when absent or malformed), and
  // the file's size (0 when absent or "*"); of a 416, "bytes */total",
  // the file's size alone.
  int64_t rangeStart = -1;
  int64_t rangeLast = -1;
  int64_t rangeTotal = 0;
  bool chunked = false;        // the body comes in chunked transfer framing
  bool acceptsRanges = false;  // 206, or Accept-Ranges: bytes
  int metaInt = -1;            // -1 when absent or below 1
  // The answer names a radio station (icy-name, icy-br and the like, which
  // a station's server sends even without metadata blocks): its body is
  // what plays now, never a file from its first byte.
  bool station = false;
  uint8_t streamKind = kKindPlain;
  int status = 0;
  // The radio service's proof of identity and the new token it hands
  // out; only looked for when the request carried the credentials.
  std::string proof;
  std::string newToken;

  static TBrisvalAudioRadioAnswer Read(const TBrisvalAudioHttpHeader& header, bool authenticated);

  // Play-lists and text are not streams: refused whatever follows their
  // media type (a charset parameter, say) and whatever its letter case.
  static bool IsRefusedContentType(const std::string& contentType);

  // Reads a Content-Range value into rangeStart, rangeLast and rangeTotal;
  // a value that is not "bytes first-last/total" (or ".../*") leaves them
  // unset. False when its numbers cannot describe a body (the last byte
  // before the first, the total not past the last byte, a number of more
  // than 18 digits): they are left unset too, and Read refuses the answer.
  bool ReadContentRange(const std::string& value);
  // Reads the Content-Range of a 416 ("bytes */total": the range asked for
  // starts at the file's end or past it) into rangeTotal; any other value
  // leaves it 0.
  void ReadUnsatisfiedRange(const std::string& value);
};
