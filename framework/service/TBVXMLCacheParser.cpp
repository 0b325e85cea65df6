/*
 * Reads the Cache element. Parse stores the three validities and the MustUpdate flags, and for
 * MustUpdateMenus it keeps that element and points menuCursor at its first child. The menu ids are
 * then read one at a time through that cursor.
 */
#include "framework/service/TBVXMLCacheParser.h"

TBVXMLCacheParser::TBVXMLCacheParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kCache, document, element),
      menusNode(nullptr),
      menuCursor(nullptr),
      validityMenus(0),
      validityPresets(0),
      validityFavourites(0),
      mustUpdateMenus(false),
      mustUpdatePresets(false),
      mustUpdateFavourites(false),
      menuCount(0) {}

bool TBVXMLCacheParser::Parse() {
  if (!IsElement(element, "Cache")) return false;
  if (!GetAttributeInt(element, "ValidityMenus", &validityMenus) ||
      !GetAttributeInt(element, "ValidityPresets", &validityPresets) ||
      !GetAttributeInt(element, "ValidityFavourites", &validityFavourites))
    return false;
  for (xmlNodePtr child = element->children; child; child = child->next) {
    if (IsElement(child, "MustUpdateMenus")) {
      // A second MustUpdateMenus replaces the first, so the last one's children are the ones read
      // and counted.
      menusNode = child;
      menuCursor = child->children;
      mustUpdateMenus = true;
      menuCount = CountChildren(child);
    } else if (IsElement(child, "MustUpdatePresets")) {
      mustUpdatePresets = true;
    } else if (IsElement(child, "MustUpdateFavourites")) {
      mustUpdateFavourites = true;
    } else {
      return false;
    }
  }
  return true;
}

bool TBVXMLCacheParser::FirstMenuToUpdate(int* menuID) {
  if (!menusNode) return false;
  menuCursor = menusNode->children;
  return ReadMenuToUpdate(menuID);
}

bool TBVXMLCacheParser::NextMenuToUpdate(int* menuID) {
  if (!menuCursor) return false;
  // The cursor moves before the read. Parse already left it on the first child, so a call made
  // without FirstMenuToUpdate reads the second child.
  menuCursor = menuCursor->next;
  return ReadMenuToUpdate(menuID);
}

bool TBVXMLCacheParser::ReadMenuToUpdate(int* menuID) {
  return IsElement(menuCursor, "MenuID") && GetTextInt(menuCursor, menuID);
}
