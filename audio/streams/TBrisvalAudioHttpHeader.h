#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// TBrisvalAudioHttpHeader: collects the header of one HTTP (or ICY) answer
// and answers questions about it.
//
// Bytes are appended as they arrive until the empty line that ends the
// header; Append then says where the body begins in the chunk that
// completed it. Lines may end in CR LF or in a bare LF (some ICY servers
// send those); once complete, the header is kept with CR LF line ends. A header that grows past kMaxHeader bytes
// without ending is reported as too long, so a server that never ends its
// header cannot make the client collect without bound.
//
// Field names are matched at the start of a header line and without regard
// to case, as HTTP defines them; a name that merely occurs inside another
// line or value is never taken for a field.
//
// Threading: a plain value used by one client.
class TBrisvalAudioHttpHeader {
 public:
  static constexpr size_t kMaxHeader = 16384;

  enum class Progress : uint8_t { More, Complete, TooLong };

  void Reset();

  // Appends one chunk. On Complete, bodyStart is the offset in this chunk
  // of the first body byte (len when the chunk ends with the header).
  [[nodiscard]] Progress Append(const uint8_t* data, size_t len, size_t& bodyStart);

  bool IsComplete() const { return complete; }
  // The header up to and including its empty line once complete, every
  // line ending in CR LF; what was collected so far otherwise.
  const std::string& Text() const { return text; }

  // The three characters after the first blank of the status line read as
  // a number; def when there are none.
  int Status(int def) const;

  // The value of the first line whose field name is `name`, blanks
  // around it removed; empty when there is none.
  std::string Field(std::string_view name) const;

  // Field read as a decimal number, clamped to the int range; def when
  // the field is absent, 0 when its value does not start with a number.
  int FieldInt(std::string_view name, int def) const;

 private:
  std::string text;
  bool complete = false;
};
