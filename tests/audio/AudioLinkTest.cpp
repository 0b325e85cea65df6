/*
 * Checks the audio link's control frames from both ends: encoders build frames through
 * ControlFrameWriter, the helpers below turn them into byte vectors and ControlFrameViews, and the
 * matching decoders read them back. The frames these tests build start with a six-byte header,
 * with flags such as kPositionHeld or kPlayAlarmBit at byte 1, the command type at byte 2, the
 * module at byte 3 and the payload length as little-endian 16 bits at bytes 4 and 5, followed by
 * the payload. Besides round trips, the tests pin down values clamped to what a field can hold,
 * refusals of short payloads, and ReceiveQueue reassembling frames cut at any byte.
 */
#include "framework/links/AudioLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/links/ReceiveQueue.h"

using namespace AudioLink;

namespace {

// Copies exactly Size() bytes from the writer, so the frame can be indexed and compared byte by
// byte after the writer is gone.
std::vector<uint8_t> Bytes(const ControlFrameWriter& w) {
  return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
}

// The view borrows f's bytes rather than owning them, so f must stay alive while the view is used;
// the header is decoded from the start of f.
ControlFrameView View(const std::vector<uint8_t>& f) {
  ControlFrameView v;
  v.header = ControlFrame::Decode(f.data());
  v.bytes = f.data();
  v.size = f.size();
  return v;
}

}  // namespace

TEST(AudioLink, TextEventsAreFixedWidthAndBounded) {
  const std::vector<uint8_t> f = Bytes(EncodeStatus(std::string(300, 'x')));
  // 262 bytes is the six-byte header plus a fixed 256-byte text field, whatever the length of the
  // text given.
  ASSERT_EQ(f.size(), 262u);
  EXPECT_EQ(f[2], BV_IPC_AUDIO_TYPE_STATUS);
  EXPECT_EQ(f[3], BV_IPC_MODULE_AUDIO);
  EXPECT_EQ(LoadU16LE(f.data() + 4), 256);
  EXPECT_EQ(f[6 + 254], 'x');
  EXPECT_EQ(f[6 + 255], 0);  // at most 255 characters, then NUL
}

TEST(AudioLink, PositionSplitsSecondsAndClampsWhatTheLinkCannotCarry) {
  // 3723 s is 1 h 2 min 3 s and 7384 s is 2 h 3 min 4 s; the payload holds the position's hours,
  // minutes and seconds, then the duration's.
  const std::vector<uint8_t> f = Bytes(EncodePosition(kPositionHeld, 3723, 7384));
  ASSERT_EQ(f.size(), 12u);
  EXPECT_EQ(f[1], kPositionHeld);
  const uint8_t want[6] = {1, 2, 3, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(f.data() + 6, want, 6));
  Position p;
  ASSERT_TRUE(DecodePosition(View(f), p));
  EXPECT_EQ(p.seconds, 3);

  // Hours take one byte: a time of 256 hours or more is told as the most
  // the link carries, never wrapped into a short one.
  struct Case {
    int64_t seconds;
    uint8_t hours, minutes, secs;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {-5, 0, 0, 0},
      {255 * 3600 + 59 * 60 + 59, 255, 59, 59},
      {256 * 3600, 255, 59, 59},
      {256 * 3600 + 61, 255, 59, 59},
      {INT32_MAX, 255, 59, 59},               // was 43:14:07
      {(int64_t{1} << 40) / 16000, 255, 59, 59},  // 2^40 bytes at 128 kbit/s
      {INT64_MAX, 255, 59, 59},
  };
  for (const Case& c : cases) {
    // The same value serves as position and duration, so one row checks both triples; a negative
    // time comes out as 0:00:00.
    const Position q = PositionFromSeconds(c.seconds, c.seconds);
    EXPECT_EQ(q.hours, c.hours) << c.seconds;
    EXPECT_EQ(q.minutes, c.minutes) << c.seconds;
    EXPECT_EQ(q.seconds, c.secs) << c.seconds;
    EXPECT_EQ(q.durationHours, c.hours) << c.seconds;
    EXPECT_EQ(q.durationMinutes, c.minutes) << c.seconds;
    EXPECT_EQ(q.durationSeconds, c.secs) << c.seconds;
  }
}

TEST(AudioLink, AssetReportIsLittleEndianAndCapsSeconds) {
  AssetReport r{0x01020304, 2, 200, 2500000};
  const std::vector<uint8_t> f = Bytes(EncodeAsset(r));
  ASSERT_EQ(f.size(), 22u);
  // Header: type 0x0E, module 2, payload length 16; the 32-bit stream id follows little-endian, so
  // 0x01020304 starts with 0x04 at byte 6 and ends with 0x01 at byte 9.
  const uint8_t head[6] = {0, 0, 0x0E, 2, 16, 0};
  EXPECT_EQ(0, std::memcmp(f.data(), head, 6));
  EXPECT_EQ(f[6], 0x04);
  EXPECT_EQ(f[9], 0x01);
  AssetReport back;
  ASSERT_TRUE(DecodeAssetReport(View(f), back));
  EXPECT_EQ(back.serviceStreamId, 0x01020304u);
  EXPECT_EQ(back.urlIndex, 2u);
  EXPECT_EQ(back.result, 200u);
  EXPECT_EQ(back.seconds, 0u);  // above 2,499,999 goes out as 0
  r.seconds = 2499999;
  // The vector built here lives until the end of this full expression, long enough for the view
  // the decode reads.
  ASSERT_TRUE(DecodeAssetReport(View(Bytes(EncodeAsset(r))), back));
  EXPECT_EQ(back.seconds, 2499999u);
}

TEST(AudioLink, FramesSplitAtEveryOffsetReassembleInOrder) {
  std::vector<uint8_t> bytes = Bytes(EncodeSeek(1, 2, 3));
  const std::vector<uint8_t> stop = Bytes(EncodeStop());
  bytes.insert(bytes.end(), stop.begin(), stop.end());
  // cut runs from 0, where everything arrives in the second append, to the full size, where
  // everything arrives in the first, so splits inside a header, inside a payload and between the
  // two frames are all tried.
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    // A fresh queue for each cut keeps bytes left from one split out of the next.
    ReceiveQueue q;
    std::vector<int> seen;
    int seconds = -1;
    auto handle = [&](const ControlFrameView& v) {
      seen.push_back(v.Command());
      if (v.Command() == BV_IPC_AUDIO_TYPE_SEEK) {
        EXPECT_TRUE(DecodeSeek(v, seconds));
      }
    };
    q.Append(bytes.data(), static_cast<int>(cut));
    // After a partial append only complete frames may come out; the rest stays queued until the
    // second append completes it, so each frame is seen exactly once and in order.
    q.DrainFrames(handle);
    q.Append(bytes.data() + cut, static_cast<int>(bytes.size() - cut));
    q.DrainFrames(handle);
    ASSERT_EQ(seen.size(), 2u) << cut;
    EXPECT_EQ(seen[0], BV_IPC_AUDIO_TYPE_SEEK);
    EXPECT_EQ(seen[1], BV_IPC_AUDIO_TYPE_STOP);
    // EncodeSeek(1, 2, 3) reads back as 1 h 2 min 3 s, 3723 seconds.
    EXPECT_EQ(seconds, 3723);
  }
}

TEST(AudioLink, ShortPayloadsAreNotReadPast) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_AUDIO_TYPE_SEEK);
  // Two payload bytes, short of the hours, minutes and seconds a seek carries, so DecodeSeek must
  // fail rather than read past the frame.
  w.U8(1).U8(2);
  int seconds = 0;
  EXPECT_FALSE(DecodeSeek(View(Bytes(w)), seconds));
  AssetReport r;
  // A stop frame is refused as an asset report.
  EXPECT_FALSE(DecodeAssetReport(View(Bytes(EncodeStop())), r));
}

TEST(AudioLink, PayloadTextStopsAtNulOrAtTheEnd) {
  // A hand-built header of type 2, module 2 and length 3 whose text has no NUL, so the text ends
  // at the payload's end.
  const std::vector<uint8_t> raw = {0, 0, 2, 2, 3, 0, 'a', 'b', 'c'};
  EXPECT_EQ(PayloadText(View(raw)), "abc");
  const std::vector<uint8_t> f = Bytes(EncodePlayFile("/mnt/a.mp3", true));
  ASSERT_EQ(f.size(), 262u);
  EXPECT_EQ(f[1], kPlayAlarmBit);
  EXPECT_EQ(PayloadText(View(f)), "/mnt/a.mp3");
  const std::vector<uint8_t> doc = Bytes(EncodePlayStream("<Brisval/>", false));
  // Ten characters plus their NUL: a stream document's payload is as long as its text, not a fixed
  // field.
  EXPECT_EQ(LoadU16LE(doc.data() + 4), 11);
  // A document too long for one frame is refused, never cut.
  EXPECT_FALSE(EncodePlayStream(std::string(70000, 'a'), false).Ok());
}

TEST(AudioLink, CommandDecodersReadWhatTheirCommandCarries) {
  PlayCommand play;
  ASSERT_TRUE(DecodePlay(View(Bytes(EncodePlayUrl("http://h/x", true))), play));
  EXPECT_EQ(play.text, "http://h/x");
  EXPECT_TRUE(play.alarm);
  ASSERT_TRUE(DecodePlay(View(Bytes(EncodePlayFile("/mnt/a.mp3", false))), play));
  EXPECT_EQ(play.text, "/mnt/a.mp3");
  EXPECT_FALSE(play.alarm);
  const std::string document(1000, 'd');
  ASSERT_TRUE(DecodePlay(View(Bytes(EncodePlayStream(document, false))), play));
  EXPECT_EQ(play.text, document);  // a document is as long as its payload
  EXPECT_FALSE(DecodePlay(View(Bytes(EncodeStop())), play));
  // A URL field without its NUL is read to its width, never beyond.
  ControlFrameWriter longUrl = EncodeFrame(BV_IPC_AUDIO_TYPE_PLAY_URL);
  for (int i = 0; i < 300; ++i) longUrl.U8('u');
  ASSERT_TRUE(DecodePlay(View(Bytes(longUrl)), play));
  // 300 bytes without a NUL give exactly kTextFieldSize characters.
  EXPECT_EQ(play.text.size(), kTextFieldSize);

  const struct {
    uint8_t b;
    uint8_t index;
  } volumes[] = {{0, 1}, {1, 1}, {17, 17}, {30, 30}, {31, 30}, {200, 30}};
  // Volume bytes land in 1 to 30: 0 is raised to 1, and 31 and 200 come down to 30.
  for (const auto& v : volumes) EXPECT_EQ(DecodeVolume(View(Bytes(EncodeVolume(v.b)))), v.index);

  using Kind = EqualizerCommand::Kind;
  const struct {
    uint8_t a, b;
    Kind kind;
    uint8_t preset;
    bool loudness;
  } equalizers[] = {{4, 1, Kind::Preset, 4, false},  {4, 3, Kind::Preset, 4, false},
                    {1, 2, Kind::Loudness, 0, true}, {2, 2, Kind::Loudness, 0, false},
                    {1, 0, Kind::None, 0, false},    {1, 4, Kind::None, 0, false}};
  for (const auto& e : equalizers) {
    // Per the table, a of 4 gives preset 4 with b of 1 or 3, b of 2 with a of 1 or 2 turns
    // loudness on or off, and a of 1 with b of 0 or 4 decodes to Kind::None.
    const EqualizerCommand c = DecodeEqualizer(View(Bytes(EncodeEqualizer(e.a, e.b))));
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.preset, e.preset);
    EXPECT_EQ(c.loudness, e.loudness);
  }

  EXPECT_TRUE(DecodeOutputSwitch(View(Bytes(EncodeOutputSwitch(true)))));
  EXPECT_FALSE(DecodeOutputSwitch(View(Bytes(EncodeOutputSwitch(false)))));
  EXPECT_EQ(DecodeLanguage(View(Bytes(EncodeLanguage("Deutsch")))), "Deutsch");
  ControlFrameWriter longToken = EncodeFrame(BV_IPC_AUDIO_TYPE_TOKEN);
  for (int i = 0; i < 100; ++i) longToken.U8('t');
  // 100 bytes are cut to kTokenFieldSize, as a URL is cut to kTextFieldSize.
  EXPECT_EQ(DecodeToken(View(Bytes(longToken))), std::string(kTokenFieldSize, 't'));
}
