#pragma once

#include <signal.h>
#include <sys/select.h>

// TMAEntSelect: the one wait of a program's loop.
//
// The loop contract: each pass copies the master read set, waits in select
// with FD_SETSIZE (1024) descriptors, then calls OnReadable with the copy on
// every server and client in a fixed order, whatever select returned. When
// select fails (EINTR from a signal, for one), Linux leaves the copy as it
// was, full of bits of sockets that are not ready, and every object would
// then block in read or accept. Wait empties the copy on failure, so that
// such a pass dispatches nothing.
//
// Threading: a pure function; the sets belong to the caller's thread.
class TMAEntSelect {
 public:
  // Copies master into ready and waits at most timeoutUs microseconds
  // (negative: no time limit). Returns select's result; on -1 (errno set)
  // ready is empty.
  // With waitMask, the thread's signal mask is waitMask during the wait
  // only (pselect; see PlatformStopSignalWindow).
  static int Wait(const fd_set& master, fd_set& ready, long timeoutUs,
                  const sigset_t* waitMask = nullptr);
  // The nearer of two waits in microseconds (negative: no time limit), for
  // a loop that bounds its wait by the first of its deadlines.
  static long Nearer(long waitUs, long otherUs) {
    return otherUs >= 0 && (waitUs < 0 || otherUs < waitUs) ? otherUs : waitUs;
  }

  // Called by a loop right after its wait failed (errno as select left
  // it). A descriptor closed while its bit stayed in the master set makes
  // every later select fail at once, and a loop that only waits again
  // spins without serving anyone. Unless the failure was EINTR, finds the
  // descriptors of master that are no longer open, clears them there, puts
  // them in lost (for the loop to close the objects that held them:
  // CloseIfLost) and logs them in one line tagged with who. Returns how
  // many; errno is kept.
  static int DropClosed(fd_set& master, fd_set& lost, const char* who);
};
