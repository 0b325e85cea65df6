#include "framework/links/AudioLink.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace AudioLink;

TEST(AudioLink, TextEventsAreFixedWidthAndBounded) {
    const std::vector<uint8_t> f = EncodeStatus(std::string(300, 'x'));
    ASSERT_EQ(f.size(), 262u);
    EXPECT_EQ(f[2], BV_IPC_AUDIO_TYPE_STATUS);
    EXPECT_EQ(f[3], BV_IPC_MODULE_AUDIO);
    EXPECT_EQ(GetU16(f.data() + 4), 256);
    EXPECT_EQ(f[6 + 254], 'x');
    EXPECT_EQ(f[6 + 255], 0);  // at most 255 characters, then NUL
}

TEST(AudioLink, PositionSplitsSecondsAndKeepsHoursToEightBits) {
    const std::vector<uint8_t> f = EncodePosition(kPositionHeld, 3723, 256 * 3600 + 61);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[1], kPositionHeld);
    const uint8_t want[6] = {1, 2, 3, 0, 1, 1};
    EXPECT_EQ(0, std::memcmp(f.data() + 6, want, 6));
}

TEST(AudioLink, AssetReportIsLittleEndianAndCapsSeconds) {
    AssetReport r{0x01020304, 2, 200, 2500000};
    const std::vector<uint8_t> f = EncodeAsset(r);
    ASSERT_EQ(f.size(), 22u);
    const uint8_t head[6] = {0, 0, 0x0E, 2, 16, 0};
    EXPECT_EQ(0, std::memcmp(f.data(), head, 6));
    EXPECT_EQ(f[6], 0x04);
    EXPECT_EQ(f[9], 0x01);
    FrameView v;
    ASSERT_EQ(ParseFrame(f.data(), f.size(), v), 22u);
    AssetReport back;
    ASSERT_TRUE(DecodeAssetReport(v, back));
    EXPECT_EQ(back.serviceStreamId, 0x01020304u);
    EXPECT_EQ(back.result, 200u);
    EXPECT_EQ(back.seconds, 0u);  // above 2,499,999 goes out as 0
    r.seconds = 2499999;
    ASSERT_EQ(ParseFrame(EncodeAsset(r).data(), 22, v), 22u);
}

TEST(AudioLink, ParserNeedsWholeFramesAtEverySplit) {
    std::vector<uint8_t> bytes = EncodeSeek(1, 2, 3);
    const std::vector<uint8_t> second = EncodeStop();
    bytes.insert(bytes.end(), second.begin(), second.end());
    for (size_t cut = 0; cut < 9; ++cut) {
        FrameView v;
        EXPECT_EQ(ParseFrame(bytes.data(), cut, v), 0u) << cut;
    }
    FrameView v;
    ASSERT_EQ(ParseFrame(bytes.data(), bytes.size(), v), 9u);
    int seconds = 0;
    ASSERT_TRUE(DecodeSeek(v, seconds));
    EXPECT_EQ(seconds, 3723);
    ASSERT_EQ(ParseFrame(bytes.data() + 9, 6, v), 6u);
    EXPECT_EQ(v.command, BV_IPC_AUDIO_TYPE_STOP);
    // A short SEEK payload is not read past.
    const std::vector<uint8_t> shortSeek = EncodeFrame(BV_IPC_AUDIO_TYPE_SEEK, 0, 0,
                                                       reinterpret_cast<const uint8_t*>("\1\2"), 2);
    ASSERT_EQ(ParseFrame(shortSeek.data(), shortSeek.size(), v), 8u);
    EXPECT_FALSE(DecodeSeek(v, seconds));
}

TEST(AudioLink, PayloadTextStopsAtNulOrAtTheEnd) {
    const uint8_t raw[] = {0, 0, 2, 2, 3, 0, 'a', 'b', 'c'};
    FrameView v;
    ASSERT_EQ(ParseFrame(raw, sizeof raw, v), 9u);
    EXPECT_EQ(PayloadText(v), "abc");
    const std::vector<uint8_t> f = EncodePlayFile("/mnt/a.mp3", true);
    ASSERT_EQ(f.size(), 262u);
    ASSERT_EQ(ParseFrame(f.data(), f.size(), v), 262u);
    EXPECT_EQ(v.b, kPlayAlarmBit);
    EXPECT_EQ(PayloadText(v), "/mnt/a.mp3");
    const std::vector<uint8_t> doc = EncodePlayStream("<Brisval/>", false);
    EXPECT_EQ(GetU16(doc.data() + 4), 11);
}
