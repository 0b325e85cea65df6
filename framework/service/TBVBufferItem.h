#pragma once

#include <cstdint>
#include <vector>

// TBVBufferItem: one numbered byte buffer of a TBVBuffer.
//
// Threading: belongs to its TBVBuffer and that object's thread.
class TBVBufferItem {
 public:
  explicit TBVBufferItem(uint8_t id) : id(id) {}
  virtual ~TBVBufferItem() = default;

  // The bytes held (null when empty); valid until the next change.
  const uint8_t* Data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t Length() const { return static_cast<uint32_t>(bytes_.size()); }
  void Append(const void* data, int len);
  // Drops the first count bytes; all of them when count >= Length().
  void Consume(uint32_t count);

  uint8_t id;  // 1 or more, unique within its set

 private:
  std::vector<uint8_t> bytes_;
};
