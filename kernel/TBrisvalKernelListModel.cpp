/*
 * Keeps the list layout's rows as heap items in a TMAList, plus a selection index and a window row
 * that say which item is selected and on which screen row it sits; VisibleWindow turns these into
 * the rows to draw. An unpaged list takes every added item. A paged list keeps only a window's
 * worth: ScrollDown and ScrollUp trim the kept rows and record, through appended or
 * insertedInFront and lastPageSize, where the next page's items go. The model deletes items on
 * removal, Clear and destruction.
 */
#include "kernel/TBrisvalKernelListModel.h"

#include <algorithm>

TBrisvalKernelListModel::~TBrisvalKernelListModel() { Clear(); }

void TBrisvalKernelListModel::Clear() {
  while (items.count > 0) FreeAt(0);
  selection = 0;
  windowRow = 0;
  counterOffset = 0;
  counterTotal = 0;
  paged = 0;
  lastPageSize = 0;
  appended = 0;
  insertedInFront = 0;
}

void TBrisvalKernelListModel::FreeAt(int index) {
  auto* item = static_cast<TBrisvalKernelListItem*>(items.Get(index));
  if (item == nullptr) return;
  items.RemoveAt(index);
  delete item;
}

const TBrisvalKernelListItem* TBrisvalKernelListModel::Item(int index) const {
  if (index < 0 || index >= items.count) return nullptr;
  return static_cast<const TBrisvalKernelListItem*>(items.Get(index));
}

void TBrisvalKernelListModel::AddItem(const TMAString& text, uint8_t kind, intptr_t value) {
  // AddItem leaves flag 0; only AddObject sets the second icon.
  auto* item = new TBrisvalKernelListItem;
  item->text = text;
  item->kind = kind;
  item->value = value;
  if (paged)
    PlacePaged(item, false);
  else
    items.Add(item);
}

void TBrisvalKernelListModel::AddObject(const TMAString& text, uint8_t kind, uint8_t flag,
                                        intptr_t record) {
  auto* item = new TBrisvalKernelListItem;
  item->text = text;
  item->kind = kind;
  item->flag = flag;
  item->value = record;
  if (paged)
    PlacePaged(item, true);
  else
    items.Add(item);
}

void TBrisvalKernelListModel::PlacePaged(TBrisvalKernelListItem* item, bool objectRule) {
  if (insertedInFront) {
    // The previous page arrives item by item in front of the kept rows; the
    // selection follows the row it was on once the window is full.
    const int count = items.count;
    // The object rule measures room against kWindowRows and the item rule against 3. Example: with
    // 3 kept rows and window row 0, the first arrival goes to 0, and each later one bumps
    // selection first, landing at 1, then 2. Arrivals keep their order and selection ends on the
    // newest.
    const int room = objectRule ? kWindowRows - windowRow : 3 - windowRow;
    if (count > 3 || (windowRow != 0 && count > room)) selection++;
    items.Insert(item, std::max(selection, 0));
    if (objectRule && selection == 0 && windowRow != 0) selection = 1;
  } else if (appended) {
    items.Add(item);
  } else {
    // A paged list with no scroll yet deletes the item.
    delete item;
  }
}

void TBrisvalKernelListModel::InsertObject(const TMAString& text, uint8_t kind, intptr_t record,
                                           int position) {
  auto* item = new TBrisvalKernelListItem;
  item->text = text;
  item->kind = kind;
  item->value = record;
  // Placed directly, even in a paged list, with flag 0. The position goes to TMAList unchecked.
  items.Insert(item, position);
}

bool TBrisvalKernelListModel::RemoveItem(int index) {
  if (index < 0 || index >= items.count) return false;
  FreeAt(index);
  return true;
}

void TBrisvalKernelListModel::SetCounter(int position, int total) {
  counterTotal = total;
  // After ScrollDown, selection indexes the page's first item, so the counter position is shifted
  // by it.
  counterOffset = (paged && windowRow != 0) ? position - selection : position;
}

void TBrisvalKernelListModel::ScrollDown() {
  if (!paged) return;
  if (insertedInFront)
    for (int i = 0; i < lastPageSize && items.count > 0; i++) FreeAt(items.count - 1);
  // At window row 3, the last 3 rows are kept. Otherwise windowRow + 1 trailing rows are kept and
  // the window moves down one row. Example: windowRow 1 with 8 items keeps items 6 and 7, and
  // windowRow becomes 2.
  if (windowRow == 3) {
    while (items.count > 3) FreeAt(0);
  } else {
    while (items.count > windowRow + 1) FreeAt(0);
    windowRow++;
  }
  // The selection now names the first item of the page to come.
  selection = windowRow;
  lastPageSize = static_cast<uint8_t>(items.count);
  insertedInFront = 0;
  appended = 1;
}

void TBrisvalKernelListModel::ScrollUp() {
  if (!paged) return;
  if (appended) {
    // Drops the previous scroll's kept rows: at the front after ScrollDown, at the end after
    // ScrollUp.
    for (int i = 0; i < lastPageSize && items.count > 0; i++) FreeAt(0);
  } else if (insertedInFront) {
    for (int i = 0; i < lastPageSize && items.count > 0; i++) FreeAt(items.count - 1);
  }
  if (windowRow != 0) {
    while (items.count > kWindowRows - windowRow) FreeAt(items.count - 1);
    selection = 0;
    windowRow--;
  } else {
    while (items.count > 3) FreeAt(items.count - 1);
    selection = 0;
  }
  insertedInFront = 1;
  lastPageSize = static_cast<uint8_t>(items.count);
  appended = 0;
}

void TBrisvalKernelListModel::SelectValue(intptr_t value) {
  const int count = items.count;
  int found = -1;
  for (int i = 0; i < count; i++) {
    if (Item(i)->value == value) {
      found = i;
      break;
    }
  }
  if (found < 0) return;
  selection = found;
  // Window row 0 while a whole window fits from the found item; otherwise its offset into the last
  // window, so found = count - 1 gives kWindowRows - 1. No match changes nothing, and with
  // repeated values the first match wins.
  if (count >= kWindowRows)
    windowRow =
        static_cast<uint8_t>(found <= count - kWindowRows ? 0 : found - count + kWindowRows);
  else if (count >= 2)
    windowRow = static_cast<uint8_t>(found);
  // A single item keeps the window row; VisibleWindow puts it on row 0.
}

void TBrisvalKernelListModel::SelectNext() {
  if (selection + 1 < items.count) {
    selection++;
    if (windowRow != 3) windowRow++;
  } else if (items.count > 0) {
    SelectValue(Item(0)->value);
  }
}

void TBrisvalKernelListModel::SelectPrevious() {
  if (selection - 1 >= 0) {
    selection--;
    if (windowRow != 0) windowRow--;
  } else if (items.count > 0) {
    // Wraps by value through SelectValue, so an earlier item holding the same value would be
    // selected instead of the last.
    SelectValue(Item(items.count - 1)->value);
  }
}

intptr_t TBrisvalKernelListModel::GetSelectedValue() const {
  const TBrisvalKernelListItem* item = Item(selection);
  // Also returns 0 when the list is empty.
  return item != nullptr ? item->value : 0;
}

TBrisvalKernelListModel::Window TBrisvalKernelListModel::VisibleWindow() const {
  Window w;
  const int count = items.count;
  if (count <= 0) return w;
  w.rows = std::min(kWindowRows, count);
  w.selection = std::clamp(selection, 0, count - 1);
  // The row is capped by the window size and by the selection, so nothing shows above item 0. The
  // window is then pulled back to end at the last item. Example: count 10, selection 9, window row
  // 0 gives first 9, moved back to 10 - rows, which puts the selection on the bottom row.
  int row = std::min<int>(windowRow, w.rows - 1);
  row = std::min(row, w.selection);
  w.first = w.selection - row;
  if (w.first + w.rows > count) w.first = count - w.rows;
  w.selectedRow = w.selection - w.first;
  return w;
}
