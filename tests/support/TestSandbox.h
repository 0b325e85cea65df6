#pragma once
// TestSandbox: a private temporary folder for one test, laid out by the test
// (folders, files) and removed with everything it holds when the object
// goes. Most tests take it as the sandbox root that the platform layer maps
// absolute paths into, so it is named by BRISVAL_ROOT for its life; a test
// that wants a plain scratch folder leaves the variable alone, and one that
// needs real paths clears it. Whatever the sandbox changed (BRISVAL_ROOT,
// the working folder) is put back as it was.
//
// Single-threaded: the environment and the working folder belong to the
// whole process. A child forked by the test that ends through exit() leaves
// the folder to the process that made it.
//
// Paths inside the sandbox are given either as device paths
// ("/root/data/sav/x.ini") or relative to its top ("var/lcd.log").
// Failures to lay it out throw, which a test reports as a failure.

#include <sys/types.h>

#include <initializer_list>
#include <string>

class TestSandbox {
 public:
  // What the sandbox does with BRISVAL_ROOT while it lives.
  enum class RootVariable {
    kSet,    // names the sandbox: absolute paths map into it
    kClear,  // unset: absolute paths are the machine's own
    kKeep,   // left as it is: the sandbox is a scratch folder
  };

  // Makes <base>/<name>-XXXXXX; an empty base is the temporary folder
  // (TMPDIR, else /tmp).
  explicit TestSandbox(const std::string& name, RootVariable variable = RootVariable::kSet,
                       const std::string& base = {});
  ~TestSandbox();
  TestSandbox(const TestSandbox&) = delete;
  TestSandbox& operator=(const TestSandbox&) = delete;

  const std::string& Root() const { return root; }
  std::string Path(const std::string& path) const;

  // Creates each folder with the folders above it.
  void MakeFolders(std::initializer_list<std::string> paths) const;
  // Writes a file whole, creating the folders above it.
  void Write(const std::string& path, const std::string& bytes) const;
  // A file's bytes; empty when it cannot be read.
  std::string Read(const std::string& path) const;
  // True when the entry exists (a symbolic link counts, even a dangling one).
  bool Exists(const std::string& path) const;
  // The permission bits of a file, or -1 when it is missing.
  int Mode(const std::string& path) const;
  // Makes a folder of the sandbox the working folder until the sandbox goes.
  void Enter(const std::string& path);

 private:
  void RemoveAll() const;

  std::string root;
  pid_t owner;
  RootVariable variable;
  bool hadRoot = false;
  std::string oldRoot;
  std::string oldCwd;  // empty while the working folder is the test's own
};
