/*
 * Watches one folder for open events through a non-blocking inotify descriptor. Each query first
 * drains the events already queued, sorting named ones into file or sub-folder lists and counting
 * nameless ones as opens of the folder itself. Queries hand over and reset what they report, so
 * each covers only the time since the previous call. When setup failed, draining finds nothing.
 */
#include "tests/support/OpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

OpenWatch::OpenWatch(const std::string& folder) {
  fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd >= 0) watch = inotify_add_watch(fd, folder.c_str(), IN_OPEN);
}

OpenWatch::~OpenWatch() {
  if (fd >= 0) close(fd);
}

void OpenWatch::Drain() {
  alignas(inotify_event) char buffer[4096];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      // After an overflow, times stays -1 until TimesOpened resets it, because later nameless
      // opens are added only while it is not negative.
      if (event.mask & IN_Q_OVERFLOW) times = -1;
      // A name comes with an entry of the folder; none with the folder
      // itself.
      if (event.mask & IN_OPEN) {
        if (event.len > 0)
          ((event.mask & IN_ISDIR) ? folders : files).emplace_back(buffer + at + sizeof event);
        else if (times >= 0)
          times++;
      }
      // Each event is its fixed header followed by len name bytes, padding included, so the next
      // event starts there.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

std::vector<std::string> OpenWatch::FilesOpened() {
  Drain();
  std::vector<std::string> names;
  names.swap(files);
  return names;
}

std::vector<std::string> OpenWatch::FoldersOpened() {
  Drain();
  std::vector<std::string> names;
  names.swap(folders);
  return names;
}

int OpenWatch::TimesOpened() {
  Drain();
  const int count = times;
  times = 0;
  return count;
}

size_t OpenWatch::FolderOpens() {
  const std::vector<std::string> names = FoldersOpened();
  const int self = TimesOpened();
  // For example, 3 sub-folder opens and 2 of the folder itself give 5.
  return self < 0 ? SIZE_MAX : names.size() + static_cast<size_t>(self);
}
