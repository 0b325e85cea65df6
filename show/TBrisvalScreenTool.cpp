/*
 * Keeps layers of monochrome dots in pages of eight rows: one byte per column on each page, with
 * the top row in bit 0. It draws records into them, which are glyphs from a skin file, blank
 * records for clearing, and edges for highlights. A record starts with a head holding its length
 * (low byte first), width, height, kind and code, followed by width bytes for each band. LoadSkin
 * reads the file, BuildTables indexes its records by kind and code, and Find serves DrawItem,
 * DrawText, TextWidth and CopyGlyph. While mirroring, drawing on layer 0 also goes to layer 1.
 * DrawGlyph, ClearRect and MarkDirty set a layer's changed flag, and TakeDirty reads and clears
 * it.
 */
#include "show/TBrisvalScreenTool.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TBrisvalScreenTool::TBrisvalScreenTool() {
  for (auto& l : layers) l.assign(kLayerSize, 0);
}

bool TBrisvalScreenTool::RecordComplete(const uint8_t* r, size_t available) {
  if (!r || available < kRecordHead) return false;
  const size_t length = static_cast<size_t>(RecordLength(r));
  // A record is complete when its stated length covers the head plus width bytes per band and does
  // not pass the bytes available.
  const size_t need = kRecordHead + static_cast<size_t>(r[2]) * Bands(r[3]);
  return length >= need && length <= available;
}

std::vector<uint8_t> TBrisvalScreenTool::MakeRecord(int width, int height, uint8_t kind,
                                                    uint8_t code) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  // Negative sizes are clamped to 0, and the band bytes start zeroed. A record built here is
  // therefore blank: drawn plain it clears its area, and drawn inverted it darkens it.
  const size_t length = kRecordHead + static_cast<size_t>(width) * Bands(height);
  std::vector<uint8_t> r(length, 0);
  r[0] = static_cast<uint8_t>(length & 0xFF);
  r[1] = static_cast<uint8_t>((length >> 8) & 0xFF);
  r[2] = static_cast<uint8_t>(width);
  r[3] = static_cast<uint8_t>(height);
  r[4] = kind;
  r[5] = code;
  return r;
}

void TBrisvalScreenTool::DrawGlyphOn(uint8_t layer, int row, int column, const uint8_t* record,
                                     bool inverted) {
  uint8_t* dots = layers[layer].data();
  const int w = record[2];
  const int h = record[3];
  // s is the row's offset within its page. Each band byte is shifted s bits toward lower rows in
  // page p, and the bits pushed out, v >> (8 - s), land at the top of page p + 1. For example, row
  // 10 gives s = 2, starting one page down.
  const int s = row % 8;
  const uint8_t* band = record + kRecordHead;
  for (int i = 0; i < Bands(h); ++i, band += w) {
    // e masks the band's rows that the glyph really has: height 10 gives 0xFF for band 0 and 0xFF
    // >> 6 = 0x03 for band 1.
    const unsigned e = (h >= 8 * i + 8) ? 0xFFu : (0xFFu >> (8 * i + 8 - h));
    const int p = i + row / 8;
    if (p >= kPages) break;
    for (int j = 0; j < w; ++j) {
      const int c = column + j;
      if (c >= kWidth) break;
      const unsigned v = band[j];
      uint8_t& b0 = dots[p * kWidth + c];
      const unsigned f = (e << s) & 0xFFu;
      const unsigned shifted = (v << s) & 0xFFu;
      // Only bits under f change. Plain drawing copies the glyph's bits there, inverted drawing
      // writes their complement, and bits outside f keep what was drawn before.
      b0 = static_cast<uint8_t>((b0 & ~f) | (inverted ? (f & ~shifted) : (shifted & f)));
      if (s != 0 && p + 1 < kPages) {
        uint8_t& b1 = dots[(p + 1) * kWidth + c];
        const unsigned g = e >> (8 - s);
        const unsigned low = v >> (8 - s);
        b1 = static_cast<uint8_t>((b1 & ~g) | (inverted ? (g & ~low) : (low & g)));
      }
    }
  }
}

void TBrisvalScreenTool::DrawGlyph(uint8_t layer, uint8_t row, uint8_t column,
                                   const uint8_t* record, bool inverted) {
  if (!record || layer >= kLayers) return;
  // The record's own length must cover its bands; callers pass records
  // from the skin (checked at load) or built here, but never trust one.
  if (!RecordComplete(record, static_cast<size_t>(RecordLength(record)))) return;
  changed[layer] = true;
  if (layer == 0 && mirror) DrawGlyphOn(1, row, column, record, inverted);
  DrawGlyphOn(layer, row, column, record, inverted);
}

void TBrisvalScreenTool::ClearRect(uint8_t layer, uint8_t row, uint8_t column, uint8_t height,
                                   uint8_t width) {
  if (layer >= kLayers) return;
  changed[layer] = true;
  const std::vector<uint8_t> blank = MakeRecord(width, height, 0, 0);
  DrawGlyph(layer, row, column, blank.data(), false);
}

void TBrisvalScreenTool::DrawHLine(uint8_t layer, uint8_t row) {
  if (layer >= kLayers || row >= kHeight) return;
  auto apply = [&](uint8_t l) {
    uint8_t* page = layers[l].data() + (row / 8) * kWidth;
    // Sets one bit in every column, so the line is one dot high across the whole width, added to
    // what is there.
    for (int c = 0; c < kWidth; ++c) page[c] |= static_cast<uint8_t>(1u << (row % 8));
  };
  if (layer == 0 && mirror) apply(1);
  apply(layer);
}

void TBrisvalScreenTool::ClearLayer(uint8_t layer) {
  if (layer >= kLayers) return;
  if (layer == 0 && mirror) std::memset(layers[1].data(), 0, kLayerSize);
  std::memset(layers[layer].data(), 0, kLayerSize);
}

void TBrisvalScreenTool::InvertRows(uint8_t layer, uint8_t row, int height) {
  if (layer >= kLayers) return;
  auto apply = [&](uint8_t l) {
    uint8_t* dots = layers[l].data();
    // XOR flips, so inverting the same rows twice restores them; rows past kHeight are skipped.
    for (int y = row; y < row + height && y < kHeight; ++y) {
      uint8_t* page = dots + (y / 8) * kWidth;
      for (int c = 0; c < kWidth; ++c) page[c] ^= static_cast<uint8_t>(1u << (y % 8));
    }
  };
  if (layer == 0 && mirror) apply(1);
  apply(layer);
}

void TBrisvalScreenTool::MarkDirty(uint8_t layer) {
  if (layer < kLayers) changed[layer] = true;
}

bool TBrisvalScreenTool::TakeDirty(uint8_t layer) {
  if (layer >= kLayers) return false;
  const bool was = changed[layer];
  changed[layer] = false;
  return was;
}

void TBrisvalScreenTool::BeginMirror() {
  // Mirroring starts from a copy of layer 0; from then on layer 1 follows each drawing on layer 0
  // until EndMirror.
  layers[1] = layers[0];
  mirror = true;
}

void TBrisvalScreenTool::EndMirror() { mirror = false; }

bool TBrisvalScreenTool::Dot(uint8_t layer, int row, int column) const {
  if (layer >= kLayers || row < 0 || row >= kHeight || column < 0 || column >= kWidth) return false;
  return (layers[layer][(row / 8) * kWidth + column] >> (row % 8)) & 1;
}

// ---------------------------------------------------------------- skin

bool TBrisvalScreenTool::LoadSkin(const std::string& path) {
  skinPath = path;
  std::vector<uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    // A file that cannot be opened or stat'ed, an empty one, or one of 16 MiB or more leaves bytes
    // empty. The tables are then emptied and LoadSkin returns false.
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (16 << 20)) {
      bytes.resize(static_cast<size_t>(st.st_size));
      size_t got = 0;
      while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      // A read that stops early keeps the bytes read so far; BuildTables stops at the first record
      // that runs past them.
      bytes.resize(got);
    }
    ::close(fd);
  }
  LoadSkinBytes(std::move(bytes));
  return !skin.empty();
}

void TBrisvalScreenTool::LoadSkinBytes(std::vector<uint8_t> bytes) {
  skin = std::move(bytes);
  BuildTables();
}

void TBrisvalScreenTool::BuildTables() {
  clockDigits = Table{};
  font = Table{};
  icons = Table{};
  Table* byKind[5] = {nullptr, &clockDigits, nullptr, &icons, nullptr};
  // Kinds 0, 2 and 4 have no table here. byKind[fontKind] points fontKind's records at the font
  // table, so a fontKind naming the clock or icon kind fills the font table instead of that kind's
  // table.
  byKind[fontKind] = &font;

  // Two passes as the tables are sized by the highest code of each kind.
  // The walk stops at the first record whose length is below its head or
  // runs past the end; a record whose length does not cover its bands is
  // not used (it would be read past its end when drawn).
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = 0;
    while (at + kRecordHead <= skin.size()) {
      const uint8_t* r = skin.data() + at;
      const size_t length = static_cast<size_t>(RecordLength(r));
      if (length < kRecordHead || length > skin.size() - at) break;
      const uint8_t kind = r[4];
      if (kind < 5 && byKind[kind] && RecordComplete(r, length)) {
        Table& t = *byKind[kind];
        if (pass == 0) {
          // Pass 0 only finds the highest code of each table. Pass 1 then fills entries sized
          // highest + 1, so every code a record names has a slot.
          if (r[5] > t.highest) t.highest = r[5];
        } else {
          // Entries point into skin. LoadSkinBytes replaces skin only together with rebuilding the
          // tables, so the pointers stay valid.
          t.entries[r[5]] = r;  // the last record of a code wins
        }
      }
      at += length;
    }
    if (pass == 0) {
      for (Table* t : {&clockDigits, &font, &icons})
        t->entries.assign(static_cast<size_t>(t->highest) + 1, nullptr);
    }
  }
}

void TBrisvalScreenTool::SetFontKind(uint8_t kind) {
  if (kind == fontKind) return;
  fontKind = kind;
  // Rebuilds by reading the path of the last LoadSkin; a skin given only through LoadSkinBytes is
  // replaced by whatever that path reads.
  LoadSkin(skinPath);
}

const uint8_t* TBrisvalScreenTool::Find(uint8_t kind, int code) const {
  const Table* t = nullptr;
  if (kind == kKindClock)
    t = &clockDigits;
  else if (kind == kKindFont)
    t = &font;
  else if (kind == kKindIcon)
    t = &icons;
  // Unknown kinds, negative codes and codes above the highest give null, as do codes with no
  // record.
  if (!t || code < 0 || code > t->highest || t->entries.empty()) return nullptr;
  return t->entries[static_cast<size_t>(code)];
}

void TBrisvalScreenTool::DrawItem(uint8_t layer, uint8_t row, uint8_t column, uint8_t kind,
                                  int code, bool inverted) {
  const uint8_t* r = Find(kind, code);
  if (r) DrawGlyph(layer, row, column, r, inverted);
}

int TBrisvalScreenTool::TextWidth(const std::string& text) const {
  int width = 0;
  for (unsigned char ch : text) {
    // A character without a glyph adds nothing to the width.
    if (const uint8_t* r = Find(kKindFont, ch)) width += r[2];
  }
  return width;
}

std::string TBrisvalScreenTool::SpacedLabel(const std::string& label) {
  if (label.empty() || label.back() == ' ') return label;
  return label + ' ';
}

void TBrisvalScreenTool::DrawText(uint8_t layer, uint8_t row, uint8_t column,
                                  const std::string& text, bool centred, bool bar, int first,
                                  int count) {
  uint8_t col = column;
  if (centred) {
    // The width is summed in one byte, as the display always did: a text
    // of 256 dots or more centres on its width modulo 256.
    uint8_t sum = 0;
    for (unsigned char ch : text) {
      if (const uint8_t* r = Find(kKindFont, ch)) sum = static_cast<uint8_t>(sum + r[2]);
    }
    // For example, glyph widths summing to 40 start at column 44, and a sum of 300 counts as 44,
    // starting at column 42.
    col = static_cast<uint8_t>(64 - sum / 2);
  }
  int drawn = 0;
  int lastHeight = 9;
  bool previousInverted = false;
  for (unsigned char ch : text) {
    const uint8_t* r = Find(kKindFont, ch);
    // A character without a glyph, or whose glyph would reach the last column or beyond, is
    // skipped and not counted. A narrower glyph later in the text can still be drawn.
    if (!r || col + r[2] >= kWidth) continue;
    ++drawn;
    // Drawn glyphs are counted from 1, and those from first to first + count - 1 are inverted:
    // first 2 and count 3 invert the second to fourth glyphs. A count of 0 inverts none.
    const bool inverted = drawn >= first && drawn < first + count;
    DrawGlyph(layer, row, col, r, inverted);
    // Only the first glyph of an inverted run gets the dark column on its left.
    if (inverted) FrameInverted(layer, row, col, r, !previousInverted);
    previousInverted = inverted;
    col = static_cast<uint8_t>(col + r[2]);
    lastHeight = r[3];
  }
  // The bar inverts whole rows from row down, as many as the last drawn glyph is high, or 9 when
  // nothing was drawn.
  if (bar) InvertRows(layer, row, lastHeight);
}

void TBrisvalScreenTool::FrameInverted(uint8_t layer, uint8_t row, uint8_t column,
                                       const uint8_t* record, bool first) {
  // A glyph of the font keeps its blank column on its right and its
  // descenders reach its last row: inverted alone, its first inked column
  // and its descenders would meet the light dots around it and vanish
  // (a "6" would read "3"). The highlight therefore also darkens the column
  // before the first inverted glyph and the row under each one.
  const int w = record[2], h = record[3];
  if (first && column > 0) {
    // This one-column edge is one row taller than the glyph, so it also reaches the darkened row
    // under the glyphs.
    const std::vector<uint8_t> edge = MakeRecord(1, h + 1, 0, 0);
    DrawGlyph(layer, row, static_cast<uint8_t>(column - 1), edge.data(), true);
  }
  // The row under the glyph is darkened only when it lies on the screen.
  if (row + h < kHeight) {
    const std::vector<uint8_t> under = MakeRecord(w, 1, 0, 0);
    DrawGlyph(layer, static_cast<uint8_t>(row + h), column, under.data(), true);
  }
}

size_t TBrisvalScreenTool::CopyGlyph(uint8_t* buffer, size_t bufferSize, uint8_t kind,
                                     int code) const {
  const uint8_t* r = Find(kind, code);
  if (!r) return 0;
  const size_t length = static_cast<size_t>(RecordLength(r));
  // Without a record, or when the buffer is too small, nothing is copied and 0 is returned.
  if (length > bufferSize) return 0;
  std::memcpy(buffer, r, length);
  return length;
}
