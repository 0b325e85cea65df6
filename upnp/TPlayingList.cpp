/*
 * Copies the playable entries of a shown listing and steps through them in a ring; Build must come
 * before Next or Previous can return anything.
 */
#include "upnp/TPlayingList.h"

void TPlayingList::Build(const std::vector<std::unique_ptr<DIDLObject>>& shown, int opened) {
  FPlayingList.clear();
  FPlayingPos = -1;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (!shown[i]->hasRes()) continue;
    FPlayingList.push_back(shown[i]->Copy());
    // The position counts the playable entries at or before opened, minus one: with entry 0 a
    // container and entries 1 and 2 tracks, opened 2 gives two copies and position 1.
    if (static_cast<int>(i) <= opened) ++FPlayingPos;
  }
}

const DIDLObject* TPlayingList::Next() {
  if (FPlayingList.empty()) return nullptr;
  const int n = static_cast<int>(FPlayingList.size());
  // From -1, as when opened lies before every playable entry, Next returns the first entry.
  FPlayingPos = FPlayingPos + 1 >= n ? 0 : FPlayingPos + 1;
  return FPlayingList[FPlayingPos].get();
}

const DIDLObject* TPlayingList::Previous() {
  if (FPlayingList.empty()) return nullptr;
  const int n = static_cast<int>(FPlayingList.size());
  FPlayingPos = FPlayingPos - 1 < 0 ? n - 1 : FPlayingPos - 1;
  if (FPlayingPos >= n) FPlayingPos = n - 1;
  return FPlayingList[FPlayingPos].get();
}
