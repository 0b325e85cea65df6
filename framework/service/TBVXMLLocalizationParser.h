#pragma once

#include <cstdint>

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLLocalizationParser (type 15): the service's regional offers, one
// MenuItem each, read one at a time in document order.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLLocalizationParser : public TBVXMLObjectParser {
 public:
  TBVXMLLocalizationParser(xmlDocPtr document, xmlNodePtr element);

  // Status and CurrentID are required and the first child node must be a
  // MenuItem element.
  bool Parse() override;

  bool FirstMenuItem(int* menuID, TMAString& title, int* iconID);
  bool NextMenuItem(int* menuID, TMAString& title, int* iconID);

  xmlNodePtr cursor;
  uint8_t status;
  int currentID;
  int itemCount;

 private:
  bool ReadMenuItem(int* menuID, TMAString& title, int* iconID);
};
