#include "tests/support/OpenWatch.h"

#include <unistd.h>

#include <cstring>

OpenWatch::OpenWatch(const std::string& folder) {
  fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd >= 0) watch = inotify_add_watch(fd, folder.c_str(), IN_OPEN);
}

OpenWatch::~OpenWatch() {
  if (fd >= 0) close(fd);
}

void OpenWatch::Drain(const std::function<void(const inotify_event&, const char* name)>& take) {
  alignas(inotify_event) char buffer[4096];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.mask & IN_OPEN) take(event, event.len > 0 ? buffer + at + sizeof event : "");
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

std::vector<std::string> OpenWatch::FilesOpened() {
  std::vector<std::string> names;
  Drain([&names](const inotify_event& event, const char* name) {
    // A name comes with an entry of the folder; none with the folder
    // itself.
    if (!(event.mask & IN_ISDIR) && event.len > 0) names.emplace_back(name);
  });
  return names;
}

size_t OpenWatch::FolderOpens() {
  size_t opens = 0;
  Drain([&opens](const inotify_event& event, const char*) {
    if (event.mask & IN_ISDIR) ++opens;
  });
  return opens;
}
