/*
 * Walks a Favourites list in both directions. The four public moves put the shared cursor on the
 * list element's first, next, previous or last child, and ReadFavourite then checks the node under
 * it and fills every output. Entries are not required, so an empty Favourites element parses and
 * the cursor starts null.
 */
#include "framework/service/TBVXMLFavouritesParser.h"

TBVXMLFavouritesParser::TBVXMLFavouritesParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLListParser(kFavourites, document, element, "Favourites", false) {}

bool TBVXMLFavouritesParser::FirstFavourite(int* favouriteID, TMAString& title, int* status,
                                            bool* canContinuePlaying, int* menuID,
                                            int* listenStartTime,
                                            TMAString (&textLines)[kTextLineCount]) {
  if (!MoveFirst(element, &cursor)) return false;
  return ReadFavourite(favouriteID, title, status, canContinuePlaying, menuID, listenStartTime,
                       textLines);
}

bool TBVXMLFavouritesParser::NextFavourite(int* favouriteID, TMAString& title, int* status,
                                           bool* canContinuePlaying, int* menuID,
                                           int* listenStartTime,
                                           TMAString (&textLines)[kTextLineCount]) {
  if (!MoveNext(&cursor)) return false;
  return ReadFavourite(favouriteID, title, status, canContinuePlaying, menuID, listenStartTime,
                       textLines);
}

bool TBVXMLFavouritesParser::PreviousFavourite(int* favouriteID, TMAString& title, int* status,
                                               bool* canContinuePlaying, int* menuID,
                                               int* listenStartTime,
                                               TMAString (&textLines)[kTextLineCount]) {
  if (!MovePrevious(&cursor)) return false;
  return ReadFavourite(favouriteID, title, status, canContinuePlaying, menuID, listenStartTime,
                       textLines);
}

bool TBVXMLFavouritesParser::LastFavourite(int* favouriteID, TMAString& title, int* status,
                                           bool* canContinuePlaying, int* menuID,
                                           int* listenStartTime,
                                           TMAString (&textLines)[kTextLineCount]) {
  if (!MoveLast(element, &cursor)) return false;
  return ReadFavourite(favouriteID, title, status, canContinuePlaying, menuID, listenStartTime,
                       textLines);
}

bool TBVXMLFavouritesParser::ReadFavourite(int* favouriteID, TMAString& title, int* status,
                                           bool* canContinuePlaying, int* menuID,
                                           int* listenStartTime,
                                           TMAString (&textLines)[kTextLineCount]) {
  // A node that is not a Favourite makes the read false, but the cursor stays on it, so the next
  // move goes on from there.
  if (!IsElement(cursor, "Favourite")) return false;
  if (!GetAttributeInt(cursor, "FavouriteID", favouriteID) ||
      !GetShownAttribute(cursor, "Title", title) || !GetAttributeInt(cursor, "Status", status) ||
      !GetAttributeBool(cursor, "CanContinuePlaying", canContinuePlaying))
    return false;
  // MenuID and ListenStartTime are required only for a favourite that can continue playing.
  // Otherwise both read 0, so values from an earlier favourite do not remain.
  if (*canContinuePlaying) {
    if (!GetAttributeInt(cursor, "MenuID", menuID) ||
        !GetAttributeInt(cursor, "ListenStartTime", listenStartTime))
      return false;
  } else {
    *menuID = 0;
    *listenStartTime = 0;
  }
  // Each child of the favourite must be accepted by ReadTextLine. The first child it refuses fails
  // the whole favourite.
  for (xmlNodePtr child = cursor->children; child; child = child->next) {
    if (!ReadTextLine(child, textLines)) return false;
  }
  return true;
}
