#pragma once

#include <string>

// ConfinedRoot: a folder held open, with the device path it was opened at,
// as the root below which ConfinedFile resolves.
//
// Whatever is resolved from it is found below the folder that was opened,
// not below what its path names later: a key's folder swapped for a link or
// for another folder after it was opened changes nothing read through it.
// A folder below the mount folder (a USB key's) is opened from the mount
// folder without following a link at any name on the way
// (ConfinedFile::OpenMountFolder); any other folder (the device's own) as
// its path names it.
//
// Threading: one owner, on one thread; the descriptor stays valid until
// Close, the next Open or the object goes.
class ConfinedRoot {
 public:
  ConfinedRoot() = default;
  ~ConfinedRoot();
  ConfinedRoot(ConfinedRoot&& other) noexcept;
  ConfinedRoot& operator=(ConfinedRoot&& other) noexcept;
  ConfinedRoot(const ConfinedRoot&) = delete;
  ConfinedRoot& operator=(const ConfinedRoot&) = delete;

  // A key's mount folder (ConfinedFile::OpenMountFolder): false with errno
  // set, and closed, when mountPath is no plain path below the mount folder
  // or a name on the way is a link or no folder.
  [[nodiscard]] bool OpenMount(const std::string& mountPath);
  // The folder path names (a device path, normalised first): OpenMount's
  // way below the mount folder, else as the path names it. False with
  // errno set, and closed, when it cannot be opened as a folder.
  [[nodiscard]] bool Open(const std::string& path);
  void Close();

  bool IsOpen() const { return fd >= 0; }
  int Fd() const { return fd; }
  // The device path it was opened at, in its normal form ("" when closed).
  const std::string& Path() const { return path; }

 private:
  // Takes next (a descriptor or -1 with errno set) in place of what is held.
  bool Hold(int next, const std::string& normal);

  int fd = -1;
  std::string path;
};
