#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/TBrisvalKernelListModel.h"

namespace {

// Items "0".."n-1" with values 0..n-1.
void Fill(TBrisvalKernelListModel& list, int from, int n) {
  for (int i = from; i < from + n; i++) list.AddObject(std::to_string(i).c_str(), 0, 0, i);
}

std::vector<int> Values(const TBrisvalKernelListModel& list) {
  std::vector<int> out;
  for (int i = 0; i < list.Count(); i++) out.push_back(static_cast<int>(list.Item(i)->value));
  return out;
}

struct StepCase {
  int count;
  int selection;
  int windowRow;
  bool next;
  int expSelection;
  int expWindowRow;
};

TEST(ListModel, SelectNextAndPreviousWrapAtBothEnds) {
  const StepCase cases[] = {
      {10, 9, 3, true, 0, 0},   // past the end: first item, top row
      {10, 0, 0, false, 9, 3},  // before the start: last item, bottom row
      {10, 5, 2, true, 6, 3},  {10, 6, 3, true, 7, 3}, {10, 3, 0, false, 2, 0},
      {3, 2, 2, true, 0, 0},   {3, 0, 0, false, 2, 2}, {1, 0, 0, true, 0, 0},
  };
  for (const StepCase& c : cases) {
    TBrisvalKernelListModel list;
    Fill(list, 0, c.count);
    list.selection = c.selection;
    list.windowRow = static_cast<uint8_t>(c.windowRow);
    if (c.next)
      list.SelectNext();
    else
      list.SelectPrevious();
    EXPECT_EQ(list.selection, c.expSelection) << c.count << " from " << c.selection;
    EXPECT_EQ(list.windowRow, c.expWindowRow) << c.count << " from " << c.selection;
  }
}

TEST(ListModel, WrapLandsOnFirstItemWithTheLastValue) {
  TBrisvalKernelListModel list;
  for (int i = 0; i < 5; i++) list.AddItem("x", 0, 0);
  list.SelectPrevious();
  EXPECT_EQ(list.selection, 0);
  EXPECT_EQ(list.windowRow, 0);
}

TEST(ListModel, SelectValuePlacesTheWindowRow) {
  struct Case {
    int count, value, startRow, expSelection, expRow;
  } cases[] = {
      {3, 2, 0, 2, 2},  {10, 5, 0, 5, 0}, {10, 8, 0, 8, 2},
      {10, 6, 0, 6, 0}, {10, 9, 0, 9, 3}, {1, 0, 2, 0, 2},  // one item keeps the window row
      {4, 7, 1, 0, 1},                                      // unknown value changes nothing
  };
  for (const Case& c : cases) {
    TBrisvalKernelListModel list;
    Fill(list, 0, c.count);
    list.windowRow = static_cast<uint8_t>(c.startRow);
    list.SelectValue(c.value);
    EXPECT_EQ(list.selection, c.expSelection) << c.count << "/" << c.value;
    EXPECT_EQ(list.windowRow, c.expRow) << c.count << "/" << c.value;
  }
}

TEST(ListModel, PagedListScrollsDownThenUpWithPagesAddedAfterAndBefore) {
  TBrisvalKernelListModel list;
  Fill(list, 0, 4);
  list.SetPaged(1);
  list.selection = 3;
  list.windowRow = 3;

  // Past the end: the last three rows stay, the next page is appended.
  list.ScrollDown();
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.selection, 3);
  EXPECT_EQ(list.appended, 1);
  Fill(list, 4, 4);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(list.GetSelectedValue(), 4);
  TBrisvalKernelListModel::Window w = list.VisibleWindow();
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(w.selectedRow, 3);

  // Back to the top of the loaded rows, then past the start.
  for (int i = 0; i < 3; i++) list.SelectPrevious();
  EXPECT_EQ(list.GetSelectedValue(), 1);
  EXPECT_EQ(list.windowRow, 0);
  list.ScrollUp();
  EXPECT_EQ(Values(list), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(list.insertedInFront, 1);
  EXPECT_EQ(list.appended, 0);
  // The previous page arrives in order in front of the kept rows.
  Fill(list, 0, 4);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(list.GetSelectedValue(), 3);
  w = list.VisibleWindow();
  EXPECT_EQ(w.first, 3);
  EXPECT_EQ(w.selectedRow, 0);

  // Down again after a page in front: the rows kept by the scroll up go (the
  // next page brings them back) and the end of the front page stays.
  list.selection = 6;
  list.windowRow = 3;
  list.ScrollDown();
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.selection, 3);
}

TEST(ListModel, PagedAddsNothingBeforeTheFirstScrollAndUnpagedAppends) {
  TBrisvalKernelListModel list;
  list.SetPaged(1);
  list.AddItem("a", 0, 1);
  list.AddObject("b", 0, 0, 2);
  EXPECT_EQ(list.Count(), 0);
  list.SetPaged(0);
  list.AddItem("a", 0, 1);
  list.InsertObject("z", 0, 9, 0);
  EXPECT_EQ(Values(list), (std::vector<int>{9, 1}));
}

TEST(ListModel, VisibleWindowStaysInsideTheList) {
  // Selections and window rows that the navigation rules can leave behind.
  struct Case {
    int count, selection, windowRow;
  } cases[] = {
      {1, 0, 3},   // one-item list keeping an old window row
      {4, 0, 2},   // window row above the selection (paged scroll up)
      {3, 3, 3},   // selection one past the end (page scrolled away)
      {2, 7, 1},   // items removed under the selection
      {6, -2, 0},  // negative selection
      {5, 4, 0},   // last item on the top row: only 1 row left below
  };
  for (const Case& c : cases) {
    TBrisvalKernelListModel list;
    Fill(list, 0, c.count);
    list.selection = c.selection;
    list.windowRow = static_cast<uint8_t>(c.windowRow);
    const auto w = list.VisibleWindow();
    EXPECT_GE(w.first, 0);
    EXPECT_LE(w.first + w.rows, c.count);
    EXPECT_EQ(w.rows, std::min(4, c.count));
    EXPECT_GE(w.selectedRow, 0);
    EXPECT_LT(w.selectedRow, w.rows);
    EXPECT_EQ(w.first + w.selectedRow, w.selection);
  }
}

TEST(ListModel, CounterIsRelativeToTheWindowWhenPaged) {
  TBrisvalKernelListModel list;
  Fill(list, 0, 6);
  list.selection = 4;
  list.windowRow = 2;
  list.SetCounter(100, 120);
  EXPECT_EQ(list.counterOffset, 100);
  list.SetPaged(1);
  list.SetCounter(100, 120);
  EXPECT_EQ(list.counterOffset, 96);
  EXPECT_EQ(list.counterTotal, 120);
}

TEST(ListModel, RemoveAndSelectedValueOutsideTheList) {
  TBrisvalKernelListModel list;
  Fill(list, 0, 2);
  list.selection = 1;
  EXPECT_TRUE(list.RemoveItem(1));
  EXPECT_FALSE(list.RemoveItem(5));
  EXPECT_EQ(list.GetSelectedValue(), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetSelectedValue(), 0);
}

}  // namespace
