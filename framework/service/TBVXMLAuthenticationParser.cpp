/*
 * Reads the children of one Authentication element: Error, Synchronization and SetNewSvcAddress,
 * each into its own fields, with any other child name failing. The two nested elements have their
 * own readers, and the flag for each is set as soon as the element is met.
 */
#include "framework/service/TBVXMLAuthenticationParser.h"

TBVXMLAuthenticationParser::TBVXMLAuthenticationParser(xmlDocPtr document, xmlNodePtr element)
    : TBVXMLObjectParser(kAuthentication, document, element),
      errorCode(0),
      hasSynchronization(false),
      hasNewSvcAddress(false),
      svcPort(0) {}

bool TBVXMLAuthenticationParser::Parse() {
  if (!IsElement(element, "Authentication")) return false;
  for (xmlNodePtr child = element->children; child; child = child->next) {
    if (IsElement(child, "Error")) {
      // An Error needs both Code and Title; the title is read through GetShownAttribute.
      if (!GetAttributeInt(child, "Code", &errorCode) ||
          !GetShownAttribute(child, "Title", errorTitle))
        return false;
    } else if (IsElement(child, "Synchronization")) {
      if (!ReadSynchronization(child)) return false;
    } else if (IsElement(child, "SetNewSvcAddress")) {
      if (!ReadNewSvcAddress(child)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool TBVXMLAuthenticationParser::ReadSynchronization(xmlNodePtr node) {
  // Set before the children are read, so it stays true even when a child then fails or there are
  // none.
  hasSynchronization = true;
  for (xmlNodePtr child = node->children; child; child = child->next) {
    if (IsElement(child, "DefaultSonaretPassword")) {
      if (!GetText(child, defaultPassword)) return false;
    } else if (IsElement(child, "SetNewSonaretToken")) {
      if (!GetText(child, newToken)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool TBVXMLAuthenticationParser::ReadNewSvcAddress(xmlNodePtr node) {
  hasNewSvcAddress = true;
  // Missing attributes are not failures: they leave empty texts and, for Port, 0.
  if (!GetAttribute(node, "Host", svcHost)) svcHost = "";
  if (!GetAttribute(node, "IPAddress", svcIPAddress)) svcIPAddress = "";
  int port = 0;
  // The cast keeps the low 16 bits: 70000 gives 4464.
  svcPort = GetAttributeInt(node, "Port", &port) ? static_cast<uint16_t>(port) : 0;
  // Only the element's own text decides the result.
  return GetText(node, svcAddress);
}
