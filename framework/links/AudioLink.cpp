/*
 * Builds and reads the frames of the audio link. Every encoder starts from EncodeFrame, which
 * stamps the audio module, the command and the two argument bytes, and then appends its payload
 * through ControlFrameWriter. Texts go out in one of two ways: as a fixed-width field through
 * EncodeTextField, or, for PLAY_STREAM only, as a NUL-terminated text through
 * EncodeTerminatedText, whose length only the frame limits. Each decoder first checks that the
 * payload holds the bytes its command needs, then reads them at fixed offsets through
 * ControlFrameView. The listening-statistics record is written and read here, and the cache link
 * reuses both functions for its ASSET frame.
 */
#include "framework/links/AudioLink.h"

#include <algorithm>

namespace AudioLink {

ControlFrameWriter EncodeFrame(uint8_t command, uint8_t a, uint8_t b) {
  return ControlFrameWriter(BV_IPC_MODULE_AUDIO, command, a, b);
}

ControlFrameWriter EncodeTextField(uint8_t command, uint8_t a, uint8_t b, const std::string& text,
                                   size_t width) {
  ControlFrameWriter w = EncodeFrame(command, a, b);
  // FixedText stops at a NUL inside the text, as the receiver would.
  w.FixedText(text.c_str(), width);
  return w;
}

ControlFrameWriter EncodeTerminatedText(uint8_t command, uint8_t a, uint8_t b,
                                        const std::string& text) {
  ControlFrameWriter w = EncodeFrame(command, a, b);
  w.Text(text.c_str());
  return w;
}

// Title, status and connected URL all use 256-byte fields with both arguments 0.
ControlFrameWriter EncodeTitle(const std::string& text) {
  return EncodeTextField(BV_IPC_AUDIO_TYPE_TITLE, 0, 0, text, kTextFieldSize);
}

ControlFrameWriter EncodeStatus(const std::string& text) {
  return EncodeTextField(BV_IPC_AUDIO_TYPE_STATUS, 0, 0, text, kTextFieldSize);
}

ControlFrameWriter EncodeConnectedUrl(const std::string& url) {
  return EncodeTextField(BV_IPC_AUDIO_TYPE_CONNECTED_URL, 0, 0, url, kTextFieldSize);
}

Position PositionFromSeconds(int64_t t, int64_t d) {
  // The link carries 255:59:59 at most: a longer time is told as that,
  // never wrapped into a short one (2^40 bytes at a low rate, INT_MAX s).
  constexpr int64_t kMost = 255 * 3600 + 59 * 60 + 59;
  // For t = 3725 the result is 1 h, 2 min, 5 s. For t = 1,000,000 the value is first clamped to
  // 921599 and then reads 255:59:59; a negative t reads 0:00:00.
  t = std::clamp<int64_t>(t, 0, kMost);
  d = std::clamp<int64_t>(d, 0, kMost);
  Position p;
  p.hours = static_cast<uint8_t>(t / 3600);
  p.minutes = static_cast<uint8_t>((t / 60) % 60);
  p.seconds = static_cast<uint8_t>(t % 60);
  p.durationHours = static_cast<uint8_t>(d / 3600);
  p.durationMinutes = static_cast<uint8_t>((d / 60) % 60);
  p.durationSeconds = static_cast<uint8_t>(d % 60);
  return p;
}

// The clock value goes in argument B. The payload holds the position's h, m, s and then the
// duration's, 6 bytes, in the order DecodePosition reads them.
ControlFrameWriter EncodePosition(uint8_t clock, int64_t positionSeconds, int64_t durationSeconds) {
  const Position p = PositionFromSeconds(positionSeconds, durationSeconds);
  ControlFrameWriter w = EncodeFrame(BV_IPC_AUDIO_TYPE_POSITION, 0, clock);
  w.U8(p.hours).U8(p.minutes).U8(p.seconds);
  w.U8(p.durationHours).U8(p.durationMinutes).U8(p.durationSeconds);
  return w;
}

ControlFrameWriter EncodePlayResult(uint8_t result) {
  return EncodeFrame(BV_IPC_AUDIO_TYPE_PLAY_RESULT, 0, result);
}

ControlFrameWriter EncodeStopped() { return EncodeFrame(BV_IPC_AUDIO_TYPE_STOPPED); }

// The offsets 0, 4, 8 and 12 match DecodeAssetReport. Only the written copy of seconds is zeroed
// above the limit; r itself is left unchanged.
void EncodeAssetReport(const AssetReport& r, uint8_t out[kAssetReportSize]) {
  StoreU32LE(out + 0, r.serviceStreamId);
  StoreU32LE(out + 4, r.urlIndex);
  StoreU32LE(out + 8, r.result);
  StoreU32LE(out + 12, r.seconds > kMaxReportedSeconds ? 0 : r.seconds);
}

// The 16-byte record is built on the stack and appended after the 6-byte header, so the frame is
// 22 bytes.
ControlFrameWriter EncodeAsset(const AssetReport& report) {
  uint8_t payload[kAssetReportSize];
  EncodeAssetReport(report, payload);
  ControlFrameWriter w = EncodeFrame(BV_IPC_AUDIO_TYPE_ASSET);
  w.Bytes(payload, sizeof payload);
  return w;
}

// The seconds limit is not undone here, so a 0 read back may be a real 0 or an over-limit value
// that the encoder zeroed.
bool DecodeAssetReport(const ControlFrameView& frame, AssetReport& r) {
  if (!frame.Has(0, kAssetReportSize)) return false;
  r.serviceStreamId = frame.U32(0);
  r.urlIndex = frame.U32(4);
  r.result = frame.U32(8);
  r.seconds = frame.U32(12);
  return true;
}

// The bytes are not range-checked, so a minutes byte above 59 passes through as it is.
bool DecodePosition(const ControlFrameView& frame, Position& p) {
  if (!frame.Has(0, kPositionSize)) return false;
  p.hours = frame.U8(0);
  p.minutes = frame.U8(1);
  p.seconds = frame.U8(2);
  p.durationHours = frame.U8(3);
  p.durationMinutes = frame.U8(4);
  p.durationSeconds = frame.U8(5);
  return true;
}

bool DecodeSeek(const ControlFrameView& frame, int& seconds) {
  if (!frame.Has(0, kSeekSize)) return false;
  // For 1, 2, 5 the result is 3725. Each byte may be up to 255, so the largest value is 933555,
  // which still fits an int.
  seconds = frame.U8(0) * 3600 + frame.U8(1) * 60 + frame.U8(2);
  return true;
}

std::string PayloadText(const ControlFrameView& frame) { return frame.Text(0); }

bool DecodePlay(const ControlFrameView& frame, PlayCommand& play) {
  switch (frame.Command()) {
    // The stream document is bounded only by the payload, while the file path and the URL stop at
    // the 256-byte field.
    case BV_IPC_AUDIO_TYPE_PLAY_STREAM: play.text = frame.Text(0); break;
    case BV_IPC_AUDIO_TYPE_PLAY_FILE:
    case BV_IPC_AUDIO_TYPE_PLAY_URL: play.text = frame.Text(0, kTextFieldSize); break;
    // play is left untouched when the command does not match, because alarm is set only after the
    // switch.
    default: return false;
  }
  play.alarm = (frame.ArgB() & kPlayAlarmBit) != 0;
  return true;
}

uint8_t DecodeVolume(const ControlFrameView& frame) {
  // A B of 0 becomes 1, and a B of 45 becomes 30.
  return std::clamp(frame.ArgB(), kMinVolumeIndex, kMaxVolumeIndex);
}

EqualizerCommand DecodeEqualizer(const ControlFrameView& frame) {
  EqualizerCommand command;
  // The preset bit wins when both bits are set. When neither is set, the command stays Kind::None
  // with its default values.
  if (frame.ArgB() & kEqualizerPresetBit) {
    command.kind = EqualizerCommand::Kind::Preset;
    command.preset = frame.ArgA();
  } else if (frame.ArgB() & kEqualizer3DBit) {
    command.kind = EqualizerCommand::Kind::Loudness;
    // Loudness is on only when A is exactly 1; a value of 2 counts as off.
    command.loudness = frame.ArgA() == 1;
  }
  return command;
}

bool DecodeOutputSwitch(const ControlFrameView& frame) {
  // Only bit 1 (0x02) is tested, so a B of 1 reads as off.
  return (frame.ArgB() & kOutputSwitchOnBit) != 0;
}

std::string DecodeLanguage(const ControlFrameView& frame) {
  return frame.Text(0, kLanguageFieldSize);
}

std::string DecodeToken(const ControlFrameView& frame) { return frame.Text(0, kTokenFieldSize); }

ControlFrameWriter EncodePlayStream(const std::string& document, bool alarm) {
  // The terminated text lets the document exceed 256 bytes. The alarm flag sets B to 1.
  return EncodeTerminatedText(BV_IPC_AUDIO_TYPE_PLAY_STREAM, 0, alarm ? kPlayAlarmBit : 0,
                              document);
}

ControlFrameWriter EncodePlayFile(const std::string& path, bool alarm) {
  return EncodeTextField(BV_IPC_AUDIO_TYPE_PLAY_FILE, 0, alarm ? kPlayAlarmBit : 0, path,
                         kTextFieldSize);
}

ControlFrameWriter EncodePlayUrl(const std::string& url, bool alarm) {
  return EncodeTextField(BV_IPC_AUDIO_TYPE_PLAY_URL, 0, alarm ? kPlayAlarmBit : 0, url,
                         kTextFieldSize);
}

ControlFrameWriter EncodeStop() { return EncodeFrame(BV_IPC_AUDIO_TYPE_STOP); }

ControlFrameWriter EncodeVolume(uint8_t index) {
  return EncodeFrame(BV_IPC_AUDIO_TYPE_VOLUME, 0, index);
}

ControlFrameWriter EncodePause() { return EncodeFrame(BV_IPC_AUDIO_TYPE_PAUSE); }

// There is no range check here; the bytes go out as given, in the order DecodeSeek reads them.
ControlFrameWriter EncodeSeek(uint8_t hours, uint8_t minutes, uint8_t seconds) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_AUDIO_TYPE_SEEK);
  w.U8(hours).U8(minutes).U8(seconds);
  return w;
}

ControlFrameWriter EncodeLanguage(const std::string& name) {
  return EncodeTextField(BV_IPC_AUDIO_TYPE_LANGUAGE, 0, 0, name, kLanguageFieldSize);
}

ControlFrameWriter EncodeEqualizer(uint8_t value, uint8_t flags) {
  // The value goes in A and the flags in B, which is where DecodeEqualizer reads them.
  return EncodeFrame(BV_IPC_AUDIO_TYPE_EQUALIZER, value, flags);
}

ControlFrameWriter EncodeCodecWatch(bool off) {
  return EncodeFrame(off ? BV_IPC_AUDIO_TYPE_CODEC_WATCH_OFF : BV_IPC_AUDIO_TYPE_CODEC_WATCH_ON);
}

ControlFrameWriter EncodeToken(const std::string& token) {
  return EncodeTextField(BV_IPC_AUDIO_TYPE_TOKEN, 0, 0, token, kTokenFieldSize);
}

ControlFrameWriter EncodeTimeChanged() { return EncodeFrame(BV_IPC_AUDIO_TYPE_TIME_CHANGED); }

ControlFrameWriter EncodeOutputSwitch(bool on) {
  // On sets B to 0x02, the bit DecodeOutputSwitch tests.
  return EncodeFrame(BV_IPC_AUDIO_TYPE_OUTPUT_SWITCH, 0, on ? kOutputSwitchOnBit : 0);
}

}  // namespace AudioLink
