/*
 * Parses a DataStream element, building and owning a StreamURLs sub-parser; StreamType is optional
 * and stays 0 when absent.
 */
#include "framework/service/TBVXMLDataStreamParser.h"

#include "framework/service/TBVXMLStreamURLsParser.h"

TBVXMLDataStreamParser::TBVXMLDataStreamParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kDataStream, document, element), streamURLs(nullptr), streamType(0) {}

TBVXMLDataStreamParser::~TBVXMLDataStreamParser() { delete streamURLs; }

bool TBVXMLDataStreamParser::Parse() {
  if (!IsElement(element, "DataStream") || !element->children) return false;
  for (xmlNodePtr child = element->children; child; child = child->next) {
    if (IsElement(child, "StreamURLs")) {
      // A repeated StreamURLs replaces the earlier sub-parser, so only the last one counts.
      delete streamURLs;
      streamURLs = new TBVXMLStreamURLsParser(document, child);
      if (!streamURLs->Parse()) return false;
    } else if (IsElement(child, "StreamType")) {
      if (!GetTextInt(child, &streamType)) return false;
    } else {
      return false;
    }
  }
  // A DataStream that holds only a StreamType fails here.
  return streamURLs != nullptr;
}
