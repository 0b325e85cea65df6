#pragma once
// MakeFuzzRoot: the private folder a fuzz target's platform paths map into.
// Made once, from LLVMFuzzerInitialize, and set as BRISVAL_ROOT; the name
// says which target it belongs to. It lies on a memory file system when
// there is one: every save flushes the file and its folder to storage, which
// on a disk would make the fuzzer crawl. It is removed, with what it holds,
// when the fuzzer exits normally.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string& MakeFuzzRoot(const char* name) {
  static std::string root;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
  std::string folder = base + "/" + name + ".XXXXXX";
  if (!mkdtemp(&folder[0])) std::abort();
  root = folder;
  setenv("BRISVAL_ROOT", root.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  });
  return root;
}
