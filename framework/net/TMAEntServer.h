#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/text/TMAList.h"

class TMAEntClient;
class TMAListenerEntServer;
class TMAString;

// TMAEntServer: a listening TCP socket served from the owner's select loop.
//
// After Open succeeds the owner calls AddToSet with its master read set;
// each pass it calls OnReadable with the set select returned, which accepts
// one connection and hands it to the listener's OnAccept. The server owns
// the clients it accepted: a client that closes is kept (in closedClient)
// until the next accepted client closes or the server is destroyed, so it
// is never deleted inside its own Close; a client refused (closed) in
// OnAccept is deleted as soon as OnAccept returns, so refusals never pile up.
//
// Before it accepts, the server closes the clients whose peers have gone
// (delivering what they sent first), so that a peer that reconnects at once
// finds its old connection closed rather than still open.
//
// Open binds the address it is given, with address reuse and a small
// backlog; the programs pass "127.0.0.1" so that only the device itself can
// drive them.
//
// Threading: one thread (the loop's) uses an object.
class TMAEntServer {
 public:
  TMAEntServer();
  TMAEntServer(const TMAEntServer&) = delete;
  TMAEntServer& operator=(const TMAEntServer&) = delete;
  // Stops listening, closes (the listeners get OnClose) and deletes every
  // client still in the list, then the kept closed client.
  virtual ~TMAEntServer();

  // Listens on host (a dotted IPv4 address, or a name resolved to one) and
  // port; true at once when already listening. On failure no socket is
  // left open.
  [[nodiscard]] bool Open(const TMAString& host, uint16_t port);
  // False when not listening. Accepted clients stay open.
  bool Close();
  bool AddToSet(fd_set& set);
  // AddToSet with the loop's master read set, kept as TMAEntClient keeps
  // it: Close clears the listening socket's bit there first.
  bool AddToMasterSet(fd_set& master);
  bool RemoveFromSet(fd_set& set);
  // The loop found descriptors closed behind their owners' backs (lost,
  // see TMAEntSelect::DropClosed): stops listening when the listening
  // socket is among them (without closing its number again; the owner's
  // retry opens it anew), and has each accepted client among them closed
  // (TMAEntClient::CloseIfLost). True when any was.
  bool CloseIfLost(const fd_set& lost);
  // False when the listening socket's bit is clear; else accepts one
  // connection and returns true.
  bool OnReadable(const fd_set& set);
  // Called by TMAEntClient::Close of an accepted client.
  void ClientClosed(TMAEntClient* client);

  TMAList clients;
  TMAEntClient* closedClient;
  int fd;
  uint8_t listening;
  TMAListenerEntServer* listener;

 private:
  void CloseHungUpClients();
  // The loop's master set given to AddToMasterSet (null: none).
  fd_set* masterSet = nullptr;
};
