#include "framework/links/AudioLink.h"

#include <algorithm>
#include <cstring>

namespace AudioLink {

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

size_t ParseFrame(const uint8_t* data, size_t n, FrameView& frame) {
    if (data == nullptr || n < kHeaderSize) return 0;
    const uint16_t length = GetU16(data + 4);
    if (n < kHeaderSize + length) return 0;
    frame.a = data[0];
    frame.b = data[1];
    frame.command = data[2];
    frame.module = data[3];
    frame.length = length;
    frame.payload = data + kHeaderSize;
    return kHeaderSize + length;
}

std::string PayloadText(const FrameView& frame) {
    if (frame.payload == nullptr || frame.length == 0) return std::string();
    const void* nul = std::memchr(frame.payload, 0, frame.length);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - frame.payload)
                         : frame.length;
    return std::string(reinterpret_cast<const char*>(frame.payload), n);
}

std::vector<uint8_t> EncodeFrame(uint8_t command, uint8_t a, uint8_t b,
                                 const uint8_t* payload, size_t length) {
    length = std::min(length, kMaxPayload);
    std::vector<uint8_t> out(kHeaderSize + length, 0);
    out[0] = a;
    out[1] = b;
    out[2] = command;
    out[3] = BV_IPC_MODULE_AUDIO;
    PutU16(out.data() + 4, static_cast<uint16_t>(length));
    if (payload != nullptr && length > 0) std::memcpy(out.data() + kHeaderSize, payload, length);
    return out;
}

std::vector<uint8_t> EncodeTextField(uint8_t command, uint8_t a, uint8_t b,
                                     const std::string& text, size_t width) {
    std::vector<uint8_t> out = EncodeFrame(command, a, b, nullptr, width);
    // The frame is zeroed first, so the field is NUL-padded; a NUL inside the
    // text ends it as the receiver will read it anyway.
    const size_t n = std::min(text.size(), width - 1);
    std::memcpy(out.data() + kHeaderSize, text.data(), n);
    return out;
}

std::vector<uint8_t> EncodeTerminatedText(uint8_t command, uint8_t a, uint8_t b,
                                          const std::string& text) {
    const size_t n = std::min(text.size(), kMaxPayload - 1);
    std::vector<uint8_t> out = EncodeFrame(command, a, b, nullptr, n + 1);
    std::memcpy(out.data() + kHeaderSize, text.data(), n);
    return out;
}

std::vector<uint8_t> EncodeTitle(const std::string& text) {
    return EncodeTextField(BV_IPC_AUDIO_TYPE_TITLE, 0, 0, text, kTextFieldSize);
}

std::vector<uint8_t> EncodeStatus(const std::string& text) {
    return EncodeTextField(BV_IPC_AUDIO_TYPE_STATUS, 0, 0, text, kTextFieldSize);
}

std::vector<uint8_t> EncodeConnectedUrl(const std::string& url) {
    return EncodeTextField(BV_IPC_AUDIO_TYPE_CONNECTED_URL, 0, 0, url, kTextFieldSize);
}

Position PositionFromSeconds(int64_t t, int64_t d) {
    if (t < 0) t = 0;
    if (d < 0) d = 0;
    Position p;
    p.hours = static_cast<uint8_t>((t / 3600) & 0xFF);
    p.minutes = static_cast<uint8_t>((t / 60) % 60);
    p.seconds = static_cast<uint8_t>(t % 60);
    p.durationHours = static_cast<uint8_t>((d / 3600) & 0xFF);
    p.durationMinutes = static_cast<uint8_t>((d / 60) % 60);
    p.durationSeconds = static_cast<uint8_t>(d % 60);
    return p;
}

std::vector<uint8_t> EncodePosition(uint8_t clock, int64_t positionSeconds,
                                    int64_t durationSeconds) {
    const Position p = PositionFromSeconds(positionSeconds, durationSeconds);
    const uint8_t payload[kPositionSize] = {p.hours, p.minutes, p.seconds,
                                            p.durationHours, p.durationMinutes,
                                            p.durationSeconds};
    return EncodeFrame(BV_IPC_AUDIO_TYPE_POSITION, 0, clock, payload, sizeof payload);
}

std::vector<uint8_t> EncodePlayResult(uint8_t result) {
    return EncodeFrame(BV_IPC_AUDIO_TYPE_PLAY_RESULT, 0, result, nullptr, 0);
}

std::vector<uint8_t> EncodeStopped() {
    return EncodeFrame(BV_IPC_AUDIO_TYPE_STOPPED, 0, 0, nullptr, 0);
}

void EncodeAssetReport(const AssetReport& r, uint8_t out[kAssetReportSize]) {
    PutU32(out + 0, r.serviceStreamId);
    PutU32(out + 4, r.urlIndex);
    PutU32(out + 8, r.result);
    PutU32(out + 12, r.seconds > kMaxReportedSeconds ? 0 : r.seconds);
}

std::vector<uint8_t> EncodeAsset(const AssetReport& report) {
    uint8_t payload[kAssetReportSize];
    EncodeAssetReport(report, payload);
    return EncodeFrame(BV_IPC_AUDIO_TYPE_ASSET, 0, 0, payload, sizeof payload);
}

bool DecodeAssetReport(const FrameView& frame, AssetReport& r) {
    if (frame.payload == nullptr || frame.length < kAssetReportSize) return false;
    r.serviceStreamId = GetU32(frame.payload + 0);
    r.urlIndex = GetU32(frame.payload + 4);
    r.result = GetU32(frame.payload + 8);
    r.seconds = GetU32(frame.payload + 12);
    return true;
}

bool DecodePosition(const FrameView& frame, Position& p) {
    if (frame.payload == nullptr || frame.length < kPositionSize) return false;
    p.hours = frame.payload[0];
    p.minutes = frame.payload[1];
    p.seconds = frame.payload[2];
    p.durationHours = frame.payload[3];
    p.durationMinutes = frame.payload[4];
    p.durationSeconds = frame.payload[5];
    return true;
}

bool DecodeSeek(const FrameView& frame, int& seconds) {
    if (frame.payload == nullptr || frame.length < kSeekSize) return false;
    seconds = frame.payload[0] * 3600 + frame.payload[1] * 60 + frame.payload[2];
    return true;
}

std::vector<uint8_t> EncodePlayStream(const std::string& document, bool alarm) {
    return EncodeTerminatedText(BV_IPC_AUDIO_TYPE_PLAY_STREAM, 0, alarm ? kPlayAlarmBit : 0,
                                document);
}

std::vector<uint8_t> EncodePlayFile(const std::string& path, bool alarm) {
    return EncodeTextField(BV_IPC_AUDIO_TYPE_PLAY_FILE, 0, alarm ? kPlayAlarmBit : 0, path,
                           kTextFieldSize);
}

std::vector<uint8_t> EncodePlayUrl(const std::string& url, bool alarm) {
    return EncodeTextField(BV_IPC_AUDIO_TYPE_PLAY_URL, 0, alarm ? kPlayAlarmBit : 0, url,
                           kTextFieldSize);
}

std::vector<uint8_t> EncodeStop() { return EncodeFrame(BV_IPC_AUDIO_TYPE_STOP, 0, 0, nullptr, 0); }

std::vector<uint8_t> EncodeVolume(uint8_t index) {
    return EncodeFrame(BV_IPC_AUDIO_TYPE_VOLUME, 0, index, nullptr, 0);
}

std::vector<uint8_t> EncodePause() { return EncodeFrame(BV_IPC_AUDIO_TYPE_PAUSE, 0, 0, nullptr, 0); }

std::vector<uint8_t> EncodeSeek(uint8_t hours, uint8_t minutes, uint8_t seconds) {
    const uint8_t payload[kSeekSize] = {hours, minutes, seconds};
    return EncodeFrame(BV_IPC_AUDIO_TYPE_SEEK, 0, 0, payload, sizeof payload);
}

std::vector<uint8_t> EncodeLanguage(const std::string& name) {
    return EncodeTextField(BV_IPC_AUDIO_TYPE_LANGUAGE, 0, 0, name, kLanguageFieldSize);
}

std::vector<uint8_t> EncodeEqualizer(uint8_t value, uint8_t flags) {
    return EncodeFrame(BV_IPC_AUDIO_TYPE_EQUALIZER, value, flags, nullptr, 0);
}

std::vector<uint8_t> EncodeCodecWatch(bool off) {
    return EncodeFrame(off ? BV_IPC_AUDIO_TYPE_CODEC_WATCH_OFF : BV_IPC_AUDIO_TYPE_CODEC_WATCH_ON,
                       0, 0, nullptr, 0);
}

std::vector<uint8_t> EncodeToken(const std::string& token) {
    return EncodeTextField(BV_IPC_AUDIO_TYPE_TOKEN, 0, 0, token, kTokenFieldSize);
}

std::vector<uint8_t> EncodeTimeChanged() {
    return EncodeFrame(BV_IPC_AUDIO_TYPE_TIME_CHANGED, 0, 0, nullptr, 0);
}

std::vector<uint8_t> EncodeOutputSwitch(bool on) {
    return EncodeFrame(BV_IPC_AUDIO_TYPE_OUTPUT_SWITCH, 0, on ? kOutputSwitchOnBit : 0, nullptr, 0);
}

}  // namespace AudioLink
