// BrisvalDNS: resolves one host name to an IPv4 address for the programs.
//
//   BrisvalDNS <host>
//
// Writes the address in dotted decimal form followed by one NUL byte on its
// standard output, or a NUL byte alone when the name cannot be resolved (or
// the arguments are wrong), and exits 0. The programs read up to the NUL.
// The time limits are the resolver's own (resolv.conf).
//
// Threading: a single-threaded program.
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

void WriteAll(const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char answer[INET_ADDRSTRLEN + 1] = {};
  if (argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-') {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(argv[1], nullptr, &hints, &found) == 0 && found) {
      const auto* addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
      if (!inet_ntop(AF_INET, &addr->sin_addr, answer, INET_ADDRSTRLEN)) answer[0] = '\0';
      freeaddrinfo(found);
    }
  }
  WriteAll(answer, std::strlen(answer) + 1);
  return 0;
}
