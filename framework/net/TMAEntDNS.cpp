#include "framework/net/TMAEntDNS.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/text/TMAString.h"

namespace {

constexpr char kHelper[] = "./BrisvalDNS";
constexpr char kHelperName[] = "BrisvalDNS";
constexpr int kReadPiece = 255;
// A dotted address is at most 15 characters; a helper that sends far more
// without a NUL is broken, and is not allowed to grow the program's memory.
constexpr int kMaxAnswer = 1024;

}  // namespace

bool TMAEntDNS::Resolve(const TMAString& host, TMAString& address) {
  const char* name = host.GetString();
  if (name[0] == '\0' || name[0] == '-') return false;

  int pair[2];
  // Close-on-exec, so that no other child of the program inherits them.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;

  // posix_spawn rather than fork: no copy of the program's page tables
  // for each look-up (memory is tight on the device), and safe in a
  // program with threads. The helper's standard output is the pair; it gets
  // no other socket or file of the program.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A helper still writing after we stopped reading gets an error, not a signal it ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Nor does it inherit the stop signals a loop keeps blocked outside its wait.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* const argv[] = {const_cast<char*>(kHelperName), const_cast<char*>(name), nullptr};
  pid_t pid = 0;
  // A helper that cannot be started fails here; its child has then
  // already been collected.
  const int spawned = posix_spawn(&pid, kHelper, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  close(pair[1]);

  TMAString answer;
  bool gotNul = false;
  char piece[kReadPiece];
  while (!gotNul && answer.GetLength() <= kMaxAnswer) {
    const ssize_t n = read(pair[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    int used = 0;
    while (used < n && piece[used] != '\0') ++used;
    gotNul = used < n;
    answer.AppendData(piece, used);
  }
  // Closing first: a helper still writing gets an error instead of blocking us.
  close(pair[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}

  if (!gotNul || answer.GetLength() == 0) return false;
  address = answer;
  return true;
}
