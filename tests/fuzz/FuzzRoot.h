#pragma once
// MakeFuzzRoot: the private folder a fuzz target's platform paths map into.
// Made once, from LLVMFuzzerInitialize, and set as BRISVAL_ROOT; the name
// says which target it belongs to. It lies on a memory file system when
// there is one: every save flushes the file and its folder to storage, which
// on a disk would make the fuzzer crawl. It is removed, with what it holds,
// when the fuzzer exits normally.
#include <unistd.h>

#include <string>

#include "tests/support/TestSandbox.h"

inline const std::string& MakeFuzzRoot(const char* name) {
  static const TestSandbox sandbox(name, TestSandbox::RootVariable::kSet,
                                   access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
  return sandbox.Root();
}
