#include "platform/PlatformShell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PlatformBuild.h"
#include "platform/PlatformPath.h"

namespace {

constexpr int kNotFound = 127;
constexpr int kDiscard = -2;

void AppendToLog(const std::string& line) {
  const std::string path = PlatformPath("/var/commands.log");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write with O_APPEND: lines of programs logging at once never mix.
  const ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Runs file with argv in a child and waits for it. posix_spawn rather than
// fork: safe in a program with threads and no copy of its page tables.
// outputFd >= 0 becomes the child's standard output (and its standard
// error with joinStderr); -2 sends both to /dev/null.
int Spawn(const char* file, const std::vector<std::string>& argv, int outputFd = -1,
          bool joinStderr = false) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // A daemon started here must not keep the program's sockets (its
  // listening ports would stay taken after the program ends).
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    if (joinStderr) posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  } else if (outputFd == kDiscard) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Default actions and no blocked signal: the program may ignore SIGPIPE
  // or catch others, which a command must not inherit.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGALRM, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, file, &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return spawned == ENOENT || spawned == EACCES ? kNotFound : -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Host build: run the sandbox's stand-in for argv[0], if there is one.
int RunStandIn(const std::vector<std::string>& argv, int outputFd = -1, bool joinStderr = false) {
  const std::string& first = argv[0];
  const std::string name = first.substr(first.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..") return kNotFound;
  const std::string standIn = PlatformRoot() + "/fakebin/" + name;
  struct stat st {};
  if (stat(standIn.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(standIn.c_str(), X_OK) != 0)
    return kNotFound;
  return Spawn(standIn.c_str(), argv, outputFd, joinStderr);
}

// Runs argv (host: its stand-in) with the given output descriptor.
int RunWithOutput(const std::vector<std::string>& argv, int outputFd, bool joinStderr) {
  if constexpr (kBrisvalHostBuild) return RunStandIn(argv, outputFd, joinStderr);
  if (argv[0].find('/') != std::string::npos)
    return Spawn(argv[0].c_str(), argv, outputFd, joinStderr);
  // A bare name: look it up in the device's fixed command folders, never
  // through a PATH that the environment could change.
  for (const char* dir : {"/sbin/", "/usr/sbin/", "/bin/", "/usr/bin/"}) {
    const std::string file = dir + argv[0];
    if (access(file.c_str(), X_OK) == 0) return Spawn(file.c_str(), argv, outputFd, joinStderr);
  }
  return kNotFound;
}

}  // namespace

std::string PlatformShell::LogLine(const std::vector<std::string>& words,
                                   const std::vector<std::string>& secrets) {
  std::string line;
  for (const auto& w : words) {
    if (!line.empty()) line += ' ';
    line += w;
  }
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = line.find(secret); at != std::string::npos; at = line.find(secret, at + 4))
      line.replace(at, secret.size(), "****");
  }
  std::string escaped;
  for (unsigned char c : line) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      escaped += hex;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

int PlatformShell::Run(const std::vector<std::string>& argv,
                       const std::vector<std::string>& secrets) {
  if (argv.empty() || argv[0].empty()) return -1;
  if constexpr (kBrisvalHostBuild) AppendToLog(LogLine(argv, secrets));
  return RunWithOutput(argv, -1, false);
}

int PlatformShell::RunToFile(const std::vector<std::string>& argv, const std::string& outputPath,
                             bool joinStderr, const std::vector<std::string>& secrets) {
  if (argv.empty() || argv[0].empty()) return -1;
  if constexpr (kBrisvalHostBuild)
    AppendToLog(LogLine(argv, secrets) + " > " + outputPath + (joinStderr ? " 2>&1" : ""));
  const int fd = open(PlatformPath(outputPath).c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  const int status = RunWithOutput(argv, fd, joinStderr);
  close(fd);
  return status;
}

int PlatformShell::RunQuiet(const std::vector<std::string>& argv,
                            const std::vector<std::string>& secrets) {
  if (argv.empty() || argv[0].empty()) return -1;
  if constexpr (kBrisvalHostBuild) AppendToLog(LogLine(argv, secrets) + " > /dev/null 2>&1");
  return RunWithOutput(argv, kDiscard, false);
}

int PlatformShell::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& secrets) {
  if (argv.empty() || argv[0].empty()) return -1;
  if constexpr (kBrisvalHostBuild) {
    AppendToLog(LogLine(argv, secrets) + " &");
    return RunStandIn(argv);
  }
  // The shell backgrounds the command and returns at once, so the
  // command's parent is init and nobody has to wait for it. The values are
  // its positional parameters: the shell never reads them as a command.
  std::vector<std::string> shell{"sh", "-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return Spawn("/bin/sh", shell);
}

int PlatformShell::RunFixed(const std::string& text, const std::vector<std::string>& secrets) {
  if constexpr (kBrisvalHostBuild) {
    AppendToLog(LogLine({text}, secrets));
    const std::vector<std::string> words = SplitAtBlanks(text);
    if (words.empty()) return -1;
    return RunStandIn(words);
  }
  return Spawn("/bin/sh", {"sh", "-c", text});
}
