#pragma once
// A read-only view of one whole frame (header and payload) with reads that
// are bounded by the payload: a field that lies outside it reads as 0 or as
// the empty text, never past the end. Link handlers check `Has` (or
// `PayloadLength`) first and ignore a frame shorter than its command needs.
//
// Threading: a plain value; the bytes it points to belong to whoever handed
// the view out and stay valid only for the duration of that call.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/links/ControlFrame.h"

struct ControlFrameView {
  ControlFrame header;
  const uint8_t* bytes = nullptr;  // the whole frame, header first
  size_t size = 0;                 // 6 + header.length

  uint8_t ArgA() const { return header.argA; }
  uint8_t ArgB() const { return header.argB; }
  uint8_t Command() const { return header.command; }
  uint8_t Module() const { return header.module; }
  const uint8_t* Payload() const { return bytes + ControlFrame::kHeaderSize; }
  size_t PayloadLength() const { return header.length; }

  // True when the payload holds the n bytes at offset.
  bool Has(size_t offset, size_t n) const {
    return offset <= PayloadLength() && n <= PayloadLength() - offset;
  }
  uint8_t U8(size_t offset) const { return Has(offset, 1) ? Payload()[offset] : 0; }
  uint16_t U16(size_t offset) const { return Has(offset, 2) ? LoadU16LE(Payload() + offset) : 0; }
  uint32_t U32(size_t offset) const { return Has(offset, 4) ? LoadU32LE(Payload() + offset) : 0; }
  int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }

  // The text of a fixed-width field: up to its first NUL, never more than
  // width bytes, never past the payload's end.
  std::string Text(size_t offset, size_t width) const {
    if (offset >= PayloadLength()) return std::string();
    size_t avail = PayloadLength() - offset;
    if (width > avail) width = avail;
    const char* p = reinterpret_cast<const char*>(Payload() + offset);
    const void* nul = std::memchr(p, 0, width);
    return std::string(p, nul ? static_cast<const char*>(nul) - p : width);
  }
  // The text from offset to the first NUL or the payload's end.
  std::string Text(size_t offset) const { return Text(offset, PayloadLength()); }
};
