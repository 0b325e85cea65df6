/*
 * Reads a Presets list by moving the base cursor over the element's children and reading the node
 * it lands on. Every public method moves first and then calls ReadPreset. A false result from a
 * node that is not a valid Preset therefore leaves the cursor on that node, and a following
 * NextPreset continues past it.
 */
#include "framework/service/TBVXMLPresetsParser.h"

TBVXMLPresetsParser::TBVXMLPresetsParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLListParser(kPresets, document, element, "Presets", false) {}

bool TBVXMLPresetsParser::FirstPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID) {
  // The Presets element is itself the list, so its direct children are the presets.
  if (!MoveFirst(element, &cursor)) return false;
  return ReadPreset(button, menuID, title, iconID);
}

bool TBVXMLPresetsParser::NextPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID) {
  if (!MoveNext(&cursor)) return false;
  return ReadPreset(button, menuID, title, iconID);
}

bool TBVXMLPresetsParser::PreviousPreset(uint8_t* button, int* menuID, TMAString& title,
                                         int* iconID) {
  if (!MovePrevious(&cursor)) return false;
  return ReadPreset(button, menuID, title, iconID);
}

bool TBVXMLPresetsParser::LastPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID) {
  if (!MoveLast(element, &cursor)) return false;
  return ReadPreset(button, menuID, title, iconID);
}

// The outputs are written in order, so when a later attribute is missing, earlier ones are already
// set; for example button is written before MenuID is read.
bool TBVXMLPresetsParser::ReadPreset(uint8_t* button, int* menuID, TMAString& title, int* iconID) {
  if (!IsElement(cursor, "Preset")) return false;
  int value = 0;
  // The whole number is checked, so 257 is refused rather than taken as
  // key 1 through its low byte.
  if (!GetAttributeInt(cursor, "Button", &value) || value < kFirstButton || value > kLastButton)
    return false;
  *button = static_cast<uint8_t>(value);
  return GetAttributeInt(cursor, "MenuID", menuID) && GetShownAttribute(cursor, "Title", title) &&
         GetAttributeInt(cursor, "IconID", iconID);
}
