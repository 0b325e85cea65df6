#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>

class ConfinedRoot;

// ConfinedFile: opening a file or folder that must lie below a given folder
// (a USB key's), whatever links its path passes through.
//
// What a key holds is outside input, and it can change between the moment
// a path was listed and the moment it is opened: a folder or a file may be
// swapped for a link that leads off the key. So a path is never handed to
// the system to follow. Its folders are opened from the root folder's
// descriptor in one call that follows no link and never leaves the root
// (openat2 with RESOLVE_BENEATH, where the kernel offers it), or else name
// by name, each with O_NOFOLLOW; a link met on the way is read and its
// target walked name by name (from the folder holding it, or from the
// machine's "/" when absolute). The walk knows at each step whether it
// stands below the root; the entry the path ends on is looked at (never
// followed, never opened) only from a folder below it, and that folder is
// checked again by walking up its real parents. So a link whose real target
// lies on the key keeps working, nothing outside the root is ever opened
// but folders passed through, which are not read, and no file off it is
// even looked at.
//
// Only a regular file or a folder is ever opened, its kind known before the
// open (from its folder) and checked again on the descriptor; the open
// neither follows a link nor waits (a FIFO, a device node, a socket is
// refused unopened).
//
// A resolve is bounded as the kernel bounds its own lookups: at most
// kMaxLinks links followed, no path or link target of PATH_MAX bytes or
// more, and at most kMaxNames names walked (those of the path and of every
// link's target together: as many as one path can hold). A caller that
// resolves many paths (a key's listing) hands them one Budget, so that
// their sum is bounded too.
//
// root and path are device paths (mapped through PlatformPath here); path
// is the root itself or below it (after lexical normalisation). A root is
// a folder held open (ConfinedRoot), or given by its path and opened for
// the one call as ConfinedRoot opens it: a root below kUsbMountFolder (a
// key's) is reached from that folder without following a link at any name
// (OpenMountFolder), so that the names from the mount folder down to the
// key are never links; links below the root are walked as above. A caller
// that must read one key however its path changes holds its root open.
//
// Threading: no state of its own but whether openat2 was found missing;
// safe from any thread.
class ConfinedFile {
 public:
  // Where the platform mounts USB keys.
  static constexpr const char* kUsbMountFolder = "/mnt";
  // The most links one resolve follows, as the kernel's own lookups.
  static constexpr int kMaxLinks = 40;
  // The most names one resolve walks: as many as a path the kernel takes
  // (PATH_MAX bytes) can hold.
  static constexpr int kMaxNames = 2048;

  // Names that resolves may still walk; each resolve given it takes off
  // what it walked, and walks at most what is left (never more than
  // kMaxNames).
  struct Budget {
    int names = kMaxNames;
  };

  // True when path is root or lies below it, by their lexical normal forms
  // (PlatformNormalPath); touches no file.
  static bool Within(const std::string& path, const std::string& root);
  // True when path is absolute and lies below kUsbMountFolder (Within):
  // a USB key's file, which is outside input.
  static bool OnUsbKey(const std::string& path);
  // True when path can be taken as the folder a key is mounted at:
  // kUsbMountFolder or a folder below it, absolute, named plainly (no "."
  // or ".." name, no empty name but for one trailing "/"). Touches no file.
  static bool PlainMountPath(const std::string& path);
  // The folder a key is mounted at, opened to read (O_DIRECTORY, close on
  // exec) from kUsbMountFolder's platform path without following a link at
  // any name below it: in one call that follows none (openat2 with
  // RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, where the kernel offers it),
  // else name by name with O_NOFOLLOW. -1 with errno set: EACCES for a path
  // that PlainMountPath refuses, ELOOP (or ENOTDIR) for a name that is a
  // link, as the open sets it otherwise.
  [[nodiscard]] static int OpenMountFolder(const std::string& mountPath);
  // A descriptor of the regular file or folder path names, opened with
  // flags (O_NOFOLLOW and O_CLOEXEC are added; blocking unless flags ask
  // for O_NONBLOCK), or -1 with errno set: EACCES when the path leads out of
  // root or names something else (unopened), ELOOP past kMaxLinks links or
  // kMaxNames names, ENAMETOOLONG for a path or link target of PATH_MAX
  // bytes or more, ENOENT only when root is missing or a name is missing
  // from a folder that lies below root (a name missing off it is EACCES, so
  // a missing file never hides a way off the root). A root given by its
  // path that cannot be opened sets errno as ConfinedRoot::Open does; a
  // closed one is EBADF.
  [[nodiscard]] static int Open(const std::string& root, const std::string& path, int flags);
  [[nodiscard]] static int Open(const ConfinedRoot& root, const std::string& path, int flags);
  // The status of what path names (a link followed as Open follows it);
  // false with errno set as Open sets it. The second form walks within
  // budget and takes off it what it walked.
  [[nodiscard]] static bool Stat(const std::string& root, const std::string& path,
                                 struct stat& status);
  [[nodiscard]] static bool Stat(const std::string& root, const std::string& path,
                                 struct stat& status, Budget& budget);
  [[nodiscard]] static bool Stat(const ConfinedRoot& root, const std::string& path,
                                 struct stat& status, Budget& budget);
  // A regular file below root to read, as Open opens it read-only: -1 with
  // errno as Open sets it, EACCES for what is not a regular file (unopened).
  [[nodiscard]] static int OpenRegular(const std::string& root, const std::string& path);
  [[nodiscard]] static int OpenRegular(const ConfinedRoot& root, const std::string& path);
  // A file to read whole, as a player opens it, whoever named it. A path
  // that lies below kUsbMountFolder (a relative one taken from the working
  // folder) is opened as OpenRegular opens it below that folder. Any other
  // path (the device's own files) is looked up as it is given up to its
  // folder, and its last name is opened from there as OpenRegular opens
  // one: a regular file only, no link followed, no wait.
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
