#pragma once

class TMAEntServer;
class TMAEntClient;

// TMAListenerEntServer: told by a TMAEntServer that it accepted a connection.
//
// In OnAccept the owner either adopts the client (sets its listener and adds
// it to the master read set) or refuses it by calling its Close at once. It
// never deletes the client: the server owns it (a refused client is deleted
// by the server as soon as OnAccept returns).
//
// Threading: called on the thread that runs the server's OnReadable.
class TMAListenerEntServer {
 public:
  virtual void OnAccept(TMAEntServer* server, TMAEntClient* client) = 0;

 protected:
  ~TMAListenerEntServer() = default;
};
