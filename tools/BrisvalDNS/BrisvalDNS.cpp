// BrisvalDNS: resolves one host name to an IPv4 address for the programs.
//
//   BrisvalDNS <host>
//
// Writes the address in dotted decimal form followed by one NUL byte on its
// standard output, or a NUL byte alone when the name cannot be resolved (or
// the arguments are wrong), and exits 0. The programs read up to the NUL.
// The time limits are the resolver's own (resolv.conf).
//
// A host build runs inside a sandbox whose network has only stand-ins for the
// outside services: the sandbox's own hosts file (BRISVAL_ROOT/etc/hosts)
// names them, and a name listed there is answered from it without asking
// the PC's resolver. On the device that file is /etc/hosts, which the
// resolver reads itself.
//
// Threading: a single-threaded program.
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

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

// The IPv4 address that the sandbox's hosts file gives name, in the hosts
// file's form ("ADDRESS NAME [ALIAS...]", "#" to the end of a line is a
// comment, names compare without case): true when one is listed.
bool LookUpSandboxHosts(const char* name, char (&answer)[INET_ADDRSTRLEN + 1]) {
  std::ifstream hosts(PlatformPath("/etc/hosts"));
  std::string line;
  while (std::getline(hosts, line)) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string address, alias;
    in_addr parsed{};
    if (!(words >> address) || inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;
    while (words >> alias) {
      if (strcasecmp(alias.c_str(), name) == 0) {
        return inet_ntop(AF_INET, &parsed, answer, INET_ADDRSTRLEN) != nullptr;
      }
    }
  }
  return false;
}

// The IPv4 address of name through the resolver: true when one was found.
bool LookUp(const char* name, char (&answer)[INET_ADDRSTRLEN + 1]) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  const auto* addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool written = inet_ntop(AF_INET, &addr->sin_addr, answer, INET_ADDRSTRLEN) != nullptr;
  freeaddrinfo(found);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  char answer[INET_ADDRSTRLEN + 1] = {};
  if (argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-') {
    const bool sandboxed = kBrisvalHostBuild && !PlatformRoot().empty();
    if (!(sandboxed && LookUpSandboxHosts(argv[1], answer)) && !LookUp(argv[1], answer))
      answer[0] = '\0';
  }
  WriteAll(answer, std::strlen(answer) + 1);
  return 0;
}
