#pragma once
// Small fixtures shared by the display program's unit tests.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"
#include "tests/support/TestSandbox.h"

namespace showtest {

// A skin record whose every band byte is `fill`.
inline std::vector<uint8_t> Record(int w, int h, uint8_t kind, uint8_t code, uint8_t fill = 0xFF) {
  const size_t bands = static_cast<size_t>((h + 7) / 8);
  std::vector<uint8_t> r(6 + static_cast<size_t>(w) * bands, fill);
  r[0] = static_cast<uint8_t>(r.size() & 0xFF);
  r[1] = static_cast<uint8_t>(r.size() >> 8);
  r[2] = static_cast<uint8_t>(w);
  r[3] = static_cast<uint8_t>(h);
  r[4] = kind;
  r[5] = code;
  return r;
}

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& r) {
  to.insert(to.end(), r.begin(), r.end());
}

// A 1-bit BMP whose dot (x, y) is dark when dark(x, y); palette entry 1 is
// white (so pixel bit 0 is the dark colour) unless whiteIsZero.
template <typename Dark>
std::vector<uint8_t> Bmp(int w, int h, Dark dark, bool whiteIsZero = false) {
  const int stride = ((w + 7) / 8 + 3) / 4 * 4;
  const uint32_t offset = 62;
  std::vector<uint8_t> b(offset + static_cast<size_t>(stride * h), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 1;
  // Palette: entry 0 then entry 1 (the word just before the pixels).
  put32(54, whiteIsZero ? 0x00FFFFFF : 0);
  put32(58, whiteIsZero ? 0 : 0x00FFFFFF);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.data() + offset + static_cast<size_t>(stride * (h - 1 - y));
    for (int x = 0; x < w; ++x) {
      // Bit value 1 means palette entry 1.
      const bool bit = whiteIsZero ? dark(x, y) : !dark(x, y);
      if (bit) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return b;
}

// A whole frame as the receive queue hands it over; keeps its bytes.
struct Frame {
  std::vector<uint8_t> bytes;
  ControlFrameView view;
  explicit Frame(const ControlFrameWriter& w) : bytes(w.Data(), w.Data() + w.Size()) { Bind(); }
  explicit Frame(std::vector<uint8_t> b) : bytes(std::move(b)) { Bind(); }
  void Bind() {
    view.header = ControlFrame::Decode(bytes.data());
    view.bytes = bytes.data();
    view.size = bytes.size();
    // A frame cut short: the view must not believe the header's length.
    if (view.size < 6u + view.header.length)
      view.header.length = static_cast<uint16_t>(view.size - 6);
  }
};

// A sandbox root with the display's folders and an LCD device file.
class TempRoot : public TestSandbox {
 public:
  TempRoot() : TestSandbox("showtest") {
    MakeFolders({"/dev", "/var", "/root/data/conf", "/root/data/sav", "/root/bin"});
    Write("/dev/BrisvalDriverLCD", std::string(1, '\0'));
  }
};

}  // namespace showtest
