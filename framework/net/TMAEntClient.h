#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/select.h>

#include "framework/net/TMAEntDNS.h"
#include "framework/net/TMALocalAddress.h"

class PlatformClock;
class TMAEntServer;
class TMAListenerEntClient;
class TMAString;

// TMAEntClient: one TCP connection served from the owner's select loop,
// either accepted by a TMAEntServer (which then owns it) or opened with
// Connect (the object that made it owns it).
//
// The loop contract: after Connect succeeds (or in OnAccept) the owner calls
// AddToSet with its master read set; each pass it calls OnReadable with the
// set that select returned; in the listener's OnClose it calls RemoveFromSet
// with the master set. OnReadable reads at most one chunk per pass and never
// blocks: the socket is read only after select reported it.
//
// A closed descriptor left in the master set makes every later select fail
// (EBADF), and a loop that only waits again never serves anyone. An owner
// that calls AddToMasterSet instead of AddToSet leaves that to the object:
// every close then clears the bit, whichever path closes (a peer's close,
// the destructor, or a close that keeps the listener out of it, as a
// request that failed does). A select that fails all the same is repaired
// by the loop: TMAEntSelect::DropClosed, then CloseIfLost.
//
// Connect is the one wait: the host-name look-up (TMAEntDNS), then at most
// 5 seconds for the TCP handshake. The guard is a poll on a non-blocking
// connect, so no alarm or signal action of the program is touched and no
// other thread can steal the wake-up; the socket is blocking again after.
//
// Writes never raise SIGPIPE, and a short write is continued until every
// byte is sent or the connection fails.
//
// Paced reads: with a positive read rate (bytes per second) and a clock
// (SetClock, by the owner) a readable pass reads only what the time since
// the last read allows (at most 16,384 bytes). Elapsed time comes from the
// clock's monotonic time, so setting the wall clock (which jumps by years
// when the device first learns the date) never stalls or floods a stream.
// Without a clock every pass reads whole chunks.
//
// A read never blocks, even for a bit of the ready set that is stale
// because the descriptor was closed and its number reused within the pass.
//
// Threading: one thread (the loop's) uses an object.
class TMAEntClient {
 public:
  static constexpr int kReadBufferSize = 16384;
  static constexpr int kConnectTimeoutMs = 5000;
  static constexpr size_t kMaxWrite = 65535;

  TMAEntClient();
  TMAEntClient(const TMAEntClient&) = delete;
  TMAEntClient& operator=(const TMAEntClient&) = delete;

  // Passes the bytes to the listener's OnReceive when a listener is set.
  // Overridden by clients that parse their stream themselves (HTTP).
  virtual void OnData(const char* data, uint16_t len);
  // Closes the connection when connected.
  virtual ~TMAEntClient();

  // Resolves host (a name or a dotted address) and connects to it; false
  // when already connected (nothing changes), when `reach` refuses the
  // resolved address, or on any failure (the object is then not connected
  // and its socket closed).
  [[nodiscard]] bool Connect(const TMAString& host, uint16_t port);
  // False when not connected. Otherwise `connected` := 0, the listener's
  // OnClose, the socket closed, then the owning server told; true.
  bool Close();
  // True only when all len bytes were sent; false when not connected, when
  // len is above 65,535, or when the peer has gone.
  [[nodiscard]] bool Write(const void* data, size_t len);
  bool AddToSet(fd_set& set);
  // AddToSet with the loop's master read set, which the object keeps until
  // the descriptor is closed or RemoveFromSet is called with it: a close
  // clears the bit there before the descriptor goes. The set must outlive
  // the connection (a loop's master set does); a set made for one wait
  // takes AddToSet.
  bool AddToMasterSet(fd_set& master);
  bool RemoveFromSet(fd_set& set);
  // The loop found this descriptor closed behind the object's back (it is
  // in lost, see TMAEntSelect::DropClosed): closes the object as a peer's
  // close would (the listener's OnClose, the owning server told) without
  // closing the number, which may name another descriptor by now. False
  // when not connected or the descriptor is not in lost.
  bool CloseIfLost(const fd_set& lost);
  // False when not connected or the socket's bit is clear in set.
  // Otherwise reads one chunk (OnData with it; end of file or an error
  // closes the connection) and returns true.
  bool OnReadable(const fd_set& set);
  // -1: read whole chunks; a positive rate: bytes per second.
  void SetReadRate(int rate) { readRate = rate; }
  // Microseconds until a paced read may take a twentieth of a second's
  // bytes (at least one); 0 when the socket is not paced or may be read
  // now. A loop leaves a paced socket out of its wait until then: its
  // bytes stay readable, and waiting on them would end every wait at once.
  long PaceWaitUs() const;

  // The clock that paces reads (null: no pacing).
  void SetClock(PlatformClock* clock);
  // True when the peer has closed its end or the connection failed, even
  // while bytes it sent before are still unread.
  bool PeerHungUp() const;

  // Where Connect may lead, checked on the resolved address before the
  // handshake (TMALocalAddress::Allows); the links leave it Anywhere.
  TMALocalAddress::Reach reach = TMALocalAddress::Reach::Anywhere;
  // The address the last successful Connect reached (network byte order).
  uint32_t peerAddress = 0;

  int fd;
  uint8_t connected;
  TMAEntServer* owner;
  TMAListenerEntClient* listener;

 private:
  friend class TMAEntServer;
  // An accepted connection, owned by server.
  void Adopt(int acceptedFd, TMAEntServer* server);
  // True while fd is a descriptor of this object (it stays open during
  // OnClose, after `connected` reads 0).
  bool socketOpen = false;
  // The loop's master set given to AddToMasterSet (null: none).
  fd_set* masterSet = nullptr;

  char* readBuffer;
  int64_t lastReadUs;  // monotonic time of the last paced read
  int readRate;
  TMAEntDNS dns;
  PlatformClock* clock = nullptr;
};
