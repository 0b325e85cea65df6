/*
 * Builds drawing records from the bytes of a 1-bit BMP. BmpToRecord checks the header fields it
 * reads, then produces the record through BeginRecord, PutByte and EndRecord. BeginRecord takes a
 * zeroed record of the right size from TBrisvalScreenTool::MakeRecord, PutByte fills its band
 * bytes in order, and EndRecord appends it to output and resets. Pixels are regrouped from BMP
 * rows into bands of eight rows, one byte per column, with the band's top row in bit 0.
 */
#include "show/TBrisvalBmpToSkin.h"

#include "show/TBrisvalScreenTool.h"

namespace {
// Reads a 32-bit value low byte first, as BMP header fields are stored.
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
}  // namespace

bool TBrisvalBmpToSkin::BmpToRecord(const uint8_t* bytes, size_t length, uint8_t kind,
                                    uint8_t code) {
  if (!bytes || length < 27 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint32_t pixelOffset = U32(bytes + 10);
  const int32_t width = static_cast<int32_t>(U32(bytes + 18));
  // The height field is only at offsets 22-25: a 27-byte minimum covers it.
  const int32_t height = static_cast<int32_t>(U32(bytes + 22));
  if (width < 1 || width > 255 || height < 1 || height > 255 || pixelOffset < 4) return false;
  // Each file row holds one bit per pixel, padded to 4 bytes: width 20 needs 3 bytes and takes 4,
  // and width 33 needs 5 and takes 8.
  const size_t stride = ((static_cast<size_t>(width) + 7) / 8 + 3) / 4 * 4;
  const size_t dataSize = stride * static_cast<size_t>(height);
  // Checking pixelOffset first lets the size test subtract without wrapping.
  if (pixelOffset > length || dataSize > length - pixelOffset) return false;

  const uint8_t* pixels = bytes + pixelOffset;
  // A pixelOffset of at least 4 and at most length keeps this read inside the bytes.
  const bool invert = U32(bytes + pixelOffset - 4) != 0;

  BeginRecord(width, height, kind, code);
  // Each band covers the eight rows from y0, counted from 1. Every column shifts in one bit per
  // row, so row y0 ends in bit 0 and row y0 + 7 in bit 7. For height 10 the second band sets only
  // bits 0 and 1, from rows 9 and 10.
  for (int y0 = 1; y0 <= height; y0 += 8) {
    for (int x = 1; x <= width; ++x) {
      unsigned byte = 0;
      for (int n = 0; n < 8; ++n) {
        byte >>= 1;
        if (y0 + n <= height) {
          // BMP rows run bottom-up, so picture row y, counted from 1 at the top, is file row
          // height - y.
          const uint8_t* fileRow = pixels + stride * static_cast<size_t>(height - (y0 + n));
          // Bit 7 of each file byte is the leftmost of its eight pixels.
          unsigned bit = (fileRow[(x - 1) / 8] >> (7 - ((x - 1) % 8))) & 1u;
          if (invert) bit ^= 1u;
          byte |= bit << 7;
        }
      }
      PutByte(static_cast<uint8_t>(byte));
    }
  }
  EndRecord();
  return true;
}

const uint8_t* TBrisvalBmpToSkin::GetOutput(size_t& length) const {
  length = output.size();
  return output.empty() ? nullptr : output.data();
}

void TBrisvalBmpToSkin::BeginRecord(int width, int height, uint8_t kind, uint8_t code) {
  record = TBrisvalScreenTool::MakeRecord(width, height, kind, code);
  position = TBrisvalScreenTool::kRecordHead;
}

void TBrisvalBmpToSkin::PutByte(uint8_t byte) {
  // A byte past the record's size is dropped rather than written.
  if (position < record.size()) record[position++] = byte;
}

void TBrisvalBmpToSkin::EndRecord() {
  output.insert(output.end(), record.begin(), record.end());
  record.clear();
  position = 0;
}
