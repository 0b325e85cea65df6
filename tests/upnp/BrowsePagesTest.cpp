// Page arithmetic of paged listings, the page cache and the alphabetic jump.

#include <gtest/gtest.h>

#include "upnp/AlphabetIndex.h"
#include "upnp/BrowsePages.h"
#include "upnp/TCache.h"
#include "upnp/UrlHost.h"

namespace {

// A remainder of up to 3 items folds into the last page: for 203, there are 2 pages, and the last
// asks for 103 items from 100. A remainder of 4 makes a page of its own: for 104, there are 2
// pages, and the last still asks for a full 100 though only 4 remain.
TEST(BrowsePagesTest, PageTable) {
  const struct {
    int total, pages, lastStart, lastCount;
  } cases[] = {{100, 1, 0, 100},   {101, 1, 0, 101},   {103, 1, 0, 103},
               {104, 2, 100, 100}, {250, 3, 200, 100}, {203, 2, 100, 103}};
  for (const auto& c : cases) {
    EXPECT_EQ(BrowsePages::PageCount(c.total), c.pages) << c.total;
    EXPECT_EQ(BrowsePages::PageStart(c.pages - 1), c.lastStart) << c.total;
    EXPECT_EQ(BrowsePages::PageRequest(c.pages - 1, c.total), c.lastCount) << c.total;
  }
  EXPECT_EQ(BrowsePages::PageCount(0), 0);
  // A negative total clamps to -1, and one past the limit clamps to kMaxTotal.
  EXPECT_EQ(BrowsePages::ClampTotal(-5), -1);
  EXPECT_EQ(BrowsePages::ClampTotal(1LL << 40), BrowsePages::kMaxTotal);
}

// The status field serves as a tag, so a test can tell which stored page the cache hands back.
TCache::Page PageOf(int status) {
  auto r = std::make_shared<TBrowseResult>();
  r->status = status;
  return r;
}

TEST(TCacheTest, OldestReplacedDuplicatesAndStaleGenerationsRefused) {
  TCache cache;
  // StorePage returns 0 when it stores and 1 when it refuses. A second store for page 2 is refused
  // and leaves the first page in place (status 2, not 9), and a null page is refused too.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(cache.StorePage(PageOf(p), p), 0);
  EXPECT_EQ(cache.StorePage(PageOf(9), 2), 1);  // already cached
  EXPECT_EQ(cache.GetPage(2)->status, 2);
  // The fifth distinct page evicts page 0, the oldest stored.
  EXPECT_EQ(cache.StorePage(PageOf(4), 4), 0);  // replaces page 0
  EXPECT_EQ(cache.GetPage(0), nullptr);
  EXPECT_EQ(cache.GetPage(4)->status, 4);
  EXPECT_EQ(cache.StorePage(nullptr, 5), 1);

  const uint64_t before = cache.Generation();
  // Pages are shared pointers, so a reader holding one keeps it valid after Clear drops the
  // cache's reference.
  TCache::Page held = cache.GetPage(4);
  cache.Clear();
  EXPECT_EQ(cache.GetPage(4), nullptr);
  EXPECT_EQ(held->status, 4);  // a page being copied outlives the clear
  // A prefetch started for the old listing stores nothing into the new one.
  EXPECT_EQ(cache.StorePage(PageOf(1), 1, before), 1);
  EXPECT_EQ(cache.GetPage(1), nullptr);
  EXPECT_EQ(cache.StorePage(PageOf(1), 1, cache.Generation()), 0);
}

TEST(AlphabetIndexTest, JumpAnswersAndFilledIndex) {
  const char* titles[] = {"Autumn Songs", "The Bridge", "Morning", "Mountain", "les Yeux", "zebra"};
  auto build = [&](char symbol, AlphabetIndex& index, AlphabetIndex::Entry& answer) {
    index.Begin(symbol);
    // i/3 and i%3 lay the titles out three per page: page 0 holds Autumn, The Bridge and Morning,
    // and page 1 holds Mountain, les Yeux and zebra. Finish answers the symbol given to Begin.
    for (int i = 0; i < 6; ++i) index.Add(i / 3, i % 3, titles[i]);
    return index.Finish(answer);
  };
  AlphabetIndex index;
  AlphabetIndex::Entry answer;
  ASSERT_TRUE(build('M', index, answer));
  EXPECT_EQ(answer.page, 0);
  EXPECT_EQ(answer.index, 2);
  // Titles with an article are skipped, so B takes the next letter that has a title: Morning at
  // page 0, index 2.
  ASSERT_TRUE(build('B', index, answer));  // The Bridge is left out
  EXPECT_EQ(answer.page, 0);
  EXPECT_EQ(answer.index, 2);
  ASSERT_TRUE(build('0', index, answer));  // any letter follows the digits
  EXPECT_EQ(answer.index, 0);
  ASSERT_TRUE(build('Z', index, answer));  // lower-case zebra
  EXPECT_EQ(answer.page, 1);
  EXPECT_EQ(answer.index, 2);
  // Gaps: C..L jump to Morning, after Z nothing; digits jump to Autumn.
  EXPECT_EQ(index.Lookup('C').index, 2);
  EXPECT_EQ(index.Lookup('5').index, 0);
  EXPECT_EQ(index.Lookup('Y').page, 1);  // "les Yeux" is left out: Y takes zebra
  // A symbol that is neither letter nor digit gets page -1. An index whose only title has an
  // article gives no answer.
  EXPECT_EQ(index.Lookup('?').page, -1);
  index.Begin('A');
  index.Add(0, 0, "The End");
  EXPECT_FALSE(index.Finish(answer));
}

TEST(AlphabetIndexTest, Articles) {
  // An article counts only as a whole word followed by a space, in lower case or with a capital
  // first letter; "THE X" and a bare "L" do not count.
  for (const char* t : {"The X", "the x", "A b", "Un c", "La d", "le e", "Las f", "Les g"})
    EXPECT_TRUE(AlphabetIndex::HasArticle(t)) << t;
  for (const char* t : {"Theme", "Abba", "Une", "Lay", "Lest", "THE X", "L"})
    EXPECT_FALSE(AlphabetIndex::HasArticle(t)) << t;
}

TEST(UrlHostTest, AnnouncedUrlsMustBeOnTheSender) {
  const struct {
    const char* url;
    const char* sender;
    bool ok;
  } cases[] = {
      {"http://10.0.0.5:8200/rootDesc.xml", "10.0.0.5", true},
      {"HTTP://10.0.0.5/x", "10.0.0.5", true},
      {"http://10.0.0.6:8200/rootDesc.xml", "10.0.0.5", false},
      {"http://127.0.0.1:2005/", "127.0.0.1", false},
      {"http://10.0.0.5@127.0.0.1/", "10.0.0.5", false},
      {"https://10.0.0.5/", "10.0.0.5", false},
      {"http://[fe80::1]:80/d", "fe80::1", true},
      {"http://[::1]:80/d", "::1", false},
      {"http://0.0.0.0/", "0.0.0.0", false},
      {"", "10.0.0.5", false},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlHost::OnSender(c.url, c.sender), c.ok) << c.url;
}

}  // namespace
