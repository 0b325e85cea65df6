/*
 * Holds the display link's command table and the encoders and decoders for its payloads. The table
 * gives each known code its smallest whole frame and whether the display ignores it while off; a
 * code missing from the table counts as unknown. Encoders start a writer with module id 1 and
 * append fixed-width fields in the order the decoders read them back. The decoders read through
 * ControlFrameView, which gives 0 or empty text for anything past the payload.
 */
#include "framework/links/ShowLink.h"

namespace ShowLink {

namespace {

struct CommandInfo {
  uint8_t code;
  uint16_t minFrame;
  bool ignoredWhileOff;
};

// Each minimum is the header plus the fixed fields its decoder reads: LIST_ITEM is 6 + 256 text +
// 2 icon bytes = 264, and FORM_VALUE_ROW is 6 + 2 * 256 = 518. A code absent here gets 0 from
// MinFrameLength and is rejected by IsAcceptable.
constexpr CommandInfo kCommands[] = {
    {BV_IPC_SHOW_TYPE_CLEAR_SCREEN, 6, false},
    {BV_IPC_SHOW_TYPE_LOAD_CONFIG, 6, false},
    {BV_IPC_SHOW_TYPE_REFRESH, 6, false},
    {BV_IPC_SHOW_TYPE_FLASH_ICON, 6, false},
    {BV_IPC_SHOW_TYPE_HOLD_ICON, 6, false},
    {BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 6, false},
    {BV_IPC_SHOW_TYPE_SCREEN_MODE, 6, true},
    {BV_IPC_SHOW_TYPE_CLEAR_TITLE, 6, true},
    {BV_IPC_SHOW_TYPE_TITLE, 6 + kTitleWidth, true},
    {BV_IPC_SHOW_TYPE_NETWORK_ICON, 6, true},
    {BV_IPC_SHOW_TYPE_STATUS_ICONS, 6, true},
    {BV_IPC_SHOW_TYPE_SELECT_AREA, 6, false},
    {BV_IPC_SHOW_TYPE_CLEAR_AREA, 6, false},
    {BV_IPC_SHOW_TYPE_ARROWS, 6, true},
    {BV_IPC_SHOW_TYPE_MENU_ROW, 6 + kTextRowWidth, true},
    {BV_IPC_SHOW_TYPE_MENU_LAYOUT, 6, true},
    {BV_IPC_SHOW_TYPE_CHRONO, 6 + kChronoPayloadSize, true},
    {BV_IPC_SHOW_TYPE_LIST_ITEM, 6 + kTextRowWidth + 2, true},
    {BV_IPC_SHOW_TYPE_INPUT_ROW, 6 + kTextRowWidth + 2, true},
    {BV_IPC_SHOW_TYPE_INPUT_LAYOUT, 6, true},
    {BV_IPC_SHOW_TYPE_BOTTOM_MODE, 6, true},
    {BV_IPC_SHOW_TYPE_CLEAR_BOTTOM, 6, true},
    {BV_IPC_SHOW_TYPE_BOTTOM_BAR, 6 + kBottomTextWidth + 1, true},
    {BV_IPC_SHOW_TYPE_INFOS, 6, true},
    {BV_IPC_SHOW_TYPE_POPUP, 6 + kTitleWidth, false},
    {BV_IPC_SHOW_TYPE_FORM_ROW, 6 + 1 + kTextRowWidth, true},
    {BV_IPC_SHOW_TYPE_FORM_LAYOUT, 6, true},
    {BV_IPC_SHOW_TYPE_FORM_VALUE_ROW, 6 + 2 * kTextRowWidth, true},
    {BV_IPC_SHOW_TYPE_DISPLAY_POWER, 6, false},
    {BV_IPC_SHOW_TYPE_GAUGE_ICON, 6, true},
    {BV_IPC_SHOW_TYPE_TRANSACTION_IMAGE, 6, true},
    {BV_IPC_SHOW_TYPE_PICTURE, 6, true},
    {BV_IPC_SHOW_TYPE_TIME_CHANGED, 6, false},
    {BV_IPC_SHOW_TYPE_LANGUAGE, 6, false},
    {BV_IPC_SHOW_TYPE_CLOCK_FORMAT, 6, false},
    {BV_IPC_SHOW_TYPE_LETTER_ICON, 6, false},
    {BV_IPC_SHOW_TYPE_CENTRE_ICON, 6, true},
    {BV_IPC_SHOW_TYPE_INDICATOR, 6, true},
    {BV_IPC_SHOW_TYPE_SIDE_INDICATORS, 6, true},
};

const CommandInfo* Find(uint8_t command) {
  for (const CommandInfo& c : kCommands) {
    if (c.code == command) return &c;
  }
  return nullptr;
}

}  // namespace

bool IsKnownCommand(uint8_t command) { return Find(command) != nullptr; }

size_t MinFrameLength(uint8_t command) {
  const CommandInfo* c = Find(command);
  return c ? c->minFrame : 0;
}

bool IgnoredWhileOff(uint8_t command) {
  const CommandInfo* c = Find(command);
  return c && c->ignoredWhileOff;
}

namespace {
ControlFrameWriter Frame(uint8_t command, uint8_t a = 0, uint8_t b = 0) {
  return ControlFrameWriter(BV_IPC_MODULE_SHOW, command, a, b);
}
}  // namespace

ControlFrameWriter EncodeSimple(uint8_t command, uint8_t a, uint8_t b) {
  return Frame(command, a, b);
}

ControlFrameWriter EncodeLevelPreview(uint8_t contrast, uint8_t brightness) {
  // B4 tells the display that two level bytes follow, so the payload is contrast, then brightness.
  auto f = Frame(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, 4);
  f.U8(contrast).U8(brightness);
  return f;
}

ControlFrameWriter EncodeTitle(const std::string& text) {
  auto f = Frame(BV_IPC_SHOW_TYPE_TITLE);
  f.FixedText(text.c_str(), kTitleWidth);
  return f;
}

ControlFrameWriter EncodePopup(uint8_t b, const std::string& text) {
  auto f = Frame(BV_IPC_SHOW_TYPE_POPUP, 0, b);
  f.FixedText(text.c_str(), kTitleWidth);
  return f;
}

ControlFrameWriter EncodeLanguage(const std::string& section) {
  auto f = Frame(BV_IPC_SHOW_TYPE_LANGUAGE);
  f.FixedText(section.c_str(), kTitleWidth);
  return f;
}

ControlFrameWriter EncodeMenuRow(uint8_t a, uint8_t b, const std::string& text) {
  auto f = Frame(BV_IPC_SHOW_TYPE_MENU_ROW, a, b);
  f.FixedText(text.c_str(), kTextRowWidth);
  return f;
}

ControlFrameWriter EncodeListItem(uint8_t a, uint8_t b, const std::string& text, uint8_t icon1,
                                  uint8_t icon2) {
  auto f = Frame(BV_IPC_SHOW_TYPE_LIST_ITEM, a, b);
  // The two icon bytes go right after the 256-byte text field, at payload offsets 256 and 257,
  // which is where DecodeListItem reads them.
  f.FixedText(text.c_str(), kTextRowWidth).U8(icon1).U8(icon2);
  return f;
}

ControlFrameWriter EncodeInputRow(uint8_t b, const std::string& text, uint8_t first,
                                  uint8_t count) {
  auto f = Frame(BV_IPC_SHOW_TYPE_INPUT_ROW, 0, b);
  f.FixedText(text.c_str(), kTextRowWidth).U8(first).U8(count);
  return f;
}

ControlFrameWriter EncodeFormRow(uint8_t a, uint8_t b, uint8_t value, const std::string& label) {
  auto f = Frame(BV_IPC_SHOW_TYPE_FORM_ROW, a, b);
  // Form rows put the value byte first, so the label field starts at payload offset 1 and the
  // frame is 6 + 1 + 256 = 263 bytes.
  f.U8(value).FixedText(label.c_str(), kTextRowWidth);
  return f;
}

ControlFrameWriter EncodeFormValueRow(uint8_t b, const std::string& label,
                                      const std::string& value) {
  auto f = Frame(BV_IPC_SHOW_TYPE_FORM_VALUE_ROW, 0, b);
  f.FixedText(label.c_str(), kTextRowWidth).FixedText(value.c_str(), kTextRowWidth);
  return f;
}

ControlFrameWriter EncodeBottomBar(uint8_t b, const std::string& text, uint8_t icon) {
  auto f = Frame(BV_IPC_SHOW_TYPE_BOTTOM_BAR, 0, b);
  f.FixedText(text.c_str(), kBottomTextWidth).U8(icon);
  return f;
}

ControlFrameWriter EncodeChrono(uint8_t a, uint8_t b, ChronoTime value, ChronoTime total) {
  auto f = Frame(BV_IPC_SHOW_TYPE_CHRONO, a, b);
  // The payload is six bytes, value then total, each as hours, minutes, seconds. The total is
  // always written (zeros by default), so every frame meets the 12-byte minimum.
  f.U8(value.hours).U8(value.minutes).U8(value.seconds);
  f.U8(total.hours).U8(total.minutes).U8(total.seconds);
  return f;
}

ControlFrameWriter EncodeDocument(uint8_t command, uint8_t a, const std::string& xml) {
  auto f = Frame(command, a);
  // The added NUL ends the text for the display; an XML text of 65,529 bytes or more leaves the
  // writer failed, because the text plus its NUL no longer fits.
  f.Bytes(xml.data(), xml.size()).U8(0);
  return f;
}

ControlFrameWriter EncodePicture(const uint8_t* bmp, size_t size) {
  auto f = Frame(BV_IPC_SHOW_TYPE_PICTURE);
  // There is no terminator: the payload is exactly the file's bytes, and a file over 65,529 bytes
  // leaves the writer failed.
  f.Bytes(bmp, size);
  return f;
}

uint32_t ShowCommandFlags(const ControlFrameView& v) {
  // The first four header bytes are read as one little-endian word: A = 0x00 and B = 0x04 give
  // 0x0400 in the low 16 bits, with command and module in the upper bytes.
  return v.size >= 4 ? LoadU32LE(v.bytes) : 0;
}

bool IsAcceptable(const ControlFrameView& v) {
  // A minimum of 0 means the code is not in the table, so an unknown command is rejected whatever
  // its size. A TITLE frame of 69 bytes is rejected and one of 70 is accepted.
  const size_t min = MinFrameLength(v.Command());
  return min != 0 && v.size >= min;
}

std::string DecodeTitle(const ControlFrameView& v) { return v.Text(0, kTitleWidth); }
std::string DecodeTextRow(const ControlFrameView& v) { return v.Text(0, kTextRowWidth); }

ListItemPayload DecodeListItem(const ControlFrameView& v) {
  // Text stops at the first NUL within 256 bytes, so the icons are always read at offsets 256 and
  // 257; on a short frame they read as 0.
  return {v.Text(0, kTextRowWidth), v.U8(kTextRowWidth), v.U8(kTextRowWidth + 1)};
}

InputRowPayload DecodeInputRow(const ControlFrameView& v) {
  return {v.Text(0, kTextRowWidth), v.U8(kTextRowWidth), v.U8(kTextRowWidth + 1)};
}

FormRowPayload DecodeFormRow(const ControlFrameView& v) {
  return {v.U8(0), v.Text(1, kTextRowWidth)};
}

FormValueRowPayload DecodeFormValueRow(const ControlFrameView& v) {
  return {v.Text(0, kTextRowWidth), v.Text(kTextRowWidth, kTextRowWidth)};
}

BottomBarPayload DecodeBottomBar(const ControlFrameView& v) {
  return {v.Text(0, kBottomTextWidth), v.U8(kBottomTextWidth)};
}

ChronoPayload DecodeChrono(const ControlFrameView& v) {
  ChronoPayload c;
  c.value = {v.U8(0), v.U8(1), v.U8(2)};
  c.total = {v.U8(3), v.U8(4), v.U8(5)};
  return c;
}

// With no width given, the text runs to the first NUL or the payload end, so a document sent
// without its NUL still decodes.
std::string DecodeDocument(const ControlFrameView& v) { return v.Text(0); }

}  // namespace ShowLink
