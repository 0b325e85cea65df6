/*
 * Keeps numbered TBVBufferItem objects in an owned list, found by a linear search on their number;
 * every operation finds its item and hands the work to it, giving false for a number no item
 * bears.
 */
#include "framework/service/TBVBuffer.h"

TBVBuffer::~TBVBuffer() {
  // Deletes from the front until the list is empty, freeing each owned item.
  while (items.count > 0) {
    delete static_cast<TBVBufferItem*>(items.Get(0));
    items.RemoveAt(0);
  }
}

TBVBufferItem* TBVBuffer::Find(uint8_t id) const {
  for (int i = 0; i < items.count; ++i) {
    TBVBufferItem* item = static_cast<TBVBufferItem*>(items.Get(i));
    if (item->id == id) return item;
  }
  return nullptr;
}

uint8_t TBVBuffer::NewBuffer() {
  // The test is count > 100, so up to 101 buffers can exist.
  if (items.count > kMaxBuffers) return 0;
  // At most 101 numbers are taken, so a free one exists below 103.
  for (int id = 1; id <= 255; ++id) {
    if (!Find(static_cast<uint8_t>(id))) {
      items.Add(new TBVBufferItem(static_cast<uint8_t>(id)));
      return static_cast<uint8_t>(id);
    }
  }
  return 0;
}

bool TBVBuffer::DeleteBuffer(uint8_t id) {
  TBVBufferItem* item = Find(id);
  if (!item) return false;
  // Removed from the list before it is freed, so the list never holds a freed pointer.
  items.Remove(item);
  delete item;
  return true;
}

bool TBVBuffer::AppendData(uint8_t id, const void* data, int len) {
  TBVBufferItem* item = Find(id);
  if (!item) return false;
  item->Append(data, len);
  return true;
}

bool TBVBuffer::ConsumeData(uint8_t id, int count) {
  TBVBufferItem* item = Find(id);
  if (!item) return false;
  // A negative count turns into a huge unsigned value: -1 becomes 4294967295 and drops every byte.
  item->Consume(static_cast<uint32_t>(count));
  return true;
}

bool TBVBuffer::GetData(uint8_t id, const uint8_t*& data, uint32_t& length) const {
  const TBVBufferItem* item = Find(id);
  if (!item) return false;
  data = item->Data();
  length = item->Length();
  return true;
}
