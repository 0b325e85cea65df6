/*
 * Runs a state machine over a chunked body: size line, chunk bytes, empty line, repeated until a
 * zero size, then trailer lines up to an empty one. Feed copies chunk bytes straight to the
 * output. It gathers every other byte into `line` until an LF, and OnLine then reads that line for
 * the current state. Reset readies the parser for a new answer.
 */
#include "audio/streams/TBrisvalAudioChunkedBody.h"

#include <string_view>

namespace {

// -1 marks a non-hex character, which makes the size line malformed.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void TBrisvalAudioChunkedBody::Reset() {
  state = State::Size;
  left = 0;
  line.clear();
}

void TBrisvalAudioChunkedBody::OnLine() {
  // Dropping the CR makes CR LF and a bare LF end lines alike.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  switch (state) {
    case State::Size: {
      std::string_view text(line);
      // Extensions after ';' and trailing blanks are dropped: "1A ;x=y" gives 26.
      text = text.substr(0, text.find(';'));
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      if (text.empty()) {
        state = State::Malformed;
        break;
      }
      uint64_t size = 0;
      for (char c : text) {
        const int digit = HexValue(c);
        if (digit < 0) {
          state = State::Malformed;
          return;
        }
        size = size * 16 + static_cast<uint64_t>(digit);
        // Checking after each digit keeps the 64-bit sum from overflowing.
        if (size > kMaxChunk) {
          state = State::Malformed;
          return;
        }
      }
      left = size;
      state = size == 0 ? State::Trailer : State::Data;
      break;
    }
    // The line after a chunk's bytes must be empty.
    case State::DataEnd: state = line.empty() ? State::Size : State::Malformed; break;
    case State::Trailer:
      // Non-empty trailer lines are read and ignored.
      if (line.empty()) state = State::Done;
      break;
    default: break;
  }
  line.clear();
}

TBrisvalAudioChunkedBody::Progress TBrisvalAudioChunkedBody::Feed(const char* data, size_t len,
                                                                  std::string& out) {
  size_t i = 0;
  while (i < len && state != State::Done && state != State::Malformed) {
    if (state == State::Data) {
      // A chunk split across calls resumes here with the bytes still owed in `left`.
      const size_t take = left < len - i ? static_cast<size_t>(left) : len - i;
      out.append(data + i, take);
      i += take;
      left -= take;
      if (left == 0) state = State::DataEnd;
      continue;
    }
    const char c = data[i++];
    if (c == '\n') {
      OnLine();
      continue;
    }
    // The LF is not counted, so the 1,025th byte of a line makes it malformed.
    if (line.size() >= kMaxLine) {
      state = State::Malformed;
      break;
    }
    line += c;
  }
  if (state == State::Done) return Progress::Done;
  if (state == State::Malformed) return Progress::Malformed;
  return Progress::More;
}
