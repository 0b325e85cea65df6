/*
 * Page arithmetic: 203 entries make 2 pages, the last requesting 103; 204 make 3 pages; 50 make
 * one page, requested as 100.
 */
#include "upnp/BrowsePages.h"

namespace BrowsePages {

int ClampTotal(long long total) {
  if (total < 0) return -1;
  return total > kMaxTotal ? kMaxTotal : static_cast<int>(total);
}

int PageCount(int total) {
  if (total <= 0) return 0;
  const int q = total / kPageSize;
  const int r = total % kPageSize;
  if (q == 0) return 1;
  return r > 3 ? q + 1 : q;
}

int PageStart(int n) { return n * kPageSize; }

int PageRequest(int n, int total) {
  const int count = PageCount(total);
  const int r = total % kPageSize;
  if (n == count - 1 && total >= kPageSize && r <= 3) return kPageSize + r;
  return kPageSize;
}

}  // namespace BrowsePages
