#pragma once
// UTF-8 to Latin-1 for the texts that reach the display: media servers,
// control points, the tags of audio files and network names come in UTF-8,
// the controller and the display work with single-byte Latin-1.
//
// The decoder follows UTF-8's rules: one to four byte sequences, continuation
// bytes checked, overlong forms, surrogates and codes past U+10FFFF refused.
// What the display cannot show becomes a visible substitute, never a control
// byte: a code above 255 (Cyrillic, CJK, the euro sign), a code beyond the
// 16-bit range, an invalid byte and a control code all become '?'.
//
// A text whose last sequence is cut off by its end keeps the characters
// decoded before the cut and drops the cut sequence.
//
// Threading: pure functions.

#include <cstdint>
#include <string>

class TMAString;

// The code that stands for a sequence that is not valid UTF-8 or for a
// character beyond 16 bits.
constexpr uint16_t kReplacementCode = 0xFFFD;
// The byte a code the display cannot show becomes.
constexpr char kLatin1Substitute = '?';

// The Latin-1 byte of one character code: the code itself when the display
// can show it, else kLatin1Substitute.
char CodeToLatin1(uint32_t code);

// Decodes length bytes of text into at most capacity 16-bit codes. The number
// of codes, or -1 when a multi-byte sequence is cut off by the end of the
// text or a sequence was invalid (it gave kReplacementCode); decoded (when
// given) receives the number of codes written (before the cut, if any).
int Utf8ToUcs2(const char* text, int length, uint16_t* codes, int capacity, int* decoded = nullptr);

// One byte per code: the code itself when it is a printable Latin-1
// character, else kLatin1Substitute. count, or -1 when some code was
// substituted; 0, nothing written, when outputLength is below count. Writes
// no NUL.
int Ucs2ToLatin1(const uint16_t* codes, int count, char* output, int outputLength);

// Converts the first length bytes of text into output and ends it with a NUL.
// outputLength is the most characters written, so output needs
// outputLength + 1 bytes; a result never has more characters than the input
// has bytes. The number of characters written, or -1 when a character was
// substituted or a sequence was cut off by the end of the text.
int Utf8ToLatin1(const char* text, int length, char* output, int outputLength);

// The same over strings.
std::string Utf8ToLatin1(const std::string& text);

// True when text is well-formed UTF-8 (pure ASCII is).
bool IsUtf8(const std::string& text);

// For a text whose character set nobody states (a file name on a USB key, a
// title a radio server sends): a text that is valid UTF-8 is converted as
// Utf8ToLatin1 does; any other text is taken to be Latin-1 already, as older
// writers send it, and keeps its bytes except the control codes (C0, DEL and
// C1), which become kLatin1Substitute as they do from UTF-8. The result has
// no control byte whichever character set the text was in.
std::string Utf8OrLatin1ToLatin1(const std::string& text);

// The one door for a text from outside (a USB key's file, a set-up or
// factory file, a peer's answer) on its way to the display or a log line:
// Utf8OrLatin1ToLatin1 of all its bytes, a NUL among them included.
TMAString ShownText(const TMAString& text);

// Utf8OrLatin1ToLatin1 of each line of a text, each judged on its own; the
// line ends (LF, or CR LF) stay, so that a file read line by line keeps its
// lines and no value gains a byte.
std::string ShownLines(const std::string& text);
