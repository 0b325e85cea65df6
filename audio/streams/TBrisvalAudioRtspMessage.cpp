/*
 * Collects one RTSP message across Append calls in two phases. Header bytes gather in text until
 * the empty line appears; they then move to headerText, and Content-Length sets how many bytes
 * body must reach before progress turns Complete. Once progress has left More, Append returns at
 * once, so Reset must come before each new message. Status, Field and Lines read only headerText.
 */
#include "audio/streams/TBrisvalAudioRtspMessage.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

void TBrisvalAudioRtspMessage::Reset() {
  text.clear();
  headerText.clear();
  body.clear();
  bodyWanted = 0;
  inBody = false;
  progress = Progress::More;
}

TBrisvalAudioRtspMessage::Progress TBrisvalAudioRtspMessage::Append(const char* data, size_t length,
                                                                    size_t& consumed) {
  consumed = 0;
  if (progress != Progress::More) {
    return progress;
  }
  if (!inBody) {
    // Look for the empty line, across the pieces: start a little before
    // the new bytes.
    const size_t before = text.size();
    const size_t room = kMaxHeader - before;
    const size_t take = length < room ? length : room;
    text.append(data, take);
    // The four-byte end mark may have begun in the previous piece: with 10 bytes held ending in
    // "\r\n\r" and a new piece "\n", the search starts at 7.
    const size_t from = before >= 3 ? before - 3 : 0;
    const size_t end = text.find("\r\n\r\n", from);
    if (end == std::string::npos) {
      consumed = take;
      // text never grows past kMaxHeader, since take is capped by room.
      if (text.size() >= kMaxHeader) {
        progress = Progress::TooLong;
      }
      return progress;
    }
    const size_t headerLength = end + 4;
    // Only the new bytes up to the mark count as consumed. Bytes past the mark were appended to
    // text and are dropped with it; they are read again from data as body below.
    consumed = headerLength - before;
    headerText = text.substr(0, headerLength);
    text.clear();
    text.push_back('\0');  // Started() stays true
    inBody = true;
    std::string lengthText;
    if (Field("Content-Length", lengthText)) {
      char* stop = nullptr;
      const unsigned long long n = std::strtoull(lengthText.c_str(), &stop, 10);
      // strtoull would turn "-5" into a huge value, so a leading minus is refused. Field has
      // already skipped blanks, so [0] is the first character.
      if (stop == lengthText.c_str() || lengthText[0] == '-' || n > kMaxBody) {
        progress = Progress::TooLong;
        return progress;
      }
      bodyWanted = static_cast<size_t>(n);
    }
  }
  // Without Content-Length, bodyWanted stays 0, so the message is Complete as soon as the header
  // is.
  const size_t take = std::min(bodyWanted - body.size(), length - consumed);
  body.append(data + consumed, take);
  consumed += take;
  if (body.size() == bodyWanted) {
    progress = Progress::Complete;
  }
  return progress;
}

int TBrisvalAudioRtspMessage::Status() const {
  // "RTSP/1.0 200 OK" yields 200 from the three characters after the prefix.
  if (headerText.compare(0, 9, "RTSP/1.0 ") != 0 || headerText.size() < 12) {
    return -1;
  }
  int status = 0;
  for (size_t i = 9; i < 12; ++i) {
    const char c = headerText[i];
    if (c < '0' || c > '9') {
      return -1;
    }
    status = status * 10 + (c - '0');
  }
  return status;
}

void TBrisvalAudioRtspMessage::Lines(const std::string& header,
                                     void (*each)(const std::string&, void*), void* context) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      end = header.size();
    }
    if (end == start) {
      break;  // the empty line ends the header
    }
    each(header.substr(start, end - start), context);
    start = end;
    // A CR, LF or CRLF ends a line. The loop stops at the first empty line, so body text is never
    // visited.
    if (start < header.size() && header[start] == '\r') ++start;
    if (start < header.size() && header[start] == '\n') ++start;
  }
}

bool TBrisvalAudioRtspMessage::Field(const char* name, std::string& value) const {
  struct Search {
    const char* name;
    size_t nameLength;
    std::string* value;
    bool found;
  } search{name, std::char_traits<char>::length(name), &value, false};
  Lines(
      headerText,
      [](const std::string& line, void* context) {
        Search& s = *static_cast<Search*>(context);
        // The ':' must follow the name directly, so "Content-Length :" does not match; the first
        // matching line wins.
        if (s.found || line.size() <= s.nameLength || line[s.nameLength] != ':' ||
            strncasecmp(line.c_str(), s.name, s.nameLength) != 0) {
          return;
        }
        size_t i = s.nameLength + 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        *s.value = line.substr(i);
        s.found = true;
      },
      &search);
  return search.found;
}
