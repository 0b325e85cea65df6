#pragma once

#include "framework/service/TBVXMLListParser.h"

// TBVXMLFavouritesParser (type 6): the user's favourites, one Favourite
// element each, read one at a time by a cursor.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLFavouritesParser : public TBVXMLListParser {
 public:
  // Parse: the element must be Favourites; an empty list is valid.
  TBVXMLFavouritesParser(xmlDocPtr document, xmlNodePtr element);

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

 private:
  bool ReadFavourite(int* favouriteID, TMAString& title, int* status, bool* canContinuePlaying,
                     int* menuID, int* listenStartTime, TMAString (&textLines)[kTextLineCount]);
};
