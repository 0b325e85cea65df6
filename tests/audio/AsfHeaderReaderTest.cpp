// The ASF header reader on WMA files made with ffmpeg, on every truncation
// of such a header, and on hand-built headers for the objects ffmpeg does
// not write (extended stream properties with an embedded stream object).

#include "audio/AsfHeaderReader.h"

#include <gtest/gtest.h>

#include "AudioTestSandbox.h"

using namespace AsfHeaderReader;

namespace {

void PutObjectHeader(ByteWriter& w, const Guid& guid, uint64_t size) {
  w.PutGuid(guid);
  w.PutU64(size);
}

void PutStreamProperties(ByteWriter& w, const Guid& type, uint8_t flags) {
  PutObjectHeader(w, kStreamPropertiesObject, 78);
  w.PutGuid(type);
  for (int i = 0; i < 32; ++i) w.PutU8(0);
  w.PutU8(flags);
  for (int i = 0; i < 5; ++i) w.PutU8(0);
}

}  // namespace

TEST(AsfHeaderReader, ReadsAWmaFileMadeWithFfmpeg) {
  AudioTestSandbox box;
  const std::string wma = box.Path("a.wma");
  ASSERT_TRUE(
      AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=2 -ac 2 -ar 44100 "
                               "-c:a wmav2 -b:a 64k " +
                               wma));
  std::vector<uint8_t> bytes = AudioTestSandbox::ReadFile(wma);
  ASSERT_GT(bytes.size(), 8192u);
  bytes.resize(8192);  // what the session's probe buffer holds
  AsfHeaderInfo info;
  EXPECT_EQ(Parse(info, bytes.data(), static_cast<int>(bytes.size())), 1);
  EXPECT_EQ(info.packetSize, 3200u);
  EXPECT_GT(info.dataPacketCount, 0u);
  EXPECT_EQ(info.streams[1].kind, kKindAudio);
  for (int i = 0; i < kStreamCount; ++i) {
    if (i != 1) {
      EXPECT_EQ(info.streams[i].kind, kKindNone) << i;
    }
  }

  // Every cut of the header: no read outside the buffer, and what was
  // read before the cut stays.
  const uint32_t headerSize = bytes[16] | (bytes[17] << 8);
  ASSERT_LT(headerSize, 8192u);
  bool sawPacketSize = false;
  for (uint32_t cut = 0; cut <= headerSize; ++cut) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
    Parse(info, part.data(), static_cast<int>(part.size()));
    EXPECT_TRUE(info.packetSize == 0 || info.packetSize == 3200u) << cut;
    if (info.packetSize == 3200u) {
      sawPacketSize = true;
    } else {
      EXPECT_FALSE(sawPacketSize) << "a longer cut lost the packet size at " << cut;
    }
  }
  EXPECT_TRUE(sawPacketSize);
}

TEST(AsfHeaderReader, ExtendedStreamPropertiesAndStreamNumbers) {
  ByteWriter w;
  PutObjectHeader(w, kHeaderObject, 0);
  w.PutU32(3);
  w.PutU8(1);
  w.PutU8(2);
  // A header extension whose extended stream properties embed stream 3.
  PutObjectHeader(w, kHeaderExtensionObject, 46 + 88 + 4 + 2 + 78);
  for (int i = 0; i < 22; ++i) w.PutU8(0);
  PutObjectHeader(w, kExtendedStreamPropertiesObject, 88 + 4 + 2 + 78);
  for (int i = 0; i < 60; ++i) w.PutU8(0);
  w.PutU16(1);  // one stream name
  w.PutU16(0);  // no payload extension system
  w.PutU16(0);  // its language
  w.PutU16(2);  // its length
  w.PutU8('a');
  w.PutU8('b');
  PutStreamProperties(w, kVideoMedia, 3);
  // Stream number 0x85: only 7 bits count.
  PutStreamProperties(w, kAudioMedia, 0x85);
  PutStreamProperties(w, kHeaderObject, 7);  // some other media type
  PutObjectHeader(w, kStreamBitratePropertiesObject, 26 + 6);
  w.PutU16(1);
  w.PutU16(0x85);
  w.PutU32(32000);
  // No file properties: the packet size stays 0.
  AsfHeaderInfo info;
  Parse(info, w.Data().data(), static_cast<int>(w.Data().size()));
  EXPECT_EQ(info.streams[3].kind, kKindVideo);
  EXPECT_EQ(info.streams[5].kind, kKindAudio);
  EXPECT_EQ(info.streams[5].bitrate, 32000);
  EXPECT_EQ(info.streams[7].kind, kKindOther);
  EXPECT_EQ(info.streams[1].bitrate, -1);
  EXPECT_EQ(info.packetSize, 0u);
}

TEST(AsfHeaderReader, DamagedSizesNeverLoopOrOverread) {
  // Object sizes of 0, smaller than read, and far beyond the buffer.
  for (uint64_t size : {uint64_t{0}, uint64_t{10}, uint64_t{1} << 40, ~uint64_t{0}}) {
    ByteWriter w;
    PutObjectHeader(w, kHeaderObject, 0);
    for (int i = 0; i < 6; ++i) w.PutU8(0);
    PutObjectHeader(w, kFilePropertiesObject, size);
    for (int i = 0; i < 40; ++i) w.PutU8(1);
    PutObjectHeader(w, kStreamBitratePropertiesObject, size);
    w.PutU16(60000);  // more records than bytes
    AsfHeaderInfo info;
    EXPECT_EQ(Parse(info, w.Data().data(), static_cast<int>(w.Data().size())), 1);
  }
  AsfHeaderInfo info;
  EXPECT_EQ(Parse(info, nullptr, 100), 1);
  Cursor c(reinterpret_cast<const uint8_t*>("\x01\x02\x03"), 3);
  EXPECT_EQ(c.U16(), 0x0201);
  EXPECT_EQ(c.U16(), 0);  // a cut field is 0 as a whole
  EXPECT_TRUE(c.AtEnd());
}
