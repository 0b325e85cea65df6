#pragma once

#include <string>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/settings/TMATimeZone.h"
#include "kernel/settings/TMATimeZoneError.h"

// The catalogue of the time zones the device offers. Its directory holds
// the zone files (TZif) and the list file "_liste.def", whose lines are a
// display name, '@' and a zone file name. The device's zone is the symbolic
// link /etc/localtime to one of those files; Apply relinks it to the entry
// at the cursor and records the file name in the selection file.
//
// Failures raise TMATimeZoneError with its code (see there). The list is
// read once, on first use.
//
// Relinking never leaves the device without a zone: the new link is made
// beside the old one and renamed over it, so a failure keeps the old zone.
//
// Paths name device files; in a host build they map into the sandbox
// (PlatformPath), and so do the link's targets.
//
// Threading: the controller's loop thread only.
class TMATimeZoneList {
 public:
  static constexpr const char* kListName = "_liste.def";
  static constexpr int kMaxDirectoryLength = 126;
  static constexpr int kMaxFileLength = 127;

  TMATimeZoneList();
  explicit TMATimeZoneList(const TMAString& directory);
  ~TMATimeZoneList();
  TMATimeZoneList(const TMATimeZoneList&) = delete;
  TMATimeZoneList& operator=(const TMATimeZoneList&) = delete;

  // Applies the zone named in the selection file unless /etc/localtime is
  // already a link (the link is then the truth).
  void LoadSelection(const TMAString& path);
  int LoadList();
  TMATimeZone* First(int n);
  TMATimeZone* Next();
  void Select(int index);
  void Apply();
  // A listing of the zone files' TZif type counts on standard output.
  void ScanZoneFiles();

  // The last path component of the link's target; empty when it is no link.
  std::string LinkedFile() const;

  TMAString selectionPath;
  TMAString directory;
  TMAString localtimePath;
  int count = 0;
  TMAList entries;  // of TMATimeZone*, owned
  int cursor = 0;

 private:
  void Open(const TMAString& dir);
  TMATimeZone* At(int index) const { return static_cast<TMATimeZone*>(entries.Get(index)); }
};
