#pragma once
// Prefix and suffix tests of a text: exact, or blind to ASCII case for the
// schemes, extensions and header names that peers spell as they like.
//
// The overloads for a C string take the names FFmpeg hands out, which may
// be null: a null name starts and ends with nothing but the empty text.
//
// Threading: pure functions.

#include <cstddef>
#include <string_view>
#include <strings.h>

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

inline bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

inline bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

inline bool StartsWith(const char* text, std::string_view prefix) {
  return StartsWith(text != nullptr ? std::string_view(text) : std::string_view(), prefix);
}
