/*
 * Walks the StreamURLs list forward from listNode, reading each StreamURL's optional endpoint
 * attributes and its required URL text into the caller's outputs.
 */
#include "framework/service/TBVXMLStreamURLsParser.h"

TBVXMLStreamURLsParser::TBVXMLStreamURLsParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLListParser(kStreamURLs, document, element, "StreamURLs", true) {}

bool TBVXMLStreamURLsParser::FirstStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port,
                                            TMAString& url, uint8_t* access) {
  // When listNode has no children this fails and the cursor is left untouched.
  if (!MoveFirst(listNode, &cursor)) return false;
  return ReadStreamURL(host, ipAddress, port, url, access);
}

bool TBVXMLStreamURLsParser::NextStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port,
                                           TMAString& url, uint8_t* access) {
  if (!MoveNext(&cursor)) return false;
  return ReadStreamURL(host, ipAddress, port, url, access);
}

bool TBVXMLStreamURLsParser::ReadStreamURL(TMAString& host, TMAString& ipAddress, uint16_t* port,
                                           TMAString& url, uint8_t* access) {
  if (!IsElement(cursor, "StreamURL")) return false;
  if (!GetAttribute(cursor, "Host", host)) host = "";
  if (!GetAttribute(cursor, "IPAddress", ipAddress)) ipAddress = "";
  int value = 0;
  *port = GetAttributeInt(cursor, "Port", &value) ? static_cast<uint16_t>(value) : 0;
  value = 0;
  *access = GetAttributeInt(cursor, "Access", &value) ? static_cast<uint8_t>(value) : 0;
  // The result depends only on the URL text; host, address, port and access are written even when
  // it is missing.
  return GetText(cursor, url);
}
