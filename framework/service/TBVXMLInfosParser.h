#pragma once

#include "framework/service/TBVXMLObjectParser.h"

class TBVXMLBase64Data;

// TBVXMLInfosParser (type 7): information texts: Info elements, each with a
// static text, an optional icon and InfoItem children with a scrolling text
// and an optional icon. Two cursors: one on the current Info, one on the
// current item of that Info.
//
// The icons belong to the caller: each read fills the given one or clears
// it; a null icon is not touched.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLInfosParser : public TBVXMLObjectParser {
 public:
  TBVXMLInfosParser(xmlDocPtr document, xmlNodePtr element);

  // DelayOfNextRequest is required, and the first Info must have a child.
  bool Parse() override;

  // Move the Info cursor, select that Info's first item and read the Info;
  // false (the cursor moved, itemCount 0) when the Info has no child.
  bool FirstInfo(TMAString& staticText, TBVXMLBase64Data* icon);
  bool NextInfo(TMAString& staticText, TBVXMLBase64Data* icon);
  bool PreviousInfo(TMAString& staticText, TBVXMLBase64Data* icon);
  bool LastInfo(TMAString& staticText, TBVXMLBase64Data* icon);

  bool FirstInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon);
  bool NextInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon);
  bool PreviousInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon);
  bool LastInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon);

  xmlNodePtr infoCursor;
  xmlNodePtr itemCursor;
  int delayOfNextRequest;
  int infoCount;
  int itemCount;

 private:
  // itemCursor := the current Info's first child, itemCount recounted;
  // false when there is none.
  bool SelectFirstItem();
  bool SelectAndReadInfo(TMAString& staticText, TBVXMLBase64Data* icon);
  bool ReadInfo(TMAString& staticText, TBVXMLBase64Data* icon);
  bool ReadInfoItem(TMAString& scrollingText, TBVXMLBase64Data* icon);
  static void ReadIcon(xmlNodePtr node, TBVXMLBase64Data* icon);
};
