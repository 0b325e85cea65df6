#pragma once

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLListParser: the base of the parsers of a list element (presets,
// favourites, stream URLs, bookmark actions, keys), whose entries are read
// one at a time by a cursor over the element's child nodes.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLListParser : public TBVXMLObjectParser {
 public:
  // The element must be named listName; when entries are required, with at
  // least one child node. Sets the list, the cursor at its first child and
  // the count.
  bool Parse() override;

  // The list element once parsed (null before).
  xmlNodePtr listNode = nullptr;
  xmlNodePtr cursor = nullptr;
  // Child nodes of the list of every kind.
  int count = 0;

 protected:
  TBVXMLListParser(int type, xmlDocPtr document, xmlNodePtr element, const char* listName,
                   bool entriesRequired);

 private:
  const char* listName;
  bool entriesRequired;
};
