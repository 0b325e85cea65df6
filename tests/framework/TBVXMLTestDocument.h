/*
 * Test helpers: they wrap service parts in a Brisval root that declares ISO-8859-1 and pass the
 * text to TBVXMLParser::Parse as a sized TMAString, so zero bytes get through. They also turn a
 * TMAString back into its exact bytes for comparison.
 */
#pragma once

#include <string>

#include "framework/service/TBVXMLParser.h"
#include "framework/text/TMAString.h"

// Wraps parts in the root element the service sends.
inline std::string BrisvalDocument(const std::string& parts) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Brisval Version=\"1.5.0\">" + parts +
         "</Brisval>";
}

inline bool ParseText(TBVXMLParser& parser, const std::string& text) {
  TMAString s;
  s.SetData(text.data(), static_cast<int>(text.size()));
  return parser.Parse(s);
}

inline bool ParseParts(TBVXMLParser& parser, const std::string& parts) {
  return ParseText(parser, BrisvalDocument(parts));
}

inline std::string Bytes(const TMAString& s) {
  return std::string(s.GetString(), static_cast<size_t>(s.GetLength()));
}
