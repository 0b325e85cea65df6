#pragma once

#include <cstdint>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelListItem.h"

// The list layout's rows and its plain arithmetic: the selection, the row of
// the four-row window at which the selected item is drawn, the counter, and
// the sliding window over a longer list that arrives page by page.
//
// The model owns its items. Its operations keep the rules by which screens
// navigate (wrapping, paging); they may leave the selection or the window row
// outside the list for a moment (a page scrolled away before the next one is
// added, a removed item), so whoever draws asks VisibleWindow, which clamps.
//
// Threading: used by the controller's loop thread only.
class TBrisvalKernelListModel {
 public:
  // Rows drawn at once.
  static constexpr int kWindowRows = 4;

  // What to draw: rows first .. first + rows - 1, the selected one at
  // selectedRow (0-based); all within the list. rows is 0 for an empty list.
  struct Window {
    int first = 0;
    int rows = 0;
    int selectedRow = 0;
    int selection = 0;
  };

  TBrisvalKernelListModel() = default;
  ~TBrisvalKernelListModel();
  TBrisvalKernelListModel(const TBrisvalKernelListModel&) = delete;
  TBrisvalKernelListModel& operator=(const TBrisvalKernelListModel&) = delete;

  // Frees every item; selection, window row, counter and paging to 0.
  void Clear();

  void AddItem(const TMAString& text, uint8_t kind, intptr_t value);
  void AddObject(const TMAString& text, uint8_t kind, uint8_t flag, intptr_t record);
  void InsertObject(const TMAString& text, uint8_t kind, intptr_t record, int position);
  // False when no item has that index.
  bool RemoveItem(int index);

  void SetCounter(int position, int total);
  void SetPaged(uint8_t flag) { paged = flag; }
  void ScrollDown();
  void ScrollUp();

  void SelectValue(intptr_t value);
  void SelectNext();
  void SelectPrevious();
  // 0 when the selection is outside the list.
  intptr_t GetSelectedValue() const;

  int Count() const { return items.count; }
  // Null outside the list.
  const TBrisvalKernelListItem* Item(int index) const;
  Window VisibleWindow() const;

  int selection = 0;
  uint8_t windowRow = 0;
  int counterOffset = 0;
  int counterTotal = 0;  // 0: the item count
  uint8_t paged = 0;
  uint8_t lastPageSize = 0;
  uint8_t appended = 0;
  uint8_t insertedInFront = 0;

 private:
  // Places a new item of a paged list in front of the selection or at the
  // end, by the flags of the last scroll; frees it when neither is set.
  // objectRule selects AddObject's variant of the rule.
  void PlacePaged(TBrisvalKernelListItem* item, bool objectRule);
  void FreeAt(int index);

  TMAList items;  // of TBrisvalKernelListItem*
};
