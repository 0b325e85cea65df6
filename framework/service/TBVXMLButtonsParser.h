#pragma once

#include <cstdint>

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLButtonsParser (type 14): the keys of a transaction screen, one
// Button element each, read one at a time in document order.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLButtonsParser : public TBVXMLObjectParser {
 public:
  // A key of this type sends its extra data back to the service.
  static constexpr uint8_t kTypeRequest = 1;

  TBVXMLButtonsParser(xmlDocPtr document, xmlNodePtr element);

  // The element must be Buttons with at least one child node.
  bool Parse() override;

  bool FirstButton(uint8_t* type, uint8_t* button, uint8_t* mode, TMAString& extraData);
  bool NextButton(uint8_t* type, uint8_t* button, uint8_t* mode, TMAString& extraData);

  xmlNodePtr listNode;
  xmlNodePtr cursor;
  int count;

 private:
  bool ReadButton(uint8_t* type, uint8_t* button, uint8_t* mode, TMAString& extraData);
};
