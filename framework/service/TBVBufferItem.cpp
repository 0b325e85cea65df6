/*
 * Keeps one buffer's bytes in a vector; bytes are added at the end and dropped from the front,
 * which shifts the rest forward.
 */
#include "framework/service/TBVBufferItem.h"

void TBVBufferItem::Append(const void* data, int len) {
  if (len <= 0 || data == nullptr) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + len);
}

void TBVBufferItem::Consume(uint32_t count) {
  if (count == 0 || bytes_.empty()) return;
  if (count >= bytes_.size()) {
    bytes_.clear();
    return;
  }
  bytes_.erase(bytes_.begin(), bytes_.begin() + count);
}
