/*
 * Parses a Localization element and reads its MenuItem children forward through one cursor, which
 * Parse leaves on the first child.
 */
#include "framework/service/TBVXMLLocalizationParser.h"

TBVXMLLocalizationParser::TBVXMLLocalizationParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kLocalization, document, element),
      cursor(nullptr),
      status(0),
      currentID(0),
      itemCount(0) {}

bool TBVXMLLocalizationParser::Parse() {
  if (!IsElement(element, "Localization")) return false;
  int value = 0;
  if (!GetAttributeInt(element, "Status", &value)) return false;
  // Status is narrowed to 8 bits, so 257 is stored as 1.
  status = static_cast<uint8_t>(value);
  if (!GetAttributeInt(element, "CurrentID", &currentID)) return false;
  if (!element->children) return false;
  cursor = element->children;
  // Only the first child is checked now; a later node that is not a MenuItem fails only when
  // NextMenuItem reaches it.
  if (!IsElement(cursor, "MenuItem")) return false;
  itemCount = CountChildren(element);
  return true;
}

bool TBVXMLLocalizationParser::FirstMenuItem(int* menuID, TMAString& title, int* iconID) {
  if (!MoveFirst(element, &cursor)) return false;
  return ReadMenuItem(menuID, title, iconID);
}

bool TBVXMLLocalizationParser::NextMenuItem(int* menuID, TMAString& title, int* iconID) {
  if (!MoveNext(&cursor)) return false;
  return ReadMenuItem(menuID, title, iconID);
}

bool TBVXMLLocalizationParser::ReadMenuItem(int* menuID, TMAString& title, int* iconID) {
  // The checks stop at the first failure, so menuID may already be written when Title or IconID is
  // missing.
  return IsElement(cursor, "MenuItem") && GetAttributeInt(cursor, "MenuID", menuID) &&
         GetShownAttribute(cursor, "Title", title) && GetAttributeInt(cursor, "IconID", iconID);
}
