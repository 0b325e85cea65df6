/*
 * Wraps the loop's pselect wait, and after a failed wait finds the master-set descriptors that are
 * no longer open and drops them.
 */
#include "framework/net/TMAEntSelect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>

int TMAEntSelect::Wait(const fd_set& master, fd_set& ready, long timeoutUs,
                       const sigset_t* waitMask) {
  ready = master;
  timespec ts{};
  timespec* limit = nullptr;
  if (timeoutUs >= 0) {
    ts.tv_sec = timeoutUs / 1000000;
    // For example, 1,500,000 us gives 1 s and 500,000,000 ns.
    ts.tv_nsec = (timeoutUs % 1000000) * 1000;
    limit = &ts;
  }
  const int n = pselect(FD_SETSIZE, &ready, nullptr, nullptr, limit, waitMask);
  if (n < 0) FD_ZERO(&ready);
  return n;
}

int TMAEntSelect::DropClosed(fd_set& master, fd_set& lost, const char* who) {
  // errno is saved at once because fcntl and fprintf below may change it; it is restored before
  // returning.
  const int error = errno;
  FD_ZERO(&lost);
  if (error == EINTR) return 0;
  int dropped = 0;
  std::string numbers;
  for (int fd = 0; fd < FD_SETSIZE; fd++) {
    // Only F_GETFD failing with EBADF marks a number as closed; an open descriptor or any other
    // error keeps its bit.
    if (!FD_ISSET(fd, &master) || fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    FD_CLR(fd, &master);
    FD_SET(fd, &lost);
    dropped++;
    numbers += ' ';
    numbers += std::to_string(fd);
  }
  if (dropped > 0) {
    std::fprintf(stderr, "%s: select failed (%s): closed descriptor(s)%s dropped from the loop\n",
                 who, std::strerror(error), numbers.c_str());
  }
  errno = error;
  return dropped;
}
