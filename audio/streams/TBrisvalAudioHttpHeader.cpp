/*
 * Gathers an answer's header from arbitrary chunks and answers questions about it. Append searches
 * for the end only near the new bytes. Once it finds the end, it cuts the text there, reports
 * where the body starts and rewrites line ends to CR LF. Status, Field and FieldInt read that text
 * by searching for CR LF, so they see whole lines only once the header is complete.
 */
#include "audio/streams/TBrisvalAudioHttpHeader.h"

#include <cctype>
#include <climits>

namespace {

// The cast to unsigned char keeps tolower's argument within its defined range for bytes above 127.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void TBrisvalAudioHttpHeader::Reset() {
  text.clear();
  complete = false;
}

TBrisvalAudioHttpHeader::Progress TBrisvalAudioHttpHeader::Append(const uint8_t* data, size_t len,
                                                                  size_t& bodyStart) {
  // Zero unless this call completes the header.
  bodyStart = 0;
  if (complete) {
    return Progress::Complete;
  }
  // An end marker is at most 4 bytes and begins with a line end ("\r\n" or
  // "\n"), then an empty line ("\r\n" or "\n"). Only the last three old
  // bytes can begin one that this chunk completes, so the search never
  // rescans the whole header.
  const size_t oldSize = text.size();
  const size_t searchFrom = oldSize >= 3 ? oldSize - 3 : 0;
  // The total kept is capped at kMaxHeader + 4 bytes. With 16,380 bytes held and a 100-byte chunk,
  // only 8 bytes are appended.
  const size_t room = kMaxHeader + 4 - oldSize;
  text.append(reinterpret_cast<const char*>(data), len < room ? len : room);
  size_t end = std::string::npos;
  // An end is an LF, an optional CR, then an LF: "\r\n\r\n", "\n\n" and "\n\r\n" all match.
  for (size_t i = searchFrom; i < text.size() && end == std::string::npos; ++i) {
    if (text[i] != '\n') {
      continue;
    }
    size_t j = i + 1;
    if (j < text.size() && text[j] == '\r') {
      ++j;
    }
    if (j < text.size() && text[j] == '\n') {
      end = j + 1;
    }
  }
  // Without an end, or with one past the limit, the answer is too long once kMaxHeader bytes are
  // held and needs more otherwise.
  if (end == std::string::npos || end > kMaxHeader) {
    return text.size() >= kMaxHeader ? Progress::TooLong : Progress::More;
  }
  text.resize(end);
  // Header bytes taken from this chunk: with 10 old bytes and an end at 25, the body starts at
  // offset 15 of the chunk.
  bodyStart = text.size() - oldSize;
  // Servers that end their lines with a bare LF are read like the others:
  // the header is kept with CR LF line ends throughout.
  std::string lines;
  lines.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR goes in only before an LF that lacks one, so existing CR LF pairs are not doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      lines += '\r';
    }
    lines += text[i];
  }
  text.swap(lines);
  complete = true;
  return Progress::Complete;
}

int TBrisvalAudioHttpHeader::Status(int def) const {
  const size_t lineEnd = text.find("\r\n");
  const std::string_view line = std::string_view(text).substr(0, lineEnd);
  const size_t blank = line.find(' ');
  // A status line with fewer than three characters after its first blank yields def.
  if (blank == std::string_view::npos || line.size() - blank - 1 < 3) {
    return def;
  }
  int value = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    const char c = line[i];
    if (c < '0' || c > '9') {
      // "ICY x00" gives 0, and "HTTP/1.0 2x" gives 2.
      return i == blank + 1 ? 0 : value;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string TBrisvalAudioHttpHeader::Field(std::string_view name) const {
  const std::string_view all(text);
  // Each pass steps over the CR LF that ended the previous line.
  size_t lineStart = all.find("\r\n");  // the status line is no field
  while (lineStart != std::string_view::npos) {
    lineStart += 2;
    const size_t lineEnd = all.find("\r\n", lineStart);
    // A line not yet ended by CR LF is not examined.
    if (lineEnd == std::string_view::npos) {
      break;
    }
    const std::string_view line = all.substr(lineStart, lineEnd - lineStart);
    // The colon must follow the name directly, so "Name :" does not match, and "icy-metaint-x:"
    // does not match icy-metaint.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        SameNoCase(line.substr(0, name.size()), name)) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && IsBlank(value.front())) {
        value.remove_prefix(1);
      }
      while (!value.empty() && IsBlank(value.back())) {
        value.remove_suffix(1);
      }
      return std::string(value);
    }
    lineStart = lineEnd;
  }
  return std::string();
}

// "-12abc" gives -12, a value of only "-" gives 0, and an absent or all-blank field gives def.
int TBrisvalAudioHttpHeader::FieldInt(std::string_view name, int def) const {
  const std::string value = Field(name);
  if (value.empty()) {
    return def;
  }
  size_t i = 0;
  bool negative = false;
  if (value[i] == '+' || value[i] == '-') {
    negative = value[i] == '-';
    ++i;
  }
  long long number = 0;
  bool digits = false;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    digits = true;
    // Accumulation stops once past INT_MAX, so the long long cannot overflow, and the clamps below
    // give INT_MAX or INT_MIN.
    if (number <= INT_MAX) {
      number = number * 10 + (value[i] - '0');
    }
  }
  if (!digits) {
    return 0;
  }
  if (negative) {
    number = -number;
  }
  if (number > INT_MAX) {
    return INT_MAX;
  }
  if (number < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(number);
}
