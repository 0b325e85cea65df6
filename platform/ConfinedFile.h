#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>

// ConfinedFile: opening a file or folder that must lie below a given folder
// (a USB key's), whatever links its path passes through.
//
// What a key holds is outside input, and it can change between the moment
// a path was listed and the moment it is opened: a folder or a file may be
// swapped for a link that leads off the key. So a path is never handed to
// the system to follow. It is walked name by name from the root folder's
// descriptor, each folder opened with O_NOFOLLOW; a link met on the way is
// read and its target walked the same way (from the folder holding it, or
// from the machine's "/" when absolute). The entry the path ends on is
// opened (or examined) from its folder without following a link, and only
// after that folder was found to lie below the root by walking up its real
// parents. So a link whose real target lies on the key keeps working, and
// nothing outside the root is ever opened but folders passed through, which
// are not read.
//
// root and path are device paths (mapped through PlatformPath here); path
// is the root itself or below it (after lexical normalisation).
//
// Threading: no state of its own; safe from any thread.
class ConfinedFile {
 public:
  // Where the platform mounts USB keys.
  static constexpr const char* kUsbMountFolder = "/mnt";

  // True when path is root or lies below it, by their lexical normal forms
  // (PlatformNormalPath); touches no file.
  static bool Within(const std::string& path, const std::string& root);
  // True when path is absolute and lies below kUsbMountFolder (Within):
  // a USB key's file, which is outside input.
  static bool OnUsbKey(const std::string& path);
  // A descriptor of what path names, opened with flags (O_NOFOLLOW and
  // O_CLOEXEC are added), or -1 with errno set: EACCES when the path leads
  // out of root, ELOOP past too many links, ENOENT only when root is missing
  // or a name is missing from a folder that lies below root (a name missing
  // off it is EACCES, so a missing file never hides a way off the root).
  [[nodiscard]] static int Open(const std::string& root, const std::string& path, int flags);
  // The status of what path names (a link followed as Open follows it);
  // false with errno set as Open sets it.
  [[nodiscard]] static bool Stat(const std::string& root, const std::string& path,
                                 struct stat& status);
  // A regular file below root to read, as Open opens it read-only. The open
  // does not wait (a FIFO put there would hold it until a writer came); what
  // it gives is kept only when it is a regular file, then made blocking.
  // -1 with errno as Open sets it, EACCES for what is not a regular file.
  [[nodiscard]] static int OpenRegular(const std::string& root, const std::string& path);
  // A file to read whole, as a player opens it: an absolute path below
  // kUsbMountFolder is opened as OpenRegular opens it below that folder;
  // any other path (the device's own files) is opened as it is given.
  [[nodiscard]] static int OpenToRead(const std::string& path);
  // The file OpenToRead opens, as a stream to read (null when it cannot be
  // opened), for readers that go through stdio.
  [[nodiscard]] static FILE* OpenStreamToRead(const std::string& path);
  // The whole of the file OpenToRead opens, read through that one open, when
  // it holds at most limit bytes: true with content set. False with content
  // empty and errno set as OpenToRead sets it, or EFBIG for a larger file,
  // found by reading (a size looked at before binds nothing: the file may
  // still grow), which stops one byte past the limit.
  // A caller that keeps or applies the file uses content, never the path
  // again: the key may have changed it since.
  [[nodiscard]] static bool ReadWhole(const std::string& path, size_t limit,
                                      std::string& content);
};
