#include "framework/links/ShowLink.h"

#include <algorithm>
#include <cstring>

namespace ShowLink {

namespace {

struct CommandInfo {
  uint8_t code;
  uint16_t minFrame;
  bool ignoredWhileOff;
};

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

// Writes text into a NUL-padded field of width bytes; the last byte stays NUL.
void PutText(std::vector<uint8_t>& out, size_t offset, size_t width, const std::string& text) {
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(out.data() + offset, text.data(), n);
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

size_t WholeFrameLength(const uint8_t* bytes, size_t count) {
  if (count < kHeaderSize) return 0;
  const size_t length = kHeaderSize + (size_t(bytes[4]) | (size_t(bytes[5]) << 8));
  return count >= length ? length : 0;
}

std::vector<uint8_t> Encode(uint8_t command, uint8_t a, uint8_t b, const uint8_t* payload,
                            size_t payloadSize) {
  if (payloadSize > kMaxPayload) return {};
  std::vector<uint8_t> frame(kHeaderSize + payloadSize, 0);
  frame[0] = a;
  frame[1] = b;
  frame[2] = command;
  frame[3] = kModuleId;
  frame[4] = uint8_t(payloadSize & 0xFF);
  frame[5] = uint8_t(payloadSize >> 8);
  if (payloadSize) std::memcpy(frame.data() + kHeaderSize, payload, payloadSize);
  return frame;
}

std::vector<uint8_t> EncodeSimple(uint8_t command, uint8_t a, uint8_t b) {
  return Encode(command, a, b);
}

namespace {
std::vector<uint8_t> Blank(uint8_t command, uint8_t a, uint8_t b, size_t payloadSize) {
  std::vector<uint8_t> zeros(payloadSize, 0);
  return Encode(command, a, b, zeros.data(), zeros.size());
}
}  // namespace

std::vector<uint8_t> EncodeTitle(const std::string& text) {
  auto f = Blank(BV_IPC_SHOW_TYPE_TITLE, 0, 0, kTitleWidth);
  PutText(f, kHeaderSize, kTitleWidth, text);
  return f;
}

std::vector<uint8_t> EncodePopup(uint8_t b, const std::string& text) {
  auto f = Blank(BV_IPC_SHOW_TYPE_POPUP, 0, b, kTitleWidth);
  PutText(f, kHeaderSize, kTitleWidth, text);
  return f;
}

std::vector<uint8_t> EncodeLanguage(const std::string& section) {
  auto f = Blank(BV_IPC_SHOW_TYPE_LANGUAGE, 0, 0, kTitleWidth);
  PutText(f, kHeaderSize, kTitleWidth, section);
  return f;
}

std::vector<uint8_t> EncodeMenuRow(uint8_t a, uint8_t b, const std::string& text) {
  auto f = Blank(BV_IPC_SHOW_TYPE_MENU_ROW, a, b, kTextRowWidth);
  PutText(f, kHeaderSize, kTextRowWidth, text);
  return f;
}

std::vector<uint8_t> EncodeListItem(uint8_t a, uint8_t b, const std::string& text, uint8_t icon1,
                                    uint8_t icon2) {
  auto f = Blank(BV_IPC_SHOW_TYPE_LIST_ITEM, a, b, kTextRowWidth + 2);
  PutText(f, kHeaderSize, kTextRowWidth, text);
  f[kHeaderSize + kTextRowWidth] = icon1;
  f[kHeaderSize + kTextRowWidth + 1] = icon2;
  return f;
}

std::vector<uint8_t> EncodeInputRow(uint8_t b, const std::string& text, uint8_t first,
                                    uint8_t count) {
  auto f = Blank(BV_IPC_SHOW_TYPE_INPUT_ROW, 0, b, kTextRowWidth + 2);
  PutText(f, kHeaderSize, kTextRowWidth, text);
  f[kHeaderSize + kTextRowWidth] = first;
  f[kHeaderSize + kTextRowWidth + 1] = count;
  return f;
}

std::vector<uint8_t> EncodeFormRow(uint8_t a, uint8_t b, uint8_t value, const std::string& label) {
  auto f = Blank(BV_IPC_SHOW_TYPE_FORM_ROW, a, b, 1 + kTextRowWidth);
  f[kHeaderSize] = value;
  PutText(f, kHeaderSize + 1, kTextRowWidth, label);
  return f;
}

std::vector<uint8_t> EncodeFormValueRow(uint8_t b, const std::string& label,
                                        const std::string& value) {
  auto f = Blank(BV_IPC_SHOW_TYPE_FORM_VALUE_ROW, 0, b, 2 * kTextRowWidth);
  PutText(f, kHeaderSize, kTextRowWidth, label);
  PutText(f, kHeaderSize + kTextRowWidth, kTextRowWidth, value);
  return f;
}

std::vector<uint8_t> EncodeBottomBar(uint8_t b, const std::string& text, uint8_t icon) {
  auto f = Blank(BV_IPC_SHOW_TYPE_BOTTOM_BAR, 0, b, kBottomTextWidth + 1);
  PutText(f, kHeaderSize, kBottomTextWidth, text);
  f[kHeaderSize + kBottomTextWidth] = icon;
  return f;
}

std::vector<uint8_t> EncodeChrono(uint8_t a, uint8_t b, ChronoTime value, ChronoTime total) {
  const uint8_t p[kChronoPayloadSize] = {value.hours, value.minutes, value.seconds,
                                         total.hours, total.minutes, total.seconds};
  return Encode(BV_IPC_SHOW_TYPE_CHRONO, a, b, p, sizeof p);
}

std::vector<uint8_t> EncodeDocument(uint8_t command, uint8_t a, const std::string& xml) {
  if (xml.size() + 1 > kMaxPayload) return {};
  std::vector<uint8_t> p(xml.begin(), xml.end());
  p.push_back(0);
  return Encode(command, a, 0, p.data(), p.size());
}

std::vector<uint8_t> EncodePicture(const std::vector<uint8_t>& bmp) {
  if (bmp.size() > kMaxPayload) return {};
  return Encode(BV_IPC_SHOW_TYPE_PICTURE, 0, 0, bmp.data(), bmp.size());
}

std::string FrameView::Text(size_t offset, size_t width) const {
  if (offset >= payloadSize) return {};
  const size_t limit = std::min(width, payloadSize - offset);
  const uint8_t* start = payload + offset;
  const void* nul = std::memchr(start, 0, limit);
  const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - start) : limit;
  return std::string(reinterpret_cast<const char*>(start), n);
}

uint8_t FrameView::U8(size_t offset) const { return offset < payloadSize ? payload[offset] : 0; }

std::optional<FrameView> Decode(const uint8_t* frame, size_t frameSize) {
  if (!frame || frameSize < kHeaderSize) return std::nullopt;
  FrameView v;
  v.a = frame[0];
  v.b = frame[1];
  v.command = frame[2];
  v.module = frame[3];
  v.declaredLength = uint16_t(frame[4] | (frame[5] << 8));
  v.payload = frame + kHeaderSize;
  v.payloadSize = std::min(frameSize - kHeaderSize, size_t(v.declaredLength));
  v.frameSize = kHeaderSize + v.payloadSize;
  return v;
}

bool IsAcceptable(const FrameView& view) {
  const size_t min = MinFrameLength(view.command);
  return min != 0 && view.frameSize >= min;
}

std::string DecodeTitle(const FrameView& v) { return v.Text(0, kTitleWidth); }
std::string DecodeTextRow(const FrameView& v) { return v.Text(0, kTextRowWidth); }

ListItemPayload DecodeListItem(const FrameView& v) {
  return {v.Text(0, kTextRowWidth), v.U8(kTextRowWidth), v.U8(kTextRowWidth + 1)};
}

InputRowPayload DecodeInputRow(const FrameView& v) {
  return {v.Text(0, kTextRowWidth), v.U8(kTextRowWidth), v.U8(kTextRowWidth + 1)};
}

FormRowPayload DecodeFormRow(const FrameView& v) { return {v.U8(0), v.Text(1, kTextRowWidth)}; }

FormValueRowPayload DecodeFormValueRow(const FrameView& v) {
  return {v.Text(0, kTextRowWidth), v.Text(kTextRowWidth, kTextRowWidth)};
}

BottomBarPayload DecodeBottomBar(const FrameView& v) {
  return {v.Text(0, kBottomTextWidth), v.U8(kBottomTextWidth)};
}

ChronoPayload DecodeChrono(const FrameView& v) {
  ChronoPayload c;
  c.value = {v.U8(0), v.U8(1), v.U8(2)};
  c.total = {v.U8(3), v.U8(4), v.U8(5)};
  return c;
}

std::string DecodeDocument(const FrameView& v) { return v.Text(0, v.payloadSize); }

}  // namespace ShowLink
