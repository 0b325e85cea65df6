#pragma once

#include <cstdint>

#include "framework/service/TBVXMLObjectParser.h"

// TBVXMLAuthenticationParser (type 1): the account part of a document: an
// error with its title, the service's proof with a new token, a new service
// address. Children may come in any order and number; a later one
// overwrites what an earlier one set.
//
// Threading: none (see TBVXMLObjectParser).
class TBVXMLAuthenticationParser : public TBVXMLObjectParser {
 public:
  // The error code of the cache program's own error documents, whose
  // title is a language key.
  static constexpr int kCacheErrorCode = 666;

  TBVXMLAuthenticationParser(xmlDocPtr document, xmlNodePtr element);

  bool Parse() override;

  int errorCode;
  TMAString errorTitle;
  bool hasSynchronization;
  TMAString defaultPassword;
  TMAString newToken;
  bool hasNewSvcAddress;
  TMAString svcHost;
  TMAString svcIPAddress;
  uint16_t svcPort;
  TMAString svcAddress;

 private:
  bool ReadSynchronization(xmlNodePtr node);
  bool ReadNewSvcAddress(xmlNodePtr node);
};
