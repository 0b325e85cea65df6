#pragma once
// Which URIs a UPnP control point may make the appliance play.
//
// A control point is anyone on the local network. The URI it gives goes to
// the audio engine, which connects to it; the appliance's own programs
// listen on the loopback address, so a URI toward loopback would let a
// network peer talk to the internal links. Only the schemes the audio engine
// streams (http, mms, rtsp) are accepted, never toward a loopback or
// unspecified address or the name localhost, and never with white space or
// control characters (they would end up inside a request line).
//
// Names other than localhost are not resolved here: that a name resolves to
// loopback is not caught.
//
// Threading: pure function.

#include <string>

[[nodiscard]] bool IsPlayableUri(const std::string& uri);
