#pragma once

#include <cstdint>

class TMAEntClient;

// TMAListenerEntClient: told by a TMAEntClient that bytes arrived or that
// the connection is closing. A program's main object usually implements it
// and tells its connections apart by the client pointer.
//
//  - OnReceive: 1 to 16,384 bytes (0 only from TMAEntClientHttp); message
//    boundaries are the listener's business.
//  - OnClose: called once per connection, before the socket is closed and
//    while `connected` already reads 0. The listener removes the client from
//    its master read set here (the descriptor is still open) and drops its
//    pointer to an accepted client, but never deletes the client inside the
//    call.
//
// Threading: called on the thread that runs the client's OnReadable or Close.
class TMAListenerEntClient {
 public:
  virtual void OnReceive(TMAEntClient* client, const char* data, uint16_t len) = 0;
  virtual void OnClose(TMAEntClient* client) = 0;

 protected:
  ~TMAListenerEntClient() = default;
};
