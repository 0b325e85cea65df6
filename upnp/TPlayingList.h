#pragma once
// The playing list: a snapshot of the playable entries (those with a res
// element) of the listing shown when a track was opened, so that next and
// previous keep working after the user browses elsewhere. Wraps both ways.
//
// Threading: main thread only.

#include <memory>
#include <vector>

#include "upnp/DIDLObject.h"

class TPlayingList {
 public:
  // Copies the playable entries of shown; the position is that of entry
  // opened, or of the last playable entry before it (-1 when none).
  void Build(const std::vector<std::unique_ptr<DIDLObject>>& shown, int opened);
  // The entry after / before the position (wrapping), or null when empty.
  const DIDLObject* Next();
  const DIDLObject* Previous();
  int Position() const { return FPlayingPos; }
  size_t Size() const { return FPlayingList.size(); }

 private:
  std::vector<std::unique_ptr<DIDLObject>> FPlayingList;
  int FPlayingPos = -1;
};
