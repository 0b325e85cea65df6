#pragma once
// Small readers over the UPnP library's XML DOM (ixml), shared by the
// renderer's services and the media-server browser. Texts come back as
// copies; "no such element" (nullopt) is told apart from an empty text.
//
// Threading: pure functions over a document the caller owns.

#include <optional>
#include <string>

#include <ixml.h>

namespace DocumentHelpers {

// The value of the node's first child when that child is a text node.
std::optional<std::string> NodeText(IXML_Node* node);
// The node's first element child named name; with recursive, each child's
// subtree is searched (depth first) before the next sibling.
IXML_Node* FindChildElement(IXML_Node* node, const char* name, bool recursive);
// The node itself when it is an element named name, else FindChildElement.
IXML_Node* FindElement(IXML_Node* node, const char* name, bool recursive);
std::optional<std::string> FindElementText(IXML_Node* node, const char* name, bool recursive);
std::optional<std::string> FindElementText(IXML_Document* doc, const char* name, bool recursive);
// The text of the first element of that tag name anywhere in the document.
std::optional<std::string> DocumentItemText(IXML_Document* doc, const char* tagName);
// The same below an element.
std::optional<std::string> ElementItemText(IXML_Element* element, const char* tagName);
// The "service" elements inside the first "serviceList" element, or null;
// the caller frees the list with ixmlNodeList_free.
IXML_NodeList* ServiceElements(IXML_Document* doc);

}  // namespace DocumentHelpers
