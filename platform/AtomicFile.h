#pragma once

#include <string>

// AtomicFile: saving a whole file so that neither a kill nor a power loss
// can leave it half written, and clearing what an interrupted save leaves.
//
// Save writes the new content to a temporary file beside the old one (the
// file's name, a dot and six letters or digits: "X.ini.AbC123"), flushes
// it to the storage, renames it over the old file and flushes the folder,
// so the file is always either the old one or the new one. The temporary
// is created with mode 0600 and keeps it until it is whole; a secret file
// is saved with mode 0600, any other keeps the mode it had (0644 when new).
//
// A kill before the rename leaves the temporary behind, and it may hold a
// copy of a secret: each program removes the leftovers of every file it
// saves when it starts, before it saves any (RemoveLeftovers).
//
// Paths are the file system's: a program passes its path through
// PlatformPath first.
//
// Threading: no state of its own; saves of one file from two threads or
// programs at once leave one of them, whole.
class AtomicFile {
 public:
  // False (the old file untouched, no temporary left) on any failure.
  [[nodiscard]] static bool Save(const std::string& path, const std::string& content, bool secret);
  // Removes the temporaries of saves of path that never reached their
  // rename; returns how many.
  static int RemoveLeftovers(const std::string& path);
};
