/*
 * Navigates Info elements, and inside the current Info its InfoItem children, through two cursors.
 * Every move of the Info cursor goes through SelectAndReadInfo. It puts the item cursor back on
 * that Info's first child and recounts itemCount before reading the Info, so item reads work
 * within the Info last moved to.
 */
#include "framework/service/TBVXMLInfosParser.h"

#include "framework/service/TBVXMLBase64Data.h"

TBVXMLInfosParser::TBVXMLInfosParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kInfos, document, element),
      infoCursor(nullptr),
      itemCursor(nullptr),
      delayOfNextRequest(0),
      infoCount(0),
      itemCount(0) {}

bool TBVXMLInfosParser::Parse() {
  if (!IsElement(element, "Infos")) return false;
  if (!GetAttributeInt(element, "DelayOfNextRequest", &delayOfNextRequest)) return false;
  // An Infos element with no child fails here. SelectFirstItem then also requires the first child
  // to have a child of its own, though whether that first child is an Info is checked only when it
  // is read.
  if (!element->children) return false;
  infoCursor = element->children;
  infoCount = CountChildren(element);
  return SelectFirstItem();
}

bool TBVXMLInfosParser::SelectFirstItem() {
  itemCursor = infoCursor ? infoCursor->children : nullptr;
  itemCount = CountChildren(infoCursor);
  return itemCursor != nullptr;
}

bool TBVXMLInfosParser::SelectAndReadInfo(TMAString& staticText, TBVXMLBase64Data* icon) {
  // The item cursor is reset before ReadInfo, so even when the Info's text is missing, the items
  // already follow the new Info.
  if (!SelectFirstItem()) return false;
  return ReadInfo(staticText, icon);
}

bool TBVXMLInfosParser::FirstInfo(TMAString& staticText, TBVXMLBase64Data* icon) {
  if (!MoveFirst(element, &infoCursor)) return false;
  return SelectAndReadInfo(staticText, icon);
}

bool TBVXMLInfosParser::NextInfo(TMAString& staticText, TBVXMLBase64Data* icon) {
  if (!MoveNext(&infoCursor)) return false;
  return SelectAndReadInfo(staticText, icon);
}

bool TBVXMLInfosParser::PreviousInfo(TMAString& staticText, TBVXMLBase64Data* icon) {
  if (!MovePrevious(&infoCursor)) return false;
  return SelectAndReadInfo(staticText, icon);
}

bool TBVXMLInfosParser::LastInfo(TMAString& staticText, TBVXMLBase64Data* icon) {
  if (!MoveLast(element, &infoCursor)) return false;
  return SelectAndReadInfo(staticText, icon);
}

bool TBVXMLInfosParser::FirstInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon) {
  if (!SelectFirstItem()) return false;
  return ReadInfoItem(scrollingText, icon);
}

bool TBVXMLInfosParser::NextInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon) {
  if (!MoveNext(&itemCursor)) return false;
  return ReadInfoItem(scrollingText, icon);
}

bool TBVXMLInfosParser::PreviousInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon) {
  if (!MovePrevious(&itemCursor)) return false;
  return ReadInfoItem(scrollingText, icon);
}

bool TBVXMLInfosParser::LastInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon) {
  if (!infoCursor || !MoveLast(infoCursor, &itemCursor)) return false;
  // Recounted because the item cursor is moved here without going through SelectFirstItem.
  itemCount = CountChildren(infoCursor);
  return ReadInfoItem(scrollingText, icon);
}

bool TBVXMLInfosParser::ReadInfo(TMAString& staticText, TBVXMLBase64Data* icon) {
  if (!IsElement(infoCursor, "Info") || !GetShownAttribute(infoCursor, "StaticText", staticText))
    return false;
  ReadIcon(infoCursor, icon);
  return true;
}

bool TBVXMLInfosParser::ReadInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon) {
  if (!IsElement(itemCursor, "InfoItem") ||
      !GetShownAttribute(itemCursor, "ScrollingText", scrollingText))
    return false;
  ReadIcon(itemCursor, icon);
  return true;
}

void TBVXMLInfosParser::ReadIcon(xmlNodePtr node, TBVXMLBase64Data* icon) {
  if (!icon) return;
  TMAString text;
  // An entry without IconData clears the caller's icon, so an earlier entry's image is not shown
  // with it.
  if (GetAttribute(node, "IconData", text))
    icon->SetBase64(text);
  else
    icon->Clear();
}
