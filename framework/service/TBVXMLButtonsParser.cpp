/*
 * Reads a Buttons list entry by entry. FirstButton moves the shared cursor to the list's first
 * child and NextButton to the following one. Both then hand the node under the cursor to
 * ReadButton, which checks it and fills the caller's outputs.
 */
#include "framework/service/TBVXMLButtonsParser.h"

TBVXMLButtonsParser::TBVXMLButtonsParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLListParser(kButtons, document, element, "Buttons", true) {}

bool TBVXMLButtonsParser::FirstButton(uint8_t* type, uint8_t* button, uint8_t* mode,
                                      TMAString& extraData) {
  if (!MoveFirst(listNode, &cursor)) return false;
  return ReadButton(type, button, mode, extraData);
}

bool TBVXMLButtonsParser::NextButton(uint8_t* type, uint8_t* button, uint8_t* mode,
                                     TMAString& extraData) {
  if (!MoveNext(&cursor)) return false;
  return ReadButton(type, button, mode, extraData);
}

bool TBVXMLButtonsParser::ReadButton(uint8_t* type, uint8_t* button, uint8_t* mode,
                                     TMAString& extraData) {
  if (!IsElement(cursor, "Button")) return false;
  int value = 0;
  if (!GetAttributeInt(cursor, "Type", &value)) return false;
  *type = static_cast<uint8_t>(value);
  if (!GetAttributeInt(cursor, "Button", &value)) return false;
  *button = static_cast<uint8_t>(value);
  if (!GetAttributeInt(cursor, "Mode", &value)) return false;
  *mode = static_cast<uint8_t>(value);
  // Only a request key (type 1) needs ExtraData. Other keys get an empty string, so the text of an
  // earlier key does not carry over.
  if (*type != kTypeRequest) {
    extraData = "";
    return true;
  }
  return GetAttribute(cursor, "ExtraData", extraData);
}
