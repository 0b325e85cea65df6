#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// TBrisvalAudioChunkedBody: takes the chunked transfer framing out of an
// HTTP answer's body, so that only the stream's own bytes reach the
// decoder (and the ICY metadata is counted on them). Some HTTP/1.1 servers
// answer chunked even to an HTTP/1.0 request.
//
// The framing: chunks of a hexadecimal size line (extensions after ';'
// ignored), that many bytes and a line end, up to a chunk of size 0, then
// trailer lines up to an empty line. Line ends are CR LF or a bare LF. A
// size line or trailer line longer than kMaxLine, a size that is not hex
// or is above kMaxChunk, or anything but a line end after a chunk's bytes
// is malformed: nothing more is taken from that answer.
//
// Pure byte work, incremental: the body may be split anywhere.
//
// Threading: a plain value used by one client.
class TBrisvalAudioChunkedBody {
 public:
  static constexpr size_t kMaxLine = 1024;
  static constexpr uint64_t kMaxChunk = 0x7FFFFFFF;

  enum class Progress : uint8_t { More, Done, Malformed };

  void Reset();
  // Appends the stream bytes of data[0, len) to out. After Done or
  // Malformed, further bytes are ignored (the same result again).
  [[nodiscard]] Progress Feed(const char* data, size_t len, std::string& out);

 private:
  enum class State : uint8_t { Size, Data, DataEnd, Trailer, Done, Malformed };

  // A whole line (without its line end) in the state that expects one.
  void OnLine();

  State state = State::Size;
  uint64_t left = 0;
  std::string line;
};
