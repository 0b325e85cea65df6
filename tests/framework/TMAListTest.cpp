#include "framework/text/TMAList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

char a = 'a', b = 'b', c = 'c', x = 'x';

std::string Contents(const TMAList& list) {
  std::string out;
  for (TMAListNode* n = list.head; n; n = n->next) out += *static_cast<char*>(n->data);
  // Walking by index must agree with walking the links.
  for (int i = 0; i < list.count; ++i) EXPECT_EQ(out[i], *static_cast<char*>(list.Get(i)));
  return out;
}

void Empty(TMAList& list) {
  while (list.count > 0) list.RemoveAt(0);
}

}  // namespace

TEST(TMAList, InsertPlacesBeforeTheIndexedElement) {
  const struct {
    int index;
    const char* expected;
  } cases[] = {
      {0, "xab"}, {1, "axb"}, {2, "abx"}, {5, "abx"}, {-3, "xab"},
  };
  for (const auto& t : cases) {
    TMAList list;
    list.Add(&a);
    list.Add(&b);
    EXPECT_TRUE(list.Insert(&x, t.index));
    EXPECT_EQ(t.expected, Contents(list)) << t.index;
    EXPECT_EQ(3, list.count);
    Empty(list);
  }
}

TEST(TMAList, AddRemoveAndGet) {
  TMAList list;
  EXPECT_EQ(nullptr, list.Get(0));
  EXPECT_FALSE(list.RemoveAt(0));
  EXPECT_FALSE(list.Remove(&a));

  list.Add(&b);
  list.AddFirst(&a);
  list.Add(&a);
  list.Add(&c);
  EXPECT_EQ("abac", Contents(list));
  EXPECT_EQ(&a, list.Get(-1));
  EXPECT_EQ(nullptr, list.Get(4));
  EXPECT_FALSE(list.RemoveAt(4));
  EXPECT_FALSE(list.Remove(&x));
  EXPECT_EQ("abac", Contents(list));

  EXPECT_TRUE(list.Remove(&a));  // the first occurrence only
  EXPECT_EQ("bac", Contents(list));
  EXPECT_TRUE(list.RemoveAt(2));  // the last: appending must still work after it
  list.Add(&x);
  EXPECT_EQ("bax", Contents(list));
  EXPECT_TRUE(list.RemoveAt(1));
  EXPECT_EQ("bx", Contents(list));
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(0, list.count);
  EXPECT_EQ(nullptr, list.head);
  list.Add(&c);
  EXPECT_EQ("c", Contents(list));
  Empty(list);
}

TEST(TMAList, DestroyingANonEmptyListWarnsAndFreesOnlyNodes) {
  std::vector<std::string*> objects{new std::string("1"), new std::string("2"),
                                    new std::string("3")};
  testing::internal::CaptureStdout();
  {
    TMAList list;
    for (auto* o : objects) list.Add(o);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ("**--**--**--**--**--** TMAList::~TMAList, reste 3 \xE9l\xE9ments non lib\xE9r\xE9s.",
            out);
  for (auto* o : objects) {
    EXPECT_EQ(1u, o->size());  // still alive
    delete o;
  }
  testing::internal::CaptureStdout();
  { TMAList empty; }
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}
