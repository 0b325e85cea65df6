#pragma once

#include <cstdint>

class TBrisvalKernelUPnP;

// Receives frames of the UPnP link from the UPnP client: the answer to a
// request the implementer made, a new-server notice, or (for the play
// screen) a renderer request. frame points at the whole frame, header
// first; count is the number of bytes from its first byte that are valid,
// at least 6 + the frame's payload length. Both live only for the call.
//
// Threading: called on the controller's loop thread, from inside the UPnP
// client's read handling.
class TBrisvalKernelUPnPListener {
 public:
  virtual void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) = 0;

 protected:
  ~TBrisvalKernelUPnPListener() = default;
};
