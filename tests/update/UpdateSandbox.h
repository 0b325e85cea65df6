#pragma once
// A sandbox root for one update test: BRISVAL_ROOT points at a fresh temporary
// folder (so absolute paths map under it) and is put back afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <sys/stat.h>

class UpdateSandbox : public ::testing::Test {
 protected:
  // Makes the root from a mkdtemp template and the given folders under it.
  void MakeRoot(const char* pattern, std::initializer_list<const char*> folders) {
    std::string tmpl = pattern;
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    root = tmpl;
    const char* old = getenv("BRISVAL_ROOT");
    hadRoot = old != nullptr;
    if (old) oldRoot = old;
    setenv("BRISVAL_ROOT", root.c_str(), 1);
    for (const char* d : folders) mkdir((root + d).c_str(), 0755);
  }
  void RemoveRoot() {
    if (hadRoot)
      setenv("BRISVAL_ROOT", oldRoot.c_str(), 1);
    else
      unsetenv("BRISVAL_ROOT");
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void Write(const std::string& path, const std::string& data) {
    std::ofstream(root + path, std::ios::binary) << data;
  }
  std::string Read(const std::string& path) {
    std::ifstream f(root + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string root, oldRoot;
  bool hadRoot = false;
};
