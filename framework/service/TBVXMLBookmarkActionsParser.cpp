/*
 * Reads the BookmarkAction elements of a BookmarkActions list one at a time. FirstBookmarkAction
 * moves the cursor to the first entry and NextBookmarkAction moves it on from where the last call
 * left it. Both then read the element under the cursor into the caller's outputs through
 * ReadBookmarkAction.
 */
#include "framework/service/TBVXMLBookmarkActionsParser.h"

TBVXMLBookmarkActionsParser::TBVXMLBookmarkActionsParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLListParser(kBookmarkActions, document, element, "BookmarkActions", true) {}

bool TBVXMLBookmarkActionsParser::FirstBookmarkAction(int* beginTime, int* endTime,
                                                      TMAString& extraData, bool* showUser,
                                                      TMAString& showUserTitle,
                                                      bool* addInContextualMenu,
                                                      TMAString& contextualMenuTitle) {
  // A list with no first entry gives false and nothing is read.
  if (!MoveFirst(listNode, &cursor)) return false;
  return ReadBookmarkAction(beginTime, endTime, extraData, showUser, showUserTitle,
                            addInContextualMenu, contextualMenuTitle);
}

bool TBVXMLBookmarkActionsParser::NextBookmarkAction(int* beginTime, int* endTime,
                                                     TMAString& extraData, bool* showUser,
                                                     TMAString& showUserTitle,
                                                     bool* addInContextualMenu,
                                                     TMAString& contextualMenuTitle) {
  // Continues from the cursor that First or an earlier Next left.
  if (!MoveNext(&cursor)) return false;
  return ReadBookmarkAction(beginTime, endTime, extraData, showUser, showUserTitle,
                            addInContextualMenu, contextualMenuTitle);
}

bool TBVXMLBookmarkActionsParser::ReadBookmarkAction(int* beginTime, int* endTime,
                                                     TMAString& extraData, bool* showUser,
                                                     TMAString& showUserTitle,
                                                     bool* addInContextualMenu,
                                                     TMAString& contextualMenuTitle) {
  // An entry under the cursor with another name gives false, and the outputs are not touched.
  if (!IsElement(cursor, "BookmarkAction")) return false;
  // All four attributes are required; when one fails, the outputs read before it keep their new
  // values.
  if (!GetAttributeInt(cursor, "BeginTime", beginTime) ||
      !GetAttributeInt(cursor, "EndTime", endTime) ||
      !GetAttribute(cursor, "ExtraData", extraData) ||
      !GetAttributeBool(cursor, "ShowUser", showUser))
    return false;
  // A title is required only when ShowUser is true; otherwise it is emptied, so no title is left
  // over from an earlier action.
  if (!*showUser)
    showUserTitle = "";
  else if (!GetShownAttribute(cursor, "ShowUserTitle", showUserTitle))
    return false;
  if (!GetAttributeBool(cursor, "AddInContextualMenu", addInContextualMenu)) return false;
  // The same rule as for ShowUser: the menu title is read only when the action goes into the menu.
  if (!*addInContextualMenu)
    contextualMenuTitle = "";
  else if (!GetShownAttribute(cursor, "ContextualMenuTitle", contextualMenuTitle))
    return false;
  // Every output now belongs to this one action.
  return true;
}
