#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TBrisvalScreenTool: the three in-memory images ("layers") of the 128 x 64
// LCD and every drawing primitive, plus the skin (fonts, clock digits,
// icons) read from "skin.data".
//
// Layer 0 is the screen, layer 1 the screen with an overlay icon on top
// (kept equal to layer 0 by mirroring while an overlay shows), layer 2 a
// popup. A layer is 1024 bytes in the LCD's own page layout: byte
// (page * 128 + column), bit n is dot row page * 8 + n; a set bit is dark.
//
// Drawing record (skin record or built on the fly): u16 LE length, u8 width
// w, u8 height h, u8 kind, u8 code, then ceil(h / 8) bands of w column bytes.
//
// Threading: owned by the display program's main object; one thread.
class TBrisvalScreenTool {
 public:
  static constexpr int kWidth = 128;
  static constexpr int kHeight = 64;
  static constexpr int kPages = 8;
  static constexpr size_t kLayerSize = 1024;
  static constexpr int kLayers = 3;
  static constexpr size_t kRecordHead = 6;

  // Skin record kinds.
  static constexpr uint8_t kKindClock = 1;
  static constexpr uint8_t kKindFont = 2;
  static constexpr uint8_t kKindIcon = 3;
  static constexpr uint8_t kKindSecondFont = 4;

  TBrisvalScreenTool();
  virtual ~TBrisvalScreenTool() = default;
  TBrisvalScreenTool(const TBrisvalScreenTool&) = delete;
  TBrisvalScreenTool& operator=(const TBrisvalScreenTool&) = delete;

  // ------------------------------------------------------------ canvas
  // Copies a record onto a layer with its top-left dot at (row, column);
  // the record replaces its w x h rectangle; inverted draws its negative.
  // Clipped to the screen; a record whose length does not cover its bands
  // draws nothing.
  void DrawGlyph(uint8_t layer, uint8_t row, uint8_t column, const uint8_t* record, bool inverted);
  void ClearRect(uint8_t layer, uint8_t row, uint8_t column, uint8_t height, uint8_t width);
  void DrawHLine(uint8_t layer, uint8_t row);
  void ClearLayer(uint8_t layer);
  // Inverts dot rows [row, row + height) across the whole width.
  void InvertRows(uint8_t layer, uint8_t row, int height);
  void MarkDirty(uint8_t layer);
  bool TakeDirty(uint8_t layer);
  void BeginMirror();
  void EndMirror();
  bool Mirroring() const { return mirror; }
  const uint8_t* Layer(uint8_t layer) const { return layers[layer % kLayers].data(); }
  // Dot (row, column) of a layer; for tests and tools.
  bool Dot(uint8_t layer, int row, int column) const;

  // ------------------------------------------------------------ skin
  // (Re)reads the skin file and rebuilds the tables; false when there is
  // no usable file (nothing of kinds 1 to 4 is drawn then).
  bool LoadSkin(const std::string& path);
  // Loads a skin held in memory (the same rules as LoadSkin).
  void LoadSkinBytes(std::vector<uint8_t> bytes);
  // Makes kind 2 or 4 the font and reloads the skin when it changed.
  void SetFontKind(uint8_t kind);
  uint8_t FontKind() const { return fontKind; }
  // The record of kind 1, 2 (the current font) or 3 with that code, or null.
  const uint8_t* Find(uint8_t kind, int code) const;
  void DrawItem(uint8_t layer, uint8_t row, uint8_t column, uint8_t kind, int code, bool inverted);
  int TextWidth(const std::string& text) const;
  // A label as drawn before the value beside it: with a blank after it, so
  // that the two never read as one word (a label from the radio service
  // cannot carry one: its XML reading trims it), unless it already ends
  // with one or is empty.
  static std::string SpacedLabel(const std::string& label);
  // Draws a text; characters first .. first + count - 1 (counting drawn
  // characters from 1) inverted, framed so that each shows whole; bar
  // inverts the text's rows over the whole width.
  void DrawText(uint8_t layer, uint8_t row, uint8_t column, const std::string& text, bool centred,
                bool bar, int first, int count);
  // Copies a record into a caller's buffer when it exists and fits;
  // returns its length, 0 when nothing was copied.
  size_t CopyGlyph(uint8_t* buffer, size_t bufferSize, uint8_t kind, int code) const;

  // Record helpers.
  static int RecordLength(const uint8_t* r) { return r[0] | (r[1] << 8); }
  static int Bands(int height) { return (height + 7) / 8; }
  // True when the record's length covers its head and bands.
  static bool RecordComplete(const uint8_t* r, size_t available);
  // A blank record of width x height (all bands zero).
  static std::vector<uint8_t> MakeRecord(int width, int height, uint8_t kind, uint8_t code);

 private:
  struct Table {
    std::vector<const uint8_t*> entries;
    int highest = 0;
  };
  void DrawGlyphOn(uint8_t layer, int row, int column, const uint8_t* record, bool inverted);
  // Darkens the dots around an inverted glyph that keep it whole: the row
  // under it, and the column before it when it starts a highlighted run.
  void FrameInverted(uint8_t layer, uint8_t row, uint8_t column, const uint8_t* record, bool first);
  void BuildTables();

  std::vector<uint8_t> layers[kLayers];
  bool changed[kLayers] = {false, false, false};
  std::vector<uint8_t> skin;
  std::string skinPath = "skin.data";
  Table clockDigits, font, icons;
  bool mirror = false;
  uint8_t fontKind = kKindFont;
};
