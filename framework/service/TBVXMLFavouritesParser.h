#pragma once

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLFavouritesParser (type 6): the user's favourites, one Favourite
// element each, read one at a time by a cursor.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLFavouritesParser : public TBVXMLObjectParser {
 public:
  TBVXMLFavouritesParser(xmlDocPtr document, xmlNodePtr element);

  // The element must be Favourites; an empty list is valid.
  bool Parse() override;

  // textLines are written by TextLine Position 1 to 4; lines that no
  // TextLine names keep what they held.
  bool FirstFavourite(int* favouriteID, TMAString& title, int* status, bool* canContinuePlaying,
                      int* menuID, int* listenStartTime, TMAString (&textLines)[kTextLineCount]);
  bool NextFavourite(int* favouriteID, TMAString& title, int* status, bool* canContinuePlaying,
                     int* menuID, int* listenStartTime, TMAString (&textLines)[kTextLineCount]);
  bool PreviousFavourite(int* favouriteID, TMAString& title, int* status, bool* canContinuePlaying,
                         int* menuID, int* listenStartTime, TMAString (&textLines)[kTextLineCount]);
  bool LastFavourite(int* favouriteID, TMAString& title, int* status, bool* canContinuePlaying,
                     int* menuID, int* listenStartTime, TMAString (&textLines)[kTextLineCount]);

  xmlNodePtr cursor;
  // Child nodes of Favourites of every kind.
  int count;

 private:
  bool ReadFavourite(int* favouriteID, TMAString& title, int* status, bool* canContinuePlaying,
                     int* menuID, int* listenStartTime, TMAString (&textLines)[kTextLineCount]);
};
