/*
 * Builds, in an existing key folder, a nested folder kDepth deep, a one-byte song.mp3 and a chain
 * of relative links, each going down that nested folder and back up before naming the next link.
 * Any failed call throws.
 */
#include "tests/support/LinkChainKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Reads errno for the message, so it must run right after the call being checked.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("LinkChainKey: " + what + ": " + std::strerror(errno));
}

}  // namespace

std::string LinkChainKey::Make(const std::string& key) {
  std::string down, up;
  for (int i = 0; i < kDepth; i++) {
    down += "d/";
    up += "../";
    Check(mkdir((key + "/" + down).c_str(), 0755) == 0, "mkdir " + down);
  }
  const int file = open((key + "/song.mp3").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Check(file >= 0 && write(file, "x", 1) == 1, "song.mp3");
  close(file);
  for (int i = 1; i <= kLinks; i++) {
    const std::string next = i == kLinks ? "song.mp3" : "L" + std::to_string(i + 1);
    const std::string name = key + "/L" + std::to_string(i);
    // With kDepth 2, L1's target would read d/d/../../L2, resolved from the key folder.
    Check(symlink((down + up + next).c_str(), name.c_str()) == 0, "symlink " + name);
  }
  // The trailing slash of down is cut, giving key + "/d/.../d".
  return key + "/" + down.substr(0, down.size() - 1);
}
