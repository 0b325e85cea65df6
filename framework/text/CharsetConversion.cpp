#include "framework/text/CharsetConversion.h"

#include <algorithm>
#include <vector>

#include "framework/text/TMAString.h"

namespace {

bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

bool PrintableLatin1(uint32_t code) {
  return (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF);
}

}  // namespace

char CodeToLatin1(uint32_t code) {
  return PrintableLatin1(code) ? static_cast<char>(code) : kLatin1Substitute;
}

int Utf8ToUcs2(const char* text, int length, uint16_t* codes, int capacity, int* decoded) {
  const auto* b = reinterpret_cast<const uint8_t*>(text);
  int count = 0;
  int i = 0;
  bool cut = false;
  bool invalid = false;
  while (i < length && count < capacity) {
    const uint8_t lead = b[i];
    if (lead < 0x80) {
      codes[count++] = lead;
      ++i;
      continue;
    }
    // The sequence's length and the smallest code it may carry (shorter
    // forms of a code, "overlong" ones, are not UTF-8).
    int need = 0;
    uint32_t code = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3, code = lead & 0x07, least = 0x10000;
    } else {
      // A continuation byte without a lead, or a byte UTF-8 never uses.
      codes[count++] = kReplacementCode;
      invalid = true;
      ++i;
      continue;
    }
    int got = 0;
    while (got < need && i + 1 + got < length && Continuation(b[i + 1 + got])) {
      code = (code << 6) | (b[i + 1 + got] & 0x3F);
      ++got;
    }
    if (got < need) {
      if (i + 1 + got >= length) {
        cut = true;  // the text ends inside the sequence
        break;
      }
      // A byte that cannot continue the sequence: the sequence so far is
      // one invalid character and that byte starts afresh.
      codes[count++] = kReplacementCode;
      invalid = true;
      i += 1 + got;
      continue;
    }
    i += 1 + need;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      codes[count++] = kReplacementCode;
      invalid = true;
    } else if (code > 0xFFFF) {
      codes[count++] = kReplacementCode;  // beyond what a 16-bit code holds
    } else {
      codes[count++] = static_cast<uint16_t>(code);
    }
  }
  if (decoded) *decoded = count;
  return (cut || invalid) ? -1 : count;
}

int Ucs2ToLatin1(const uint16_t* codes, int count, char* output, int outputLength) {
  if (outputLength < count) return 0;
  bool substituted = false;
  for (int i = 0; i < count; ++i) {
    output[i] = CodeToLatin1(codes[i]);
    substituted = substituted || !PrintableLatin1(codes[i]);
  }
  return substituted ? -1 : count;
}

int Utf8ToLatin1(const char* text, int length, char* output, int outputLength) {
  if (outputLength < 0) return -1;
  if (length < 0) length = 0;
  std::vector<uint16_t> codes(static_cast<size_t>(length) + 3);
  int decoded = 0;
  const int whole =
      Utf8ToUcs2(text, length, codes.data(), static_cast<int>(codes.size()), &decoded);
  // Only the characters decoded before a cut are reliable; never write more
  // than the output holds.
  const int count = decoded < outputLength ? decoded : outputLength;
  const int converted = Ucs2ToLatin1(codes.data(), count, output, outputLength);
  output[count] = '\0';
  return (whole < 0 || converted < 0) ? -1 : count;
}

std::string Utf8ToLatin1(const std::string& text) {
  std::vector<char> out(text.size() + 3);
  Utf8ToLatin1(text.data(), static_cast<int>(text.size()), out.data(),
               static_cast<int>(text.size()));
  return std::string(out.data());
}

bool IsUtf8(const std::string& text) {
  std::vector<uint16_t> codes(text.size() + 1);
  return Utf8ToUcs2(text.data(), static_cast<int>(text.size()), codes.data(),
                    static_cast<int>(codes.size())) >= 0;
}

std::string Utf8OrLatin1ToLatin1(const std::string& text) {
  if (IsUtf8(text)) return Utf8ToLatin1(text);
  // Latin-1 already: its characters stay, and its control bytes become the
  // substitute the UTF-8 path gives them, so no character set lets a line
  // break, an escape sequence or a C1 control through to the display.
  std::string shown(text.size(), kLatin1Substitute);
  std::transform(text.begin(), text.end(), shown.begin(),
                 [](char c) { return CodeToLatin1(static_cast<uint8_t>(c)); });
  return shown;
}

TMAString ShownText(const TMAString& text) {
  const std::string shown =
      Utf8OrLatin1ToLatin1(std::string(text.GetString(), static_cast<size_t>(text.GetLength())));
  return TMAString(shown.c_str());
}

std::string ShownLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool lf = end != std::string::npos;
    if (!lf) end = text.size();
    size_t body = end;
    if (lf && body > start && text[body - 1] == '\r') --body;
    out += Utf8OrLatin1ToLatin1(text.substr(start, body - start));
    out.append(text, body, end - body + (lf ? 1 : 0));
    start = end + (lf ? 1 : 0);
  }
  return out;
}
