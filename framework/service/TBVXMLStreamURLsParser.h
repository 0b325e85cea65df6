#pragma once

#include <cstdint>

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLStreamURLsParser (type 10): the StreamURLs list of a stream
// description, read one StreamURL at a time in document order.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLStreamURLsParser : public TBVXMLObjectParser {
 public:
  TBVXMLStreamURLsParser(xmlDocPtr document, xmlNodePtr element);

  // The element must be StreamURLs with at least one child node; the items
  // themselves are read by the cursor.
  bool Parse() override;

  bool FirstStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port, TMAString& url,
                      uint8_t* access);
  bool NextStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port, TMAString& url,
                     uint8_t* access);

  xmlNodePtr listNode;
  xmlNodePtr cursor;
  int count;

 private:
  // A StreamURL element: Host, IPAddress, Port and Access are optional
  // (empty or 0), the URL text is required.
  bool ReadStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port, TMAString& url,
                     uint8_t* access);
};
