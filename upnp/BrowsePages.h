#pragma once
// Page arithmetic of a paged listing: pages of 100 entries, a remainder of
// up to 3 entries joined to the last page so that no page holds fewer than 4.
// Totals come from media servers: they are clamped before use so that the
// arithmetic never overflows and a listing never claims millions of pages.
//
// Threading: pure functions.

namespace BrowsePages {

constexpr int kPageSize = 100;
constexpr int kListLimit = 100;    // up to this many children: one record
constexpr int kMaxTotal = 100000;  // a server's total is clamped to this
constexpr int kMaxJumpPages = 64;  // pages a jump may load to build its index

// total clamped to 0..kMaxTotal (a negative total stays negative: unknown).
int ClampTotal(long long total);
// Number of pages of a total (0 for a total of 0 or less).
int PageCount(int total);
// Starting index and requested count of page n (0 <= n < PageCount).
int PageStart(int n);
int PageRequest(int n, int total);

}  // namespace BrowsePages
