#include "framework/net/TMAEntSelect.h"

#include <ctime>

int TMAEntSelect::Wait(const fd_set& master, fd_set& ready, long timeoutUs,
                       const sigset_t* waitMask) {
  ready = master;
  timespec ts{};
  timespec* limit = nullptr;
  if (timeoutUs >= 0) {
    ts.tv_sec = timeoutUs / 1000000;
    ts.tv_nsec = (timeoutUs % 1000000) * 1000;
    limit = &ts;
  }
  const int n = pselect(FD_SETSIZE, &ready, nullptr, nullptr, limit, waitMask);
  if (n < 0) FD_ZERO(&ready);
  return n;
}
