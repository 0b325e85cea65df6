/*
 * Keeps up to four shared pages keyed by page number, all under FMutex. StorePage fills the slots
 * round-robin, refusing null records, duplicate pages and stale generations. Clear empties every
 * slot and advances the generation, which invalidates prefetches started earlier.
 */
#include "upnp/TCache.h"

#include <cstdio>

TCache::Page TCache::GetPage(int page) const {
  std::lock_guard<std::mutex> lock(FMutex);
  for (int i = 0; i < kSlots; ++i)
    if (FPageNumbers[i] == page && FPages[i]) return FPages[i];
  return nullptr;
}

int TCache::StorePage(Page record, int page, uint64_t generation) {
  if (!record) {
    std::printf("[BrisvalDMC] TCache::StorePage() storing a null page!\n");
    return 1;
  }
  std::lock_guard<std::mutex> lock(FMutex);
  // A prefetch begun before the last Clear is refused before the duplicate check is made.
  if (generation != FGeneration) return 1;
  for (int i = 0; i < kSlots; ++i) {
    if (FPageNumbers[i] == page && FPages[i]) {
      std::printf("[BrisvalDMC] TCache::StorePage() page already in cache\n");
      return 1;
    }
  }
  // After Clear FLastSlot is -1, so the first store goes to slot 0 and the fifth overwrites slot 0
  // again.
  FLastSlot = (FLastSlot + 1) % kSlots;
  FPageNumbers[FLastSlot] = page;
  FPages[FLastSlot] = std::move(record);
  return 0;
}

void TCache::Clear() {
  std::lock_guard<std::mutex> lock(FMutex);
  FLastSlot = -1;
  for (int i = 0; i < kSlots; ++i) {
    FPageNumbers[i] = -1;
    FPages[i].reset();
  }
  ++FGeneration;
}

uint64_t TCache::Generation() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FGeneration;
}
