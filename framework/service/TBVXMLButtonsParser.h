#pragma once

#include <cstdint>

#include "framework/service/TBVXMLListParser.h"

// TBVXMLButtonsParser (type 14): the keys of a transaction screen, one
// Button element each, read one at a time in document order.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLButtonsParser : public TBVXMLListParser {
 public:
  // A key of this type sends its extra data back to the service.
  static constexpr uint8_t kTypeRequest = 1;

  // Parse: the element must be Buttons, with at least one child node.
  TBVXMLButtonsParser(xmlDocPtr document, xmlNodePtr element);

  bool FirstButton(uint8_t* type, uint8_t* button, uint8_t* mode, TMAString& extraData);
  bool NextButton(uint8_t* type, uint8_t* button, uint8_t* mode, TMAString& extraData);

 private:
  bool ReadButton(uint8_t* type, uint8_t* button, uint8_t* mode, TMAString& extraData);
};
