#pragma once
// Text that the renderer puts inside XML it builds itself (the DIDL-Lite of
// a track, the LastChange event document, and that document as the text
// content of a GENA property): escaped, and in UTF-8 as XML requires.
//
// Threading: pure functions.

#include <string>

namespace XmlText {

// &, <, >, " and ' as entities; everything else unchanged.
std::string Escape(const std::string& text);

// Latin-1 bytes as UTF-8, every byte one character.
std::string Latin1ToUtf8(const std::string& text);

// The controller's display texts are Latin-1, but some (the tags of a media
// server's track) arrive as the server sent them, in UTF-8. A text that is
// valid UTF-8 is kept; any other is read as Latin-1 and converted. Control
// characters that XML 1.0 forbids are dropped.
std::string ToUtf8(const std::string& text);

// True when no element of text lies deeper than limit levels: a linear
// scan of the tags (an unclosed one counts as open), made before an answer
// from the network reaches a parser whose cost grows with the square of the
// nesting. Comments and declarations are not elements.
bool NestingWithin(const std::string& text, int limit);

}  // namespace XmlText
