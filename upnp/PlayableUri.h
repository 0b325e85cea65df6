#pragma once
// Which URIs a UPnP control point may make the appliance play.
//
// A control point is anyone on the local network. The URI it gives goes to
// the audio engine, which connects to it; the appliance's own programs
// listen on the loopback address and the device's own addresses, so a URI
// toward them would let a network peer talk to the internal links. The URI
// is read by the one URL reader the engine uses too (TMAUrl), so both see
// the same host and port. Only the schemes the audio engine streams (http,
// mms, rtsp) are accepted, never with user info (credentials), toward a
// loopback or unspecified address, the name localhost or the device's own
// address (ownAddress, the one the UPnP stack serves on; empty: none), and
// never with white space or control characters (they would end up inside a
// request line).
//
// A name is not resolved here: the engine checks where a name leads once
// it has resolved it, and refuses a name that leads back to the device.
//
// Threading: pure function.

#include <string>

[[nodiscard]] bool IsPlayableUri(const std::string& uri, const std::string& ownAddress = "");
