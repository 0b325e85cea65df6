#pragma once

#include "framework/service/TBVXMLListParser.h"

// TBVXMLBookmarkActionsParser (type 13): the BookmarkActions list of an
// asset, read one BookmarkAction at a time in document order.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLBookmarkActionsParser : public TBVXMLListParser {
 public:
  // Parse: the element must be BookmarkActions, with at least one child node.
  TBVXMLBookmarkActionsParser(xmlDocPtr document, xmlNodePtr element);

  bool FirstBookmarkAction(int* beginTime, int* endTime, TMAString& extraData, bool* showUser,
                           TMAString& showUserTitle, bool* addInContextualMenu,
                           TMAString& contextualMenuTitle);
  bool NextBookmarkAction(int* beginTime, int* endTime, TMAString& extraData, bool* showUser,
                          TMAString& showUserTitle, bool* addInContextualMenu,
                          TMAString& contextualMenuTitle);

 private:
  bool ReadBookmarkAction(int* beginTime, int* endTime, TMAString& extraData, bool* showUser,
                          TMAString& showUserTitle, bool* addInContextualMenu,
                          TMAString& contextualMenuTitle);
};
