#pragma once

#include <cstdint>

#include "framework/service/TBVXMLListParser.h"

// TBVXMLStreamURLsParser (type 10): the StreamURLs list of a stream
// description, read one StreamURL at a time in document order.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLStreamURLsParser : public TBVXMLListParser {
 public:
  // Parse: the element must be StreamURLs, with at least one child node.
  TBVXMLStreamURLsParser(xmlDocPtr document, xmlNodePtr element);

  bool FirstStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port, TMAString& url,
                      uint8_t* access);
  bool NextStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port, TMAString& url,
                     uint8_t* access);

 private:
  // A StreamURL element: Host, IPAddress, Port and Access are optional
  // (empty or 0), the URL text is required.
  bool ReadStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port, TMAString& url,
                     uint8_t* access);
};
