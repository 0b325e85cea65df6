#pragma once
// OpenWatch: which files of one folder were opened while it watched, seen
// through inotify, so that a test can show that nothing there was opened
// at all (not only that nothing was read or returned).
//
// Only files count: a folder on the way to somewhere else is passed through
// by every path lookup, and opening one reads nothing of it.
//
// Single-threaded; reads the events already queued when asked, never waits.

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

 private:
  int fd = -1;
  int watch = -1;
};
