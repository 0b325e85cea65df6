#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// TBrisvalBmpToSkin: converts a 1-bit Windows BMP held in memory into a
// drawing record (see TBrisvalScreenTool) appended to its output.
//
// Accepted: at least 27 bytes, "BM", width and height 1..255, a pixel offset
// of at least 4, and the pixel rows (bottom-up, each padded to a multiple of
// 4 bytes) lying wholly within the bytes. The 32-bit word just before the
// pixel data (palette entry 1) decides the sense: when not zero, pixel bits
// are inverted so that the darker colour becomes a set dot.
//
// Threading: a short-lived object of one thread.
class TBrisvalBmpToSkin {
 public:
  TBrisvalBmpToSkin() = default;
  virtual ~TBrisvalBmpToSkin() = default;

  [[nodiscard]] bool BmpToRecord(const uint8_t* bytes, size_t length, uint8_t kind, uint8_t code);
  // The records converted so far; null (length 0) before a conversion.
  const uint8_t* GetOutput(size_t& length) const;

  void BeginRecord(int width, int height, uint8_t kind, uint8_t code);
  void PutByte(uint8_t byte);
  void EndRecord();

 private:
  std::vector<uint8_t> record;
  size_t position = 0;
  std::vector<uint8_t> output;
};
