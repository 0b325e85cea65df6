#pragma once

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLMenuNodeParser (type 3): a menu of entries: a Menu element whose
// first child is Node, whose MenuItem children are the entries, read one at
// a time by a cursor.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLMenuNodeParser : public TBVXMLObjectParser {
 public:
  TBVXMLMenuNodeParser(xmlDocPtr document, xmlNodePtr element);

  // MenuID, Title, IconID, BackMenuID and IsCachable are required, and
  // the first child must be Node; an empty Node is a menu without entries.
  bool Parse() override;

  bool FirstMenuItem(int* menuID, TMAString& title, int* iconID);
  bool NextMenuItem(int* menuID, TMAString& title, int* iconID);
  bool PreviousMenuItem(int* menuID, TMAString& title, int* iconID);
  bool LastMenuItem(int* menuID, TMAString& title, int* iconID);

  xmlNodePtr itemCursor;
  int menuID;
  TMAString title;
  int iconID;
  int backMenuID;
  bool isCachable;
  // Child nodes of Node of every kind, not only MenuItem elements.
  int itemCount;

 private:
  // The Node element, or none when the menu's first child is not one.
  xmlNodePtr NodeElement() const;
  bool ReadMenuItem(int* menuID, TMAString& title, int* iconID);
};
