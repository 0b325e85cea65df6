#pragma once
// OpenWatch: which entries of one folder were opened while it watched, and
// how often the folder itself was, seen through inotify, so that a test can
// show that nothing there was opened at all (not only that nothing was read
// or returned), or count the passes of a walk through it.
//
// Files and sub-folders are told apart: a folder on the way to somewhere
// else is passed through by every path lookup, and opening one reads
// nothing of it.
//
// Single-threaded; reads the events already queued when asked, never waits.

#include <cstddef>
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
  // The names of the folder's sub-folders opened since the last call.
  std::vector<std::string> FoldersOpened();
  // How often the folder itself was opened since the last call; -1 when
  // more events came than inotify queues (far too many).
  int TimesOpened();
  // How many times the folder or one of its sub-folders was opened since
  // the last call of this or of FoldersOpened/TimesOpened: the work of walks
  // passing through it, counted (SIZE_MAX when inotify's queue overflowed).
  size_t FolderOpens();

 private:
  // Moves the queued events into the lists below.
  void Drain();

  int fd = -1;
  int watch = -1;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  int times = 0;
};
