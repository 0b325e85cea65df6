/*
 * Escapes text for XML, converts Latin-1 to UTF-8 and drops control characters, and bounds element
 * nesting with a single scan before a text is parsed.
 */
#include "upnp/XmlText.h"

#include <cstdint>

#include "framework/text/CharsetConversion.h"

namespace XmlText {

std::string Escape(const std::string& text) {
  std::string out;
  // Reserves one-eighth extra for entities, so short runs of escaped characters need no
  // reallocation.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Each byte at or above 0x80 becomes two bytes: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string ToUtf8(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    // Bytes below 0x20 other than tab, LF and CR are dropped before the UTF-8 test, while bytes
    // from 0x80 up are kept for it.
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept += ch;
  }
  return ::IsUtf8(kept) ? kept : Latin1ToUtf8(kept);
}

bool NestingWithin(const std::string& text, int limit) {
  int depth = 0;
  const size_t n = text.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    if (text[i] != '<') continue;
    const char next = text[i + 1];
    if (next == '/') {
      if (depth > 0) --depth;
      continue;
    }
    if (next == '?' || next == '!') continue;
    const size_t end = text.find('>', i + 1);
    // An unclosed last tag counts as one more open level, so it passes only when depth plus one is
    // at most limit.
    if (end == std::string::npos) return depth < limit;  // an unclosed last tag
    // A self-closing tag adds no depth, and a closing tag never takes depth below zero:
    // "<a><b/></a>" reaches depth 1.
    if (text[end - 1] != '/' && ++depth > limit) return false;
    i = end;
  }
  return true;
}

}  // namespace XmlText
