#pragma once

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLBookmarkActionsParser (type 13): the BookmarkActions list of an
// asset, read one BookmarkAction at a time in document order.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLBookmarkActionsParser : public TBVXMLObjectParser {
 public:
  TBVXMLBookmarkActionsParser(xmlDocPtr document, xmlNodePtr element);

  // The element must be BookmarkActions with at least one child node.
  bool Parse() override;

  bool FirstBookmarkAction(int* beginTime, int* endTime, TMAString& extraData, bool* showUser,
                           TMAString& showUserTitle, bool* addInContextualMenu,
                           TMAString& contextualMenuTitle);
  bool NextBookmarkAction(int* beginTime, int* endTime, TMAString& extraData, bool* showUser,
                          TMAString& showUserTitle, bool* addInContextualMenu,
                          TMAString& contextualMenuTitle);

  xmlNodePtr listNode;
  xmlNodePtr cursor;
  int count;

 private:
  bool ReadBookmarkAction(int* beginTime, int* endTime, TMAString& extraData, bool* showUser,
                          TMAString& showUserTitle, bool* addInContextualMenu,
                          TMAString& contextualMenuTitle);
};
