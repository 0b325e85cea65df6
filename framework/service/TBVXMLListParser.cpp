/*
 * Shared Parse for the list parsers. listNode is set before the entries check, so a list that
 * fails for having no child still leaves listNode set.
 */
#include "framework/service/TBVXMLListParser.h"

TBVXMLListParser::TBVXMLListParser(int type, xmlDocPtr document, xmlNodePtr element,
                                   const char* listName, bool entriesRequired)
    : TBVXMLObjectParser(type, document, element),
      listName(listName),
      entriesRequired(entriesRequired) {}

bool TBVXMLListParser::Parse() {
  if (!IsElement(element, listName)) return false;
  listNode = element;
  if (entriesRequired && !element->children) return false;
  cursor = element->children;
  count = CountChildren(element);
  return true;
}
