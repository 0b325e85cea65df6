#pragma once
// Builds one frame in one contiguous block so that it can go out in a single
// Write: the header first, then payload fields appended in order, each
// encoded explicitly (little-endian numbers, NUL-padded text fields). The
// header's length field follows the payload as it grows.
//
// A payload that would not fit (more than 65,529 bytes) is never wrapped or
// cut: the writer marks itself failed, `Ok` turns false and `SendTo` refuses
// to write anything.
//
// Threading: a plain value owned by the caller.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/links/ControlFrame.h"

class ControlFrameWriter {
 public:
  ControlFrameWriter(uint8_t module, uint8_t command, uint8_t argA = 0, uint8_t argB = 0);

  ControlFrameWriter& U8(uint8_t v);
  ControlFrameWriter& U16(uint16_t v);
  ControlFrameWriter& U32(uint32_t v);
  ControlFrameWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  ControlFrameWriter& Bytes(const void* data, size_t n);
  ControlFrameWriter& Zeros(size_t n);
  // A fixed-width text field: at most width - 1 bytes of text (it is cut
  // there) and NUL padding up to width, so a reader always finds a NUL
  // within the field.
  ControlFrameWriter& FixedText(const char* text, size_t width);
  // A NUL-terminated text: the text and one NUL.
  ControlFrameWriter& Text(const char* text);

  // Patches a byte of the header after the fact (e.g. a status found later).
  void SetArgA(uint8_t v) { bytes_[0] = v; }
  void SetArgB(uint8_t v) { bytes_[1] = v; }

  // False once any append would have made the payload too long.
  bool Ok() const { return ok_; }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  size_t PayloadLength() const { return bytes_.size() - ControlFrame::kHeaderSize; }

  // Writes the whole frame with one client Write (any object with
  // `bool Write(const void-ish*, uint16_t)`). False, nothing written, when
  // the payload did not fit; otherwise the result of the Write.
  template <typename Client>
  bool SendTo(Client& client) const {
    if (!ok_) return false;
    return client.Write(bytes_.data(), static_cast<uint16_t>(bytes_.size()));
  }

  // One call for the common case: header plus an already encoded payload.
  // False, out untouched, when the payload does not fit.
  [[nodiscard]] static bool Build(std::vector<uint8_t>& out, const ControlFrame& header,
                                  const void* payload, size_t n);

 private:
  uint8_t* Grow(size_t n);  // null and failed when n bytes would not fit

  std::vector<uint8_t> bytes_;
  bool ok_ = true;
};
