#pragma once
// OpenWatch: which files of one folder were opened while it watched, seen
// through inotify, so that a test can show that nothing there was opened
// at all (not only that nothing was read or returned).
//
// Only files count: a folder on the way to somewhere else is passed through
// by every path lookup, and opening one reads nothing of it.
//
// Single-threaded; reads the events already queued when asked, never waits.
// Each question takes the events queued since the last one, of either kind.

#include <sys/inotify.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class OpenWatch {
 public:
  // Watches folder (a file system path); Ok() false when inotify refuses.
  explicit OpenWatch(const std::string& folder);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool Ok() const { return watch >= 0; }
  // The names of the folder's files opened since the last call (or since
  // the watch began).
  std::vector<std::string> FilesOpened();
  // How many times the folder or one of its folders was opened since the
  // last call (or since the watch began): the work of walks passing
  // through it, counted. Consecutive opens of one folder with nothing else
  // opened between them may count once.
  size_t FolderOpens();

 private:
  // Hands each open event queued so far to take, with its name ("" for the
  // folder itself).
  void Drain(const std::function<void(const inotify_event&, const char* name)>& take);

  int fd = -1;
  int watch = -1;
};
