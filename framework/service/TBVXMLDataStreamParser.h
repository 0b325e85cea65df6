#pragma once

#include "framework/service/TBVXMLObjectParser.h"

class TBVXMLStreamURLsParser;

// TBVXMLDataStreamParser (type 12): the DataStream of an asset: its stream
// URLs and stream type. Owns streamURLs.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLDataStreamParser : public TBVXMLObjectParser {
 public:
  TBVXMLDataStreamParser(xmlDocPtr document, xmlNodePtr element);
  ~TBVXMLDataStreamParser() override;

  // True when a StreamURLs child parsed; any other child but StreamType,
  // or a StreamType without text, fails.
  bool Parse() override;

  TBVXMLStreamURLsParser* streamURLs;
  int streamType;
};
