#pragma once
// The audio link between the controller (client) and BrisvalAudio (server),
// TCP 127.0.0.1, module id 2: its command codes, argument values, field
// widths, records and the one encoder/decoder pair that both sides use.
// Frames are built with ControlFrameWriter (one contiguous block for one
// Write) and read through ControlFrameView (reads bounded by the payload).
// Pure byte work: nothing here touches a socket.
//
// Threading: free functions and plain records, no shared state; safe from any
// thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"

namespace AudioLink {

// The port BrisvalAudio listens on, unless its settings name another.
inline constexpr uint16_t kPort = 2001;

// Command byte (byte 2 of the ControlFrame header).
constexpr uint8_t BV_IPC_AUDIO_TYPE_PLAY_STREAM = 0x01;      // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_PLAY_FILE = 0x02;        // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_STOP = 0x03;             // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_VOLUME = 0x04;           // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_PAUSE = 0x05;            // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_TITLE = 0x06;            // A>K
constexpr uint8_t BV_IPC_AUDIO_TYPE_STATUS = 0x07;           // A>K
constexpr uint8_t BV_IPC_AUDIO_TYPE_POSITION = 0x08;         // A>K
constexpr uint8_t BV_IPC_AUDIO_TYPE_PLAY_RESULT = 0x09;      // A>K
constexpr uint8_t BV_IPC_AUDIO_TYPE_STOPPED = 0x0A;          // A>K
constexpr uint8_t BV_IPC_AUDIO_TYPE_SEEK = 0x0B;             // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_LANGUAGE = 0x0C;         // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_KEY = 0x0D;              // K>A (ignored)
constexpr uint8_t BV_IPC_AUDIO_TYPE_ASSET = 0x0E;            // A>K
constexpr uint8_t BV_IPC_AUDIO_TYPE_EQUALIZER = 0x0F;        // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_CODEC_WATCH_OFF = 0x10;  // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_CODEC_WATCH_ON = 0x11;   // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_TOKEN = 0x12;            // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_TIME_CHANGED = 0x13;     // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_PLAY_URL = 0x14;         // K>A
constexpr uint8_t BV_IPC_AUDIO_TYPE_CONNECTED_URL = 0x15;    // A>K
constexpr uint8_t BV_IPC_AUDIO_TYPE_OUTPUT_SWITCH = 0x16;    // K>A

// Argument B values.
constexpr uint8_t kPlayAlarmBit = 0x01;  // B bit 0 of the play commands
constexpr uint8_t kPositionRunning = 1;  // POSITION: the clock runs
constexpr uint8_t kPositionHeld = 4;     // POSITION: the clock is held
constexpr uint8_t kPlayResultStarted = 1;
constexpr uint8_t kPlayResultFailed = 2;
constexpr uint8_t kPlayResultAlarmFallback = 4;
constexpr uint8_t kEqualizerPresetBit = 0x01;  // EQUALIZER B bit 0
constexpr uint8_t kEqualizer3DBit = 0x02;      // EQUALIZER B bit 1
constexpr uint8_t kOutputSwitchOnBit = 0x02;   // OUTPUT_SWITCH B bit 1

// Field widths.
constexpr size_t kHeaderSize = 6;
constexpr size_t kMaxPayload = 65529;   // one Write of at most 65,535 bytes
constexpr size_t kTextFieldSize = 256;  // engine texts, paths and URLs
constexpr size_t kLanguageFieldSize = 64;
constexpr size_t kTokenFieldSize = 64;
constexpr size_t kPositionSize = 6;
constexpr size_t kSeekSize = 3;
constexpr size_t kAssetReportSize = 16;
constexpr uint32_t kMaxReportedSeconds = 2499999;  // above: sent as 0

// The listening-statistics record of the ASSET event; the controller passes
// it on to the cache unchanged.
struct AssetReport {
  uint32_t serviceStreamId = 0;  // MenuID of the document; 0 is never sent
  uint32_t urlIndex = 0;         // index of the stream URL used
  uint32_t result = 0;           // 0 connecting, 1 connected, or HTTP status
  uint32_t seconds = 0;          // seconds listened since the last report
};

// Position and duration as the link carries them: 255:59:59 at most, a
// longer time (or a negative one) clamped to the range.
struct Position {
  uint8_t hours = 0, minutes = 0, seconds = 0;
  uint8_t durationHours = 0, durationMinutes = 0, durationSeconds = 0;
};

// Encoders. Every frame the engine sends carries module 2.
ControlFrameWriter EncodeFrame(uint8_t command, uint8_t a = 0, uint8_t b = 0);
// A fixed-width NUL-padded text field (at most width - 1 characters).
ControlFrameWriter EncodeTextField(uint8_t command, uint8_t a, uint8_t b, const std::string& text,
                                   size_t width);
// A NUL-terminated text whose length the header gives. A text too long for
// one frame leaves the writer failed (Ok() false): it is refused, never cut.
ControlFrameWriter EncodeTerminatedText(uint8_t command, uint8_t a, uint8_t b,
                                        const std::string& text);

// Engine events.
ControlFrameWriter EncodeTitle(const std::string& text);
ControlFrameWriter EncodeStatus(const std::string& text);
ControlFrameWriter EncodeConnectedUrl(const std::string& url);
ControlFrameWriter EncodePosition(uint8_t clock, int64_t positionSeconds, int64_t durationSeconds);
ControlFrameWriter EncodePlayResult(uint8_t result);
ControlFrameWriter EncodeStopped();
// The 22-byte ASSET frame; `seconds` above the limit goes out as 0.
ControlFrameWriter EncodeAsset(const AssetReport& report);

// Controller commands.
ControlFrameWriter EncodePlayStream(const std::string& document, bool alarm);
ControlFrameWriter EncodePlayFile(const std::string& path, bool alarm);
ControlFrameWriter EncodePlayUrl(const std::string& url, bool alarm);
ControlFrameWriter EncodeStop();
ControlFrameWriter EncodeVolume(uint8_t index);
ControlFrameWriter EncodePause();
ControlFrameWriter EncodeSeek(uint8_t hours, uint8_t minutes, uint8_t seconds);
ControlFrameWriter EncodeLanguage(const std::string& name);
ControlFrameWriter EncodeEqualizer(uint8_t value, uint8_t flags);
ControlFrameWriter EncodeCodecWatch(bool off);
ControlFrameWriter EncodeToken(const std::string& token);
ControlFrameWriter EncodeTimeChanged();
ControlFrameWriter EncodeOutputSwitch(bool on);

// Records.
Position PositionFromSeconds(int64_t positionSeconds, int64_t durationSeconds);
void EncodeAssetReport(const AssetReport& report, uint8_t out[kAssetReportSize]);
// False when the payload is shorter than the record.
bool DecodeAssetReport(const ControlFrameView& frame, AssetReport& report);
bool DecodePosition(const ControlFrameView& frame, Position& position);
// Seconds of a SEEK payload (hours x 3600 + minutes x 60 + seconds).
bool DecodeSeek(const ControlFrameView& frame, int& seconds);
// A received text: from the payload's start up to the first NUL, or the
// whole payload when it holds none.
std::string PayloadText(const ControlFrameView& frame);

// Decoders of the commands the engine receives: each reads only what its
// command carries, texts bounded by their field's width and the payload.
struct PlayCommand {
  // The document (PLAY_STREAM, NUL-terminated, as long as the payload),
  // the path (PLAY_FILE) or the URL (PLAY_URL) (256-byte fields).
  std::string text;
  bool alarm = false;  // B bit 0
};
// False when the frame is not one of the three play commands.
bool DecodePlay(const ControlFrameView& frame, PlayCommand& play);
// VOLUME's index from B: 0 is taken as 1, above 30 as 30.
uint8_t DecodeVolume(const ControlFrameView& frame);
constexpr uint8_t kMinVolumeIndex = 1;
constexpr uint8_t kMaxVolumeIndex = 30;
struct EqualizerCommand {
  enum class Kind : uint8_t { None, Preset, Loudness };
  Kind kind = Kind::None;  // B bit 0 Preset, else B bit 1 Loudness
  uint8_t preset = 0;      // A (Preset)
  bool loudness = false;   // A equals 1 (Loudness)
};
EqualizerCommand DecodeEqualizer(const ControlFrameView& frame);
// OUTPUT_SWITCH: on when B bit 1 is set.
bool DecodeOutputSwitch(const ControlFrameView& frame);
// LANGUAGE's name and TOKEN's token (64-byte fields).
std::string DecodeLanguage(const ControlFrameView& frame);
std::string DecodeToken(const ControlFrameView& frame);

}  // namespace AudioLink
