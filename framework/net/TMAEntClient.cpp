#include "framework/net/TMAEntClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/net/TMAEntServer.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/text/TMAString.h"
#include "platform/PlatformClock.h"

namespace {

// The chunk a paced read may take after elapsedUs at rate bytes per second,
// capped at cap, without overflow for any elapsed time.
int PacedChunk(int rate, int64_t elapsedUs, int cap) {
  if (elapsedUs <= 0) return 0;
  const int64_t seconds = elapsedUs / 1000000;
  if (seconds >= cap) return cap;
  const int64_t bytes = seconds * rate + (elapsedUs % 1000000) * rate / 1000000;
  return bytes >= cap ? cap : static_cast<int>(bytes);
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Connects fd, waiting at most timeoutMs; a signal ends the wait as a failure.
bool ConnectWithin(int fd, const sockaddr_in& addr, int timeoutMs) {
  if (!SetBlocking(fd, false)) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  }
  return SetBlocking(fd, true);
}

}  // namespace

TMAEntClient::TMAEntClient()
    : fd(0),
      connected(0),
      owner(nullptr),
      listener(nullptr),
      readBuffer(nullptr),
      lastReadUs(0),
      readRate(-1) {}

TMAEntClient::~TMAEntClient() {
  if (connected) Close();
  delete[] readBuffer;
}

void TMAEntClient::SetClock(PlatformClock* newClock) {
  clock = newClock;
  lastReadUs = clock ? clock->MonotonicUs() : 0;
}

void TMAEntClient::OnData(const char* data, uint16_t len) {
  if (listener) listener->OnReceive(this, data, len);
}

bool TMAEntClient::Connect(const TMAString& host, uint16_t port) {
  if (connected) return false;
  if (!readBuffer) readBuffer = new char[kReadBufferSize];
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  // select can serve descriptors up to 1023 only.
  TMAString address;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  bool ok = s < FD_SETSIZE && dns.Resolve(host, address) &&
            inet_aton(address.GetString(), &addr.sin_addr) != 0;
  if (ok && !TMALocalAddress::Allows(reach, host.GetString(), addr.sin_addr.s_addr, port)) {
    std::fprintf(stderr, "TMAEntClient: %s port %u leads back into the device: not connected\n",
                 inet_ntoa(addr.sin_addr), static_cast<unsigned>(port));
    ok = false;
  }
  if (!ok || !ConnectWithin(s, addr, kConnectTimeoutMs)) {
    close(s);
    fd = 0;
    return false;
  }
  fd = s;
  peerAddress = addr.sin_addr.s_addr;
  socketOpen = true;
  connected = 1;
  return true;
}

void TMAEntClient::Adopt(int acceptedFd, TMAEntServer* server) {
  fd = acceptedFd;
  socketOpen = true;
  connected = 1;
  owner = server;
}

bool TMAEntClient::Close() {
  if (!connected) return false;
  connected = 0;
  // Out of the loop's set first, whether or not a listener hears of it.
  if (masterSet != nullptr && socketOpen) FD_CLR(fd, masterSet);
  masterSet = nullptr;
  if (listener) listener->OnClose(this);
  if (socketOpen) close(fd);
  socketOpen = false;
  if (owner) owner->ClientClosed(this);
  return true;
}

bool TMAEntClient::CloseIfLost(const fd_set& lost) {
  if (!connected || !socketOpen || !FD_ISSET(fd, &lost)) return false;
  // The number is no longer this object's: it is neither cleared from a
  // set nor closed again.
  socketOpen = false;
  masterSet = nullptr;
  Close();
  return true;
}

bool TMAEntClient::Write(const void* data, size_t len) {
  if (!connected || len > kMaxWrite) return false;
  const char* p = static_cast<const char*>(data);
  size_t left = len;
  while (left > 0) {
    const ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool TMAEntClient::PeerHungUp() const {
  if (!connected) return false;
  pollfd p{fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool TMAEntClient::AddToSet(fd_set& set) {
  if (!connected) return false;
  FD_SET(fd, &set);
  return true;
}

bool TMAEntClient::AddToMasterSet(fd_set& master) {
  if (!AddToSet(master)) return false;
  masterSet = &master;
  return true;
}

bool TMAEntClient::RemoveFromSet(fd_set& set) {
  // After the socket is closed its number may already belong to another
  // object, whose bit must stay.
  if (socketOpen) FD_CLR(fd, &set);
  if (masterSet == &set) masterSet = nullptr;
  return true;
}

long TMAEntClient::PaceWaitUs() const {
  if (!connected || clock == nullptr || readRate <= 0) return 0;
  const int64_t wanted = std::max(std::min(readRate / 20, kReadBufferSize), 1);
  const int64_t neededUs = (wanted * 1000000 + readRate - 1) / readRate;
  const int64_t elapsedUs = clock->MonotonicUs() - lastReadUs;
  return elapsedUs >= neededUs ? 0 : static_cast<long>(neededUs - elapsedUs);
}

bool TMAEntClient::OnReadable(const fd_set& set) {
  if (!connected || !FD_ISSET(fd, &set)) return false;
  int chunk = kReadBufferSize;
  if (clock) {
    const int64_t now = clock->MonotonicUs();
    if (readRate > 0) {
      chunk = PacedChunk(readRate, now - lastReadUs, kReadBufferSize);
      if (chunk == 0) return true;  // the allowance grows until the next pass
    }
    lastReadUs = now;
  }
  if (!readBuffer) readBuffer = new char[kReadBufferSize];
  // Never blocks, even when the bit is stale: a descriptor closed earlier
  // in this pass may already belong to a connection accepted since.
  ssize_t n = recv(fd, readBuffer, static_cast<size_t>(chunk), MSG_DONTWAIT);
  if (n < 0 && errno == ENOTSOCK) n = read(fd, readBuffer, static_cast<size_t>(chunk));
  if (n > 0) {
    OnData(readBuffer, static_cast<uint16_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN))
    return true;  // nothing lost: the socket stays readable for the next pass
  Close();
  return true;
}
