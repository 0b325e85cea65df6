/*
 * Gives a test its own temporary folder, optionally points BRISVAL_ROOT at it, and maps sandbox
 * paths onto it for making, writing, reading and checking files. The destructor restores the
 * working folder recorded by Enter and the variable, then deletes the tree, but only in the
 * process that built the sandbox, so a forked child that ends leaves the folder alone.
 */
#include "tests/support/TestSandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Reports the current errno, so it must follow the failing call directly or have errno set first,
// as MakeFolders does.
[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "test sandbox: " + what);
}

}  // namespace

TestSandbox::TestSandbox(const std::string& name, RootVariable variable, const std::string& base)
    : owner(getpid()), variable(variable) {
  std::string folder =
      (base.empty() ? fs::temp_directory_path().string() : base) + "/" + name + "-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so the string serves as a writable buffer.
  if (mkdtemp(&folder[0]) == nullptr) Fail("cannot make " + folder);
  root = folder;
  // The old value is saved in every mode but put back only when the constructor changed it.
  const char* old = std::getenv("BRISVAL_ROOT");
  hadRoot = old != nullptr;
  if (old != nullptr) oldRoot = old;
  if (variable == RootVariable::kSet) setenv("BRISVAL_ROOT", root.c_str(), 1);
  if (variable == RootVariable::kClear) unsetenv("BRISVAL_ROOT");
}

TestSandbox::~TestSandbox() {
  if (getpid() != owner) return;
  // Leave the folder before removing it, and hand the process back as found.
  if (!oldCwd.empty() && chdir(oldCwd.c_str()) != 0) {}
  if (variable != RootVariable::kKeep) {
    if (hadRoot)
      setenv("BRISVAL_ROOT", oldRoot.c_str(), 1);
    else
      unsetenv("BRISVAL_ROOT");
  }
  RemoveAll();
}

void TestSandbox::RemoveAll() const {
  std::error_code error;
  fs::remove_all(root, error);
  if (!error) return;
  // A test may have taken the write permission away from a folder to make
  // a save fail: give it back everywhere, then remove again.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // is_directory follows links, so without the link check a link to a folder outside would get
    // its target's permissions changed.
    if (it->is_directory(error) && !it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(root, error);
}

std::string TestSandbox::Path(const std::string& path) const {
  if (path.empty()) return root;
  // Path("conf") and Path("/conf") both give root + "/conf"; an empty path gives root itself.
  return path[0] == '/' ? root + path : root + "/" + path;
}

void TestSandbox::MakeFolders(std::initializer_list<std::string> paths) const {
  for (const std::string& path : paths) {
    std::error_code error;
    fs::create_directories(Path(path), error);
    if (error) {
      errno = error.value();
      Fail("cannot make " + Path(path));
    }
  }
}

void TestSandbox::Write(const std::string& path, const std::string& bytes) const {
  const std::string file = Path(path);
  std::error_code error;
  // Its error is ignored; a parent that could not be made shows up as the stream failing below.
  fs::create_directories(fs::path(file).parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  // Checked after close, so a failed final flush also counts.
  if (!out) Fail("cannot write " + file);
}

std::string TestSandbox::Read(const std::string& path) const {
  std::ifstream in(Path(path), std::ios::binary);
  // A missing file reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TestSandbox::Exists(const std::string& path) const {
  struct stat st {};
  // lstat, so a dangling link counts as existing, unlike Mode, which follows links through stat.
  return lstat(Path(path).c_str(), &st) == 0;
}

int TestSandbox::Mode(const std::string& path) const {
  struct stat st {};
  return stat(Path(path).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

void TestSandbox::Enter(const std::string& path) {
  // Only the first Enter records where to return, so the destructor goes back to the folder from
  // before any Enter.
  if (oldCwd.empty()) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) Fail("cannot read the working folder");
    oldCwd = cwd;
    std::free(cwd);
  }
  if (chdir(Path(path).c_str()) != 0) Fail("cannot enter " + Path(path));
}
