#pragma once
// UTF-8 to Latin-1 for the texts the UPnP program puts into title fields of
// the link: media servers send UTF-8, the controller and the display work
// with single-byte Latin-1.
//
// The decoder is deliberately simple (it is what the display's glyph table
// needs): one, two and three byte sequences, the bytes after a lead byte
// taken without checking them, and a code above 255 cut to its low byte (the
// euro sign U+20AC becomes 0xAC) rather than replaced.
//
// A text whose last sequence is cut off by its end keeps the characters
// decoded before the cut and drops the cut sequence.
//
// Threading: pure functions.

#include <cstdint>
#include <string>

// Decodes length bytes of text into at most capacity 16-bit codes. The number
// of codes, or -1 when a multi-byte sequence is cut off by the end of the
// text; decoded (when given) receives the number of codes written before the
// cut (or the count when nothing was cut).
int Utf8ToUcs2(const char* text, int length, uint16_t* codes, int capacity, int* decoded = nullptr);

// Keeps the low 8 bits of each code. count, or -1 when some code was above
// 255; 0, nothing written, when outputLength is below count. Writes no NUL.
int Ucs2ToLatin1(const uint16_t* codes, int count, char* output, int outputLength);

// Converts the first length bytes of text into output and ends it with a NUL.
// outputLength is the most characters written, so output needs
// outputLength + 1 bytes; a result never has more characters than the input
// has bytes. The number of characters written, or -1 when a character was
// cut to 8 bits or a sequence was cut off by the end of the text.
int Utf8ToLatin1(const char* text, int length, char* output, int outputLength);

// The same over strings.
std::string Utf8ToLatin1(const std::string& text);
