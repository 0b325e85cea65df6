/*
 * Keeps received bytes in a vector that is read from head_ onward. Consume only moves head_,
 * Append compacts before adding, and the frame takers cut whole frames off the front by reading
 * each header's length.
 */
#include "framework/links/ReceiveQueue.h"

#include <cstring>

void ReceiveQueue::Append(const void* src, int n) {
  if (n <= 0 || src == nullptr) return;
  // Consumed bytes at the front are reclaimed here rather than at every
  // Consume, so taking several frames off one chunk copies the rest once.
  if (head_ > 0) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(src);
  bytes_.insert(bytes_.end(), p, p + n);
}

void ReceiveQueue::Consume(int n) {
  if (n <= 0 || Length() == 0) return;
  // Consuming everything resets the buffer outright, so an empty queue never keeps a stale head_.
  if (static_cast<uint32_t>(n) >= Length()) {
    Clear();
    return;
  }
  head_ += static_cast<size_t>(n);
}

void ReceiveQueue::Clear() {
  bytes_.clear();
  head_ = 0;
}

size_t ReceiveQueue::WholeFrameAt(size_t at) const {
  if (Length() < at + ControlFrame::kHeaderSize) return 0;
  const size_t size = ControlFrame::Decode(Data() + at).FrameSize();
  // With 10 bytes queued and a header giving length 8, the frame needs 14 bytes, so this returns 0
  // until more bytes arrive.
  return Length() - at < size ? 0 : size;
}

bool ReceiveQueue::TakeFrame(std::vector<uint8_t>& frame) {
  const size_t size = WholeFrameAt(0);
  if (size == 0) return false;
  frame.assign(Data(), Data() + size);
  Consume(static_cast<int>(size));
  return true;
}

bool ReceiveQueue::TakeFixedFrame(std::vector<uint8_t>& frame) {
  if (Length() < ControlFrame::kHeaderSize) return false;
  const uint8_t* p = Data();
  frame.assign(p, p + ControlFrame::kHeaderSize);
  Consume(static_cast<int>(ControlFrame::kHeaderSize));
  return true;
}
