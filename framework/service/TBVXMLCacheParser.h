#pragma once

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLCacheParser (type 2): the cache-control part of a document: how
// long menus, presets and favourites stay valid, and which of them must be
// fetched again (the menus by id, read one at a time by a cursor).
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLCacheParser : public TBVXMLObjectParser {
 public:
  TBVXMLCacheParser(xmlDocPtr document, xmlNodePtr element);

  // The three validities are required; any child other than the three
  // MustUpdate elements fails.
  bool Parse() override;

  // False when there is no MustUpdateMenus or it is empty; otherwise the
  // cursor goes to its first child, which must be a MenuID with a text.
  bool FirstMenuToUpdate(int* menuID);
  // Past the last child the cursor becomes unset and every later call is
  // false. A node that is not a MenuID with a text gives false and the
  // next call goes on after it.
  bool NextMenuToUpdate(int* menuID);

  xmlNodePtr menusNode;
  xmlNodePtr menuCursor;
  int validityMenus;  // seconds
  int validityPresets;
  int validityFavourites;
  bool mustUpdateMenus;
  bool mustUpdatePresets;
  bool mustUpdateFavourites;
  int menuCount;

 private:
  bool ReadMenuToUpdate(int* menuID);
};
