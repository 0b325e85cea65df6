#pragma once
// The bytes of one connection that have arrived but not yet been handled.
// TCP delivers bytes, not frames: a receiver appends every chunk it reads and
// takes whole frames (6 + length bytes) off the front, leaving a partial frame
// for the next read.
//
// Usage in a listener's OnReceive:
//   queue.Append(data, len);
//   queue.DrainFrames([&](const ControlFrameView& f) { HandleFrame(f); });
//
// Each frame is copied out and dropped from the queue before its handler
// runs, so a handler may Clear() the queue (its connection closed) or append
// to it without invalidating the view it was given; draining then goes on
// with whatever the queue holds afterwards.
//
// Threading: one thread; a queue belongs to one connection handler.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"

class ReceiveQueue {
 public:
  // Adds n bytes at the end (nothing for n <= 0).
  void Append(const void* src, int n);
  // Drops the first n bytes; all of them when n >= Length(); nothing for
  // n <= 0.
  void Consume(int n);
  void Clear();

  // The bytes not yet handled (null when empty); valid until the next change.
  const uint8_t* Data() const { return Length() ? bytes_.data() + head_ : nullptr; }
  uint32_t Length() const { return static_cast<uint32_t>(bytes_.size() - head_); }

  // When the front holds a whole frame (6 + length bytes), copies it into
  // frame and drops it from the queue; false when no whole frame is there.
  bool TakeFrame(std::vector<uint8_t>& frame);
  // The same for links whose frames are always exactly 6 bytes (the length
  // field is not used there).
  bool TakeFixedFrame(std::vector<uint8_t>& frame);

  // Whether a whole frame waiting in the queue has a command byte (byte 2)
  // for which matches(command) holds; the queue is left as it is.
  template <typename Match>
  bool HoldsCommand(Match&& matches) const {
    for (size_t at = 0, size; (size = WholeFrameAt(at)) > 0; at += size)
      if (matches(ControlFrame::Decode(Data() + at).command)) return true;
    return false;
  }

  // Hands each whole frame at the front to handle(const ControlFrameView&),
  // in order; returns how many were handled. A call made from inside a
  // handler returns 0: the outer call goes on with the rest.
  template <typename Handler>
  int DrainFrames(Handler&& handle) {
    return Drain(false, handle);
  }
  // The same over fixed 6-byte frames.
  template <typename Handler>
  int DrainFixedFrames(Handler&& handle) {
    return Drain(true, handle);
  }

 private:
  // The size of the whole frame that starts at byte at of what is queued;
  // 0 when no whole frame starts there.
  size_t WholeFrameAt(size_t at) const;

  template <typename Handler>
  int Drain(bool fixed, Handler& handle) {
    if (draining_) return 0;
    draining_ = true;
    int handled = 0;
    while (fixed ? TakeFixedFrame(current_) : TakeFrame(current_)) {
      ControlFrameView view;
      view.header = ControlFrame::Decode(current_.data());
      // A fixed frame's length field says nothing; the view must not trust it.
      if (fixed) view.header.length = 0;
      view.bytes = current_.data();
      view.size = current_.size();
      handle(static_cast<const ControlFrameView&>(view));
      ++handled;
    }
    draining_ = false;
    return handled;
  }

  std::vector<uint8_t> bytes_;
  size_t head_ = 0;               // bytes before head_ are consumed; compacted on Append
  std::vector<uint8_t> current_;  // the frame being handled
  bool draining_ = false;
};
