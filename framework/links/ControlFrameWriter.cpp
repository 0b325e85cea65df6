/*
 * Builds a frame in one vector that starts as an encoded six-byte header and grows with each
 * appended field. Every append reserves its room through Grow. Grow keeps header bytes 4-5 equal
 * to the payload size. Once any append would pass the maximum payload, Grow marks the writer
 * failed and every later append does nothing, so a chain of calls is checked once, through Ok.
 */
#include "framework/links/ControlFrameWriter.h"

#include <cstring>

ControlFrameWriter::ControlFrameWriter(uint8_t module, uint8_t command, uint8_t argA, uint8_t argB)
    : bytes_(ControlFrame::kHeaderSize) {
  ControlFrame h;
  h.argA = argA;
  h.argB = argB;
  h.command = command;
  h.module = module;
  h.length = 0;
  h.Encode(bytes_.data());
}

uint8_t* ControlFrameWriter::Grow(size_t n) {
  if (!ok_) return nullptr;
  // The test is written as a subtraction so a huge n cannot wrap around: with 65,500 payload bytes
  // there are 29 left, so Grow(30) fails.
  if (n > ControlFrame::kMaxPayload - PayloadLength()) {
    ok_ = false;
    return nullptr;
  }
  size_t at = bytes_.size();
  bytes_.resize(at + n);
  StoreU16LE(bytes_.data() + 4, static_cast<uint16_t>(PayloadLength()));
  return bytes_.data() + at;
}

ControlFrameWriter& ControlFrameWriter::U8(uint8_t v) {
  if (uint8_t* p = Grow(1)) *p = v;
  return *this;
}

ControlFrameWriter& ControlFrameWriter::U16(uint16_t v) {
  if (uint8_t* p = Grow(2)) StoreU16LE(p, v);
  return *this;
}

ControlFrameWriter& ControlFrameWriter::U32(uint32_t v) {
  if (uint8_t* p = Grow(4)) StoreU32LE(p, v);
  return *this;
}

ControlFrameWriter& ControlFrameWriter::Bytes(const void* data, size_t n) {
  if (n == 0) return *this;
  if (uint8_t* p = Grow(n)) std::memcpy(p, data, n);
  return *this;
}

ControlFrameWriter& ControlFrameWriter::Zeros(size_t n) {
  if (n == 0) return *this;
  if (uint8_t* p = Grow(n)) std::memset(p, 0, n);
  return *this;
}

ControlFrameWriter& ControlFrameWriter::FixedText(const char* text, size_t width) {
  if (width == 0) return *this;
  uint8_t* p = Grow(width);
  if (!p) return *this;
  std::memset(p, 0, width);
  if (text) {
    // The text stops at width - 1, so the field's last byte stays NUL from the memset: a 10-byte
    // text in an 8-wide field keeps 7 bytes, and a null text leaves the field all NUL.
    size_t n = strnlen(text, width - 1);
    std::memcpy(p, text, n);
  }
  return *this;
}

ControlFrameWriter& ControlFrameWriter::Text(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n >= ControlFrame::kMaxPayload) {  // the NUL would not fit either
    ok_ = false;
    return *this;
  }
  uint8_t* p = Grow(n + 1);
  if (!p) return *this;
  if (n) std::memcpy(p, text, n);
  p[n] = 0;
  return *this;
}

bool ControlFrameWriter::Build(std::vector<uint8_t>& out, const ControlFrame& header,
                               const void* payload, size_t n) {
  // h.length is set from n, so whatever length the caller's header held is ignored.
  if (n > ControlFrame::kMaxPayload) return false;
  ControlFrame h = header;
  h.length = static_cast<uint16_t>(n);
  out.resize(ControlFrame::kHeaderSize + n);
  h.Encode(out.data());
  if (n) std::memcpy(out.data() + ControlFrame::kHeaderSize, payload, n);
  return true;
}
