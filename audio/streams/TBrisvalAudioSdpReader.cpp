/*
 * Turns a RealMedia SDP body into a TBrisvalAudioRealDescription. Feed splits the chunks into
 * lines, and ReadLine matches each line against a fixed set of attribute prefixes. Numbers go
 * through ReadUnsigned, base64 buffers through DecodeBase64, and rule books through AsmRuleBook.
 * Lines apply in arrival order, so a later line of the same kind replaces the earlier value, and a
 * rule book line uses the streamId read so far.
 */
#include "audio/streams/TBrisvalAudioSdpReader.h"

#include <cstdint>
#include <cstdio>

#include "audio/streams/AsmRuleBook.h"
#include "framework/text/TextAffixes.h"

namespace {

// True when the line starts with the field's name; rest is then where its
// value begins.
bool FieldNamed(const std::string& text, std::string_view prefix, size_t& rest) {
  if (!StartsWithNoCase(text, prefix)) return false;
  rest = prefix.size();
  return true;
}

// Unsigned decimal at the start of text, saturated to 32 bits; false when
// no digit is there (the field then keeps its value).
bool ReadUnsigned(const std::string& text, size_t from, uint32_t& value) {
  size_t i = from;
  uint64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    // "99999999999" gives 4294967295 rather than wrapping; reading stops at the first non-digit,
    // and any text after it is ignored.
    if (v > UINT32_MAX) {
      v = UINT32_MAX;
    }
    ++i;
  }
  if (i == from) {
    return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

// Also -1 for '=', which DecodeBase64 checks for on its own.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

TBrisvalAudioSdpReader::TBrisvalAudioSdpReader(TBrisvalAudioRealDescription& target, int bits)
    : description(target), bandwidth(bits) {}

void TBrisvalAudioSdpReader::Feed(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = data[i];
    // CRLF yields an empty line between the CR and the LF, which is skipped here. A line end also
    // ends any dropping.
    if (c == '\r' || c == '\n') {
      if (!dropping && !line.empty()) {
        ReadLine(description, line, bandwidth);
      }
      line.clear();
      dropping = false;
      continue;
    }
    if (dropping) {
      continue;
    }
    // A line of exactly kMaxLine characters is still read; one character more drops the whole line
    // up to its line end.
    if (line.size() >= kMaxLine) {
      line.clear();
      dropping = true;
      continue;
    }
    line.push_back(c);
  }
}

// Needed when the body does not end with a line end; it also leaves the reader ready for more
// input.
void TBrisvalAudioSdpReader::Finish() {
  if (!dropping && !line.empty()) {
    ReadLine(description, line, bandwidth);
  }
  line.clear();
  dropping = false;
}

bool TBrisvalAudioSdpReader::DecodeBase64(const std::string& text, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    // The text must come in whole groups of four up to the padded group, so "TWF" fails.
    if (text.size() - i < 4) {
      out.clear();
      return false;
    }
    int v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = Base64Value(text[i + k]);
    }
    const bool pad3 = text[i + 2] == '=';
    const bool pad4 = text[i + 3] == '=';
    if (v[0] < 0 || v[1] < 0 || (v[2] < 0 && !pad3) || (v[3] < 0 && !pad4)) {
      out.clear();
      return false;
    }
    // "TWE=" gives 2 bytes, "TQ==" 1 byte and "TWFu" 3 bytes.
    const int bytes = pad3 ? 1 : pad4 ? 2 : 3;
    // Checked before writing, so out never exceeds kMaxDecoded bytes. On failure out is cleared,
    // which empties the attribute it decodes into, even one set by an earlier line.
    if (out.size() + static_cast<size_t>(bytes) > kMaxDecoded) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
    if (bytes >= 2) {
      out.push_back(static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2)));
    }
    if (bytes == 3) {
      out.push_back(static_cast<char>(((v[2] & 3) << 6) | v[3]));
    }
    // Anything after a padded group is ignored, and the result is still true.
    if (bytes < 3) {
      break;  // the padded group ends the value
    }
    i += 4;
  }
  return true;
}

void TBrisvalAudioSdpReader::ReadLine(TBrisvalAudioRealDescription& d, const std::string& original,
                                      int bandwidth) {
  static constexpr char kRuleBook[] = "a=ASMRuleBook:string;";
  std::string line = original;
  size_t rest = 0;
  // Rule book values keep their inner quotes; only their enclosing quotes are removed further
  // down.
  const bool ruleBook = FieldNamed(line, kRuleBook, rest);
  if (!ruleBook) {
    // Quoted values: the opening quote goes, and a closing quote at the
    // end; no other character is ever taken away.
    const size_t quote = line.find('"');
    // Only the first quote anywhere in the line and a quote at its very end are removed:
    // a=StreamName:string;"Audio" becomes a=StreamName:string;Audio.
    if (quote != std::string::npos) {
      line.erase(quote, 1);
      if (!line.empty() && line.back() == '"') {
        line.pop_back();
      }
    }
  }

  uint32_t number = 0;
  if (FieldNamed(line, "a=control:streamid=", rest)) {
    if (ReadUnsigned(line, rest, number)) d.streamId = static_cast<uint16_t>(number);
  } else if (FieldNamed(line, "a=StreamCount:integer;", rest)) {
    if (ReadUnsigned(line, rest, number)) d.streamCount = static_cast<uint16_t>(number);
  } else if (FieldNamed(line, "a=Title:buffer;", rest)) {
    DecodeBase64(line.substr(rest), d.title);
  } else if (FieldNamed(line, "a=Author:buffer;", rest)) {
    DecodeBase64(line.substr(rest), d.author);
  } else if (FieldNamed(line, "a=Copyright:buffer;", rest)) {
    DecodeBase64(line.substr(rest), d.rightsNotice);
  } else if (FieldNamed(line, "a=Abstract:buffer;", rest)) {
    DecodeBase64(line.substr(rest), d.abstract);
  } else if (ruleBook) {
    std::string book = line.substr(rest);
    if (!book.empty() && book.front() == '"') {
      book.erase(0, 1);
    }
    if (!book.empty() && book.back() == '"') {
      book.pop_back();
    }
    int matches[16];
    const int count = AsmRuleBook::Match(book.c_str(), bandwidth, matches);
    // The first matching rule becomes the selected rule. With no match it is 0, and the
    // subscription list is not extended.
    d.selectedRule = count > 0 ? static_cast<uint16_t>(matches[0]) : 0;
    // With streamId 1 and matches 2 and 3, this appends "stream=1;rule=2,stream=1;rule=3", joined
    // by a comma to any earlier list.
    for (int i = 0; i < count; ++i) {
      char item[48];
      std::snprintf(item, sizeof item, "stream=%u;rule=%u", static_cast<unsigned>(d.streamId),
                    static_cast<unsigned>(matches[i]));
      if (!d.subscribeList.empty()) {
        d.subscribeList += ",";
      }
      d.subscribeList += item;
    }
  } else if (FieldNamed(line, "a=Flags:integer;", rest)) {
    // Reads straight into the field, which keeps its value when no digit follows.
    ReadUnsigned(line, rest, d.flags);
  } else if (FieldNamed(line, "a=MaxBitRate:integer;", rest)) {
    // One value sets both the maximum and the average to the same number.
    if (ReadUnsigned(line, rest, number)) d.maxBitRate = d.avgBitRate = number;
  } else if (FieldNamed(line, "a=MaxPacketSize:integer;", rest)) {
    if (ReadUnsigned(line, rest, number)) d.maxPacketSize = d.avgPacketSize = number;
  } else if (FieldNamed(line, "a=StartTime:integer;", rest)) {
    ReadUnsigned(line, rest, d.startTime);
  } else if (FieldNamed(line, "a=Preroll:integer;", rest)) {
    ReadUnsigned(line, rest, d.preroll);
  } else if (FieldNamed(line, "a=StreamName:string;", rest)) {
    d.streamName = line.substr(rest);
  } else if (FieldNamed(line, "a=mimetype:string;", rest)) {
    d.mimeType = line.substr(rest);
  } else if (FieldNamed(line, "a=OpaqueData:buffer;", rest)) {
    DecodeBase64(line.substr(rest), d.opaqueData);
  } else if (FieldNamed(line, "a=length:npt=", rest)) {
    if (ReadUnsigned(line, rest, number)) {
      // npt seconds become milliseconds: "123.45" reads 123 and gives 123000. More than 4294967
      // seconds saturates to UINT32_MAX.
      d.duration = number > UINT32_MAX / 1000 ? UINT32_MAX : number * 1000;
    }
  }
}
