#include "framework/net/TMAEntServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntServer.h"
#include "framework/text/TMAString.h"

namespace {

// Room for a few connects that arrive together (a controller that
// reconnects while another program connects): with none, the kernel makes
// some of them wait for a retransmission, about a second.
constexpr int kBacklog = 8;
// The most chunks read from a departed client before it is closed.
constexpr int kMaxDrainedChunks = 256;

bool HostAddress(const TMAString& host, in_addr& out) {
  if (inet_aton(host.GetString(), &out) != 0) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.GetString(), nullptr, &hints, &found) != 0 || !found) return false;
  out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

TMAEntServer::TMAEntServer() : closedClient(nullptr), fd(-1), listening(0), listener(nullptr) {}

TMAEntServer::~TMAEntServer() {
  Close();
  while (clients.count > 0) {
    auto* client = static_cast<TMAEntClient*>(clients.Get(0));
    clients.RemoveAt(0);
    client->owner = nullptr;
    client->Close();
    delete client;
  }
  delete closedClient;
}

bool TMAEntServer::Open(const TMAString& host, uint16_t port) {
  if (listening) return true;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (!HostAddress(host, addr.sin_addr)) return false;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  // Address reuse: a program restarted while its old connections are in
  // TIME-WAIT can listen at once. It binds one address of this machine, so
  // no other listener's connections can be taken over.
  const int one = 1;
  if (s >= FD_SETSIZE || setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, kBacklog) != 0) {
    close(s);
    return false;
  }
  fd = s;
  listening = 1;
  return true;
}

bool TMAEntServer::Close() {
  if (!listening) return false;
  if (masterSet != nullptr) FD_CLR(fd, masterSet);
  masterSet = nullptr;
  close(fd);
  listening = 0;
  return true;
}

bool TMAEntServer::CloseIfLost(const fd_set& lost) {
  bool any = false;
  if (listening && FD_ISSET(fd, &lost)) {
    // The number is no longer this server's: not cleared, not closed.
    masterSet = nullptr;
    listening = 0;
    any = true;
  }
  // Collected first: closing removes a client from the list.
  std::vector<TMAEntClient*> gone;
  for (int i = 0; i < clients.count; i++) gone.push_back(static_cast<TMAEntClient*>(clients.Get(i)));
  for (TMAEntClient* client : gone) any = client->CloseIfLost(lost) || any;
  return any;
}

bool TMAEntServer::AddToSet(fd_set& set) {
  if (!listening) return false;
  FD_SET(fd, &set);
  return true;
}

bool TMAEntServer::AddToMasterSet(fd_set& master) {
  if (!AddToSet(master)) return false;
  masterSet = &master;
  return true;
}

bool TMAEntServer::RemoveFromSet(fd_set& set) {
  if (listening) FD_CLR(fd, &set);
  if (masterSet == &set) masterSet = nullptr;
  return true;
}

bool TMAEntServer::OnReadable(const fd_set& set) {
  if (!listening || !FD_ISSET(fd, &set)) return false;
  // A client that reconnects at once has its new connection and the close
  // of its old one ready in the same pass: the close goes first, so that an
  // owner that serves one client at a time sees its slot free.
  CloseHungUpClients();
  const int s = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return true;
  if (s >= FD_SETSIZE) {
    close(s);  // select could never serve it
    return true;
  }
  auto* client = new TMAEntClient;
  client->Adopt(s, this);
  if (listener) listener->OnAccept(this, client);
  if (!client->connected) {
    // Refused in OnAccept: it is in no list and nobody holds it.
    delete client;
    return true;
  }
  clients.Add(client);
  return true;
}

void TMAEntServer::CloseHungUpClients() {
  // Collected first: closing removes a client from the list.
  std::vector<TMAEntClient*> hungUp;
  for (int i = 0; i < clients.count; i++) {
    auto* client = static_cast<TMAEntClient*>(clients.Get(i));
    if (client->PeerHungUp()) hungUp.push_back(client);
  }
  fd_set one;
  for (TMAEntClient* client : hungUp) {
    // What the peer sent before it closed is still delivered, in order; its
    // end of file then closes the client. Each read returns at once (the
    // peer has gone); a socket buffer holds a bounded number of chunks.
    for (int chunk = 0; client->connected && chunk < kMaxDrainedChunks; chunk++) {
      FD_ZERO(&one);
      if (!client->AddToSet(one)) break;
      client->OnReadable(one);
    }
    client->Close();
  }
}

void TMAEntServer::ClientClosed(TMAEntClient* client) {
  // A refused client is not in the list yet; OnReadable deletes it.
  if (client == closedClient || !clients.Remove(client)) return;
  delete closedClient;
  closedClient = client;
}
