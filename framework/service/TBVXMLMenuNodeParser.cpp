/*
 * Parses a menu whose first child is a Node and walks that Node's children as MenuItems in both
 * directions. Parse reads the same required Menu attributes as the asset parser and places
 * itemCursor on the Node's first child. The First and Last moves look the Node up again each time
 * through NodeElement rather than storing it.
 */
#include "framework/service/TBVXMLMenuNodeParser.h"

TBVXMLMenuNodeParser::TBVXMLMenuNodeParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kMenuNode, document, element),
      itemCursor(nullptr),
      menuID(0),
      iconID(0),
      backMenuID(0),
      isCachable(true),
      itemCount(0) {}

bool TBVXMLMenuNodeParser::Parse() {
  if (!IsElement(element, "Menu")) return false;
  if (!GetAttributeInt(element, "MenuID", &menuID) || !GetShownAttribute(element, "Title", title) ||
      !GetAttributeInt(element, "IconID", &iconID) ||
      !GetAttributeInt(element, "BackMenuID", &backMenuID) ||
      !GetAttributeBool(element, "IsCachable", &isCachable))
    return false;
  xmlNodePtr node = NodeElement();
  if (!node) return false;
  itemCursor = node->children;
  // itemCount counts Node's children before any of them is checked as a MenuItem.
  itemCount = CountChildren(node);
  return true;
}

xmlNodePtr TBVXMLMenuNodeParser::NodeElement() const {
  // Null when there is no element or its first child node is not a Node; MoveFirst and MoveLast
  // then get null.
  if (!element || !IsElement(element->children, "Node")) return nullptr;
  return element->children;
}

bool TBVXMLMenuNodeParser::FirstMenuItem(int* menuID, TMAString& title, int* iconID) {
  if (!MoveFirst(NodeElement(), &itemCursor)) return false;
  return ReadMenuItem(menuID, title, iconID);
}

bool TBVXMLMenuNodeParser::NextMenuItem(int* menuID, TMAString& title, int* iconID) {
  if (!MoveNext(&itemCursor)) return false;
  return ReadMenuItem(menuID, title, iconID);
}

bool TBVXMLMenuNodeParser::PreviousMenuItem(int* menuID, TMAString& title, int* iconID) {
  if (!MovePrevious(&itemCursor)) return false;
  return ReadMenuItem(menuID, title, iconID);
}

bool TBVXMLMenuNodeParser::LastMenuItem(int* menuID, TMAString& title, int* iconID) {
  if (!MoveLast(NodeElement(), &itemCursor)) return false;
  return ReadMenuItem(menuID, title, iconID);
}

bool TBVXMLMenuNodeParser::ReadMenuItem(int* menuID, TMAString& title, int* iconID) {
  return IsElement(itemCursor, "MenuItem") && GetAttributeInt(itemCursor, "MenuID", menuID) &&
         GetShownAttribute(itemCursor, "Title", title) &&
         GetAttributeInt(itemCursor, "IconID", iconID);
}
