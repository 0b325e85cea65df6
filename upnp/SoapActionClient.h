#pragma once
// The control point's SOAP exchange with a media server, in place of the
// library's: the same request, but an answer that is larger than a page of
// entries could ever need, nested deeper than any real answer, or not whole
// within the time limit is refused before it is parsed. A hostile or broken
// server then costs the browser at most the time limit, never minutes in the
// XML parser with the controller's link unanswered.
//
// Control URLs are those of a server's description, already held to the
// numeric address that announced the server: only "http://a.b.c.d[:port]/..."
// is taken.
//
// Threading: stateless; any thread.

#include <cstddef>
#include <string>

#include <ixml.h>

class SoapActionClient {
 public:
  struct Limits {
    size_t maxAnswerBytes = 2 * 1024 * 1024;
    int maxDepth = 32;
    int timeoutMs = 10000;
  };

  // Sends the action document (as UpnpMakeAction or UpnpAddToAction built
  // it) to controlURL with serviceType in its SOAPACTION. 0 with *response
  // the parsed answer (the caller frees it), the server's UPnP error code
  // (positive) for a SOAP fault, or a negative UPNP_E_ error.
  static int Send(const std::string& controlURL, const char* serviceType, IXML_Document* action,
                  IXML_Document** response, const Limits& limits);
  static int Send(const std::string& controlURL, const char* serviceType, IXML_Document* action,
                  IXML_Document** response) {
    return Send(controlURL, serviceType, action, response, Limits());
  }
};
