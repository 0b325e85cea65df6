#pragma once
// The page cache of one paged listing: four slots of browse results keyed by
// page number, the oldest stored page replaced first.
//
// Every Clear starts a new generation. A prefetch notes the generation when
// it is started and stores its pages with it: a page fetched for a listing
// that has since been left is refused, never shown as a page of the new one.
//
// Threading: every operation locks FMutex; pages are shared read-only
// (shared_ptr), so a page handed out stays valid while the main thread copies
// it even if a prefetch reuses its slot. FPageLock serialises prefetches.

#include <cstdint>
#include <memory>
#include <mutex>

#include "upnp/TBrowseResult.h"

class TCache {
 public:
  static constexpr int kSlots = 4;
  using Page = std::shared_ptr<const TBrowseResult>;

  Page GetPage(int page) const;
  // 0 when stored; 1 for a null record, a page already cached, or a stale
  // generation (the caller drops its record).
  int StorePage(Page record, int page, uint64_t generation);
  int StorePage(Page record, int page) { return StorePage(std::move(record), page, Generation()); }
  void Clear();
  uint64_t Generation() const;

  std::mutex FPageLock;

 private:
  mutable std::mutex FMutex;
  int FLastSlot = -1;
  int FPageNumbers[kSlots] = {-1, -1, -1, -1};
  Page FPages[kSlots];
  uint64_t FGeneration = 0;
};
