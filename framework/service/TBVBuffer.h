#pragma once

#include <cstdint>
#include <vector>

#include "framework/links/ControlFrame.h"

#include "framework/service/TBVBufferItem.h"
#include "framework/text/TMAList.h"

// TBVBuffer: numbered byte buffers, meant as a base class of connection
// handlers: a handler takes a number with NewBuffer when it is built,
// collects the bytes of its connection under it, takes whole messages off
// the front with DrainFrames (or GetData/ConsumeData), and gives the number back with
// DeleteBuffer. A number that no buffer bears makes every operation return
// false and change nothing.
//
// Threading: one thread; the buffers belong to the object.
class TBVBuffer {
 public:
  // More buffers than this and NewBuffer refuses.
  static constexpr int kMaxBuffers = 100;

  TBVBuffer() = default;
  virtual ~TBVBuffer();

  TBVBuffer(const TBVBuffer&) = delete;
  TBVBuffer& operator=(const TBVBuffer&) = delete;

  // The smallest number from 1 that no buffer uses, for a new empty
  // buffer; 0 (nothing created) when 101 or more buffers exist.
  uint8_t NewBuffer();
  bool DeleteBuffer(uint8_t id);
  bool AppendData(uint8_t id, const void* data, int len);
  // Drops the first count bytes (all when count >= length, count taken as
  // unsigned; nothing for 0).
  bool ConsumeData(uint8_t id, int count);
  // The current bytes (null when empty) and their number; the pointer
  // changes at every append and consume.
  bool GetData(uint8_t id, const uint8_t*& data, uint32_t& length) const;

  // Hands each whole frame at the front of buffer id (6 header bytes and
  // the payload length they give at bytes 4-5) to
  // handle(const std::vector<uint8_t>& frame), in order, and returns how
  // many it handled; a partial frame stays for the next append. Each frame
  // is copied out and dropped before its handler runs, so a handler may do
  // anything, even make the link read and drain again, without pulling the
  // bytes from under it.
  template <typename Handler>
  int DrainFrames(uint8_t id, Handler&& handle) {
    std::vector<uint8_t> frame;
    int handled = 0;
    for (;;) {
      const uint8_t* bytes = nullptr;
      uint32_t length = 0;
      if (!GetData(id, bytes, length) || length < ControlFrame::kHeaderSize) return handled;
      const size_t size = ControlFrame::kHeaderSize + LoadU16LE(bytes + 4);
      if (length < size) return handled;
      frame.assign(bytes, bytes + size);
      ConsumeData(id, static_cast<int>(size));
      handle(static_cast<const std::vector<uint8_t>&>(frame));
      ++handled;
    }
  }

  TMAList items;  // of TBVBufferItem, owned

 private:
  TBVBufferItem* Find(uint8_t id) const;
};
