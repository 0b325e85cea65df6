/*
 * Reads element texts out of an ixml DOM. Elements are found either by the depth-first walk in
 * FindChildElement and FindElement or by ixml's getElementsByTagName lists, which FirstItemText
 * reads and frees. Every text then comes from NodeText, so an element whose first child is not a
 * text node counts as missing.
 */
#include "upnp/DocumentHelpers.h"

#include <cstring>

namespace DocumentHelpers {

namespace {

// Takes ownership of list: it is freed whether or not it held an item, so callers pass the
// lookup's result straight in.
std::optional<std::string> FirstItemText(IXML_NodeList* list) {
  if (!list) return std::nullopt;
  std::optional<std::string> text;
  if (IXML_Node* element = ixmlNodeList_item(list, 0)) text = NodeText(element);
  ixmlNodeList_free(list);
  return text;
}

}  // namespace

std::optional<std::string> NodeText(IXML_Node* node) {
  if (!node) return std::nullopt;
  IXML_Node* child = ixmlNode_getFirstChild(node);
  // Only the first child counts: <a>x<b/></a> gives "x", while <a><b/>x</a> and an element with no
  // children give nullopt.
  if (!child || ixmlNode_getNodeType(child) != eTEXT_NODE) return std::nullopt;
  const char* value = ixmlNode_getNodeValue(child);
  return std::string(value ? value : "");
}

IXML_Node* FindChildElement(IXML_Node* node, const char* name, bool recursive) {
  if (!node || !name) return nullptr;
  for (IXML_Node* child = ixmlNode_getFirstChild(node); child;
       child = ixmlNode_getNextSibling(child)) {
    if (ixmlNode_getNodeType(child) != eELEMENT_NODE) continue;
    const char* tag = ixmlNode_getNodeName(child);
    // A match at a child is returned before that child's subtree is searched.
    if (tag && std::strcmp(tag, name) == 0) return child;
    if (recursive) {
      if (IXML_Node* found = FindChildElement(child, name, true)) return found;
    }
  }
  return nullptr;
}

IXML_Node* FindElement(IXML_Node* node, const char* name, bool recursive) {
  if (!node || !name) return nullptr;
  if (ixmlNode_getNodeType(node) == eELEMENT_NODE) {
    const char* tag = ixmlNode_getNodeName(node);
    if (tag && std::strcmp(tag, name) == 0) return node;
  }
  return FindChildElement(node, name, recursive);
}

std::optional<std::string> FindElementText(IXML_Node* node, const char* name, bool recursive) {
  IXML_Node* element = FindElement(node, name, recursive);
  if (!element) return std::nullopt;
  return NodeText(element);
}

std::optional<std::string> FindElementText(IXML_Document* doc, const char* name, bool recursive) {
  // ixml's document begins with its node, so the cast yields the document node, whose element
  // child is the root element.
  return FindElementText(reinterpret_cast<IXML_Node*>(doc), name, recursive);
}

std::optional<std::string> DocumentItemText(IXML_Document* doc, const char* tagName) {
  if (!doc || !tagName) return std::nullopt;
  return FirstItemText(ixmlDocument_getElementsByTagName(doc, tagName));
}

std::optional<std::string> ElementItemText(IXML_Element* element, const char* tagName) {
  if (!element || !tagName) return std::nullopt;
  return FirstItemText(ixmlElement_getElementsByTagName(element, tagName));
}

IXML_NodeList* ServiceElements(IXML_Document* doc) {
  if (!doc) return nullptr;
  IXML_NodeList* lists = ixmlDocument_getElementsByTagName(doc, "serviceList");
  if (!lists) return nullptr;
  IXML_NodeList* services = nullptr;
  if (IXML_Node* first = ixmlNodeList_item(lists, 0))
    services = ixmlElement_getElementsByTagName(reinterpret_cast<IXML_Element*>(first), "service");
  ixmlNodeList_free(lists);
  return services;
}

}  // namespace DocumentHelpers
