#include "framework/net/TMAEntSelect.h"

#include <sys/time.h>

int TMAEntSelect::Wait(const fd_set& master, fd_set& ready, long timeoutUs) {
  ready = master;
  timeval tv{};
  timeval* limit = nullptr;
  if (timeoutUs >= 0) {
    tv.tv_sec = timeoutUs / 1000000;
    tv.tv_usec = timeoutUs % 1000000;
    limit = &tv;
  }
  const int n = select(FD_SETSIZE, &ready, nullptr, nullptr, limit);
  if (n < 0) FD_ZERO(&ready);
  return n;
}
