#pragma once

#include <libxml/tree.h>

#include "framework/text/TMAString.h"

// TBVXMLObjectParser: the base of every typed parser of a radio-service
// document, with the value readers that all of them share.
//
// Element names are compared without regard to ASCII case, attribute names
// exactly. Every value is %XX-decoded (Unescape) and then trimmed (Trim);
// numbers are read as decimal and booleans are numbers, true when not 0.
//
// A typed parser keeps pointers into the tree of the TBVXMLParser that built
// it (its element, its list cursors); it is valid only while that tree lives,
// i.e. until the reader's next Parse or Clear or its destruction.
//
// Threading: none; a parser is used by the thread of the select loop that
// owns its reader.
class TBVXMLObjectParser {
 public:
  TBVXMLObjectParser(int type, xmlDocPtr document, xmlNodePtr element);
  TBVXMLObjectParser(const TBVXMLObjectParser&) = delete;
  TBVXMLObjectParser& operator=(const TBVXMLObjectParser&) = delete;

  // Checks the element's name and reads it; false at the first failure,
  // keeping what was read before it. May be called again.
  virtual bool Parse() = 0;
  virtual ~TBVXMLObjectParser();

  // Type ids. 1 and 2 are the account and cache-control parts, 3 to 9 and
  // 15 the content parts, 10 to 14 only occur inside other parsers.
  static constexpr int kAuthentication = 1;
  static constexpr int kCache = 2;
  static constexpr int kMenuNode = 3;
  static constexpr int kMenuAsset = 4;
  static constexpr int kPresets = 5;
  static constexpr int kFavourites = 6;
  static constexpr int kInfos = 7;
  static constexpr int kDateTime = 8;
  static constexpr int kTransaction = 9;
  static constexpr int kStreamURLs = 10;
  static constexpr int kAudioStream = 11;
  static constexpr int kDataStream = 12;
  static constexpr int kBookmarkActions = 13;
  static constexpr int kButtons = 14;
  static constexpr int kLocalization = 15;

  int GetType() const { return type; }

  // Child nodes of every kind (texts and comments included).
  static int CountChildren(xmlNodePtr node);
  // An element node whose name equals name without regard to ASCII case.
  static bool IsElement(xmlNodePtr node, const char* name);

  // The node's text and character-data children joined, references
  // resolved, then decoded and trimmed. False, out untouched, when the node
  // has no such child; a text that trims to empty is still present.
  static bool GetText(xmlNodePtr node, TMAString& out);
  static bool GetTextInt(xmlNodePtr node, int* out);
  // The attribute of exactly that name, decoded and trimmed. False, out
  // untouched, when it is absent.
  static bool GetAttribute(xmlNodePtr node, const char* name, TMAString& out);
  static bool GetAttributeInt(xmlNodePtr node, const char* name, int* out);
  static bool GetAttributeBool(xmlNodePtr node, const char* name, bool* out);
  // A text the screens show (a title, a row), read as GetText and
  // GetAttribute read it and then put in the display's Latin-1 by the
  // conversion every title from outside takes (Utf8OrLatin1ToLatin1): a
  // reference gives its character (its Latin-1 letter, or the substitute
  // past Latin-1), escaped bytes keep the character set they were written
  // in, and no control byte is left. Trimming happens before, so the line
  // ends it removes never become substitutes.
  static bool GetShownText(xmlNodePtr node, TMAString& out);
  static bool GetShownAttribute(xmlNodePtr node, const char* name, TMAString& out);

  // %XX decoding: two characters after '%' give one byte, '0'-'9' and
  // 'A'-'F' their nibble value and every other character (lower-case hex
  // digits included) 0. A '%' with fewer than two characters after it ends
  // the text. A decoded zero byte stays inside the string (its length
  // counts it); the value readers above cut their results there.
  static TMAString Unescape(const char* text);
  // Removes CR, LF and space at both ends (tabs stay). A string that starts,
  // after them, with a zero byte becomes empty.
  static void Trim(TMAString& text);
  // The decimal number at the start of the text as atoi reads it (blanks,
  // a sign, digits), saturated to the int range so that the result is the
  // same on 32- and 64-bit machines.
  static int DecimalValue(const char* text);

  xmlDocPtr document;
  xmlNodePtr element;
  int type;

  // Screens and favourites carry four text lines, by Position 1 to 4.
  static constexpr int kTextLineCount = 4;

 protected:
  // A TextLine element with a Position from 1 to 4 (negative ones refused)
  // sets that line to its shown text, or to empty when it has none.
  static bool ReadTextLine(xmlNodePtr node, TMAString (&lines)[kTextLineCount]);

  // Cursor moves shared by the list parsers. Each returns false, leaving
  // the cursor where it was, when there is no node to move to.
  static bool MoveFirst(xmlNodePtr list, xmlNodePtr* cursor);
  static bool MoveLast(xmlNodePtr list, xmlNodePtr* cursor);
  static bool MoveNext(xmlNodePtr* cursor);
  static bool MovePrevious(xmlNodePtr* cursor);

 private:
  static bool ReadText(xmlNodePtr node, TMAString& out, bool shown);
  static bool ReadAttribute(xmlNodePtr node, const char* name, TMAString& out, bool shown);
};
