// What a stream's first bytes say: the size of an ID3v2 tag in front of its
// audio, the first true frame of an ADTS stream asked for from inside a
// frame, and where an MP4's index before its samples ends.

#include "audio/AudioStreamFront.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An ADTS frame of length bytes: no CRC, AAC LC, the sampling frequency
// index and channel configuration given, the rest zeros.
Bytes AdtsFrame(int length, int frequencyIndex = 4, int channels = 2) {
  Bytes f(static_cast<size_t>(length), 0);
  f[0] = 0xFF;
  f[1] = 0xF1;
  f[2] = static_cast<uint8_t>(0x40 | frequencyIndex << 2 | channels >> 2);
  f[3] = static_cast<uint8_t>((channels & 3) << 6 | length >> 11);
  f[4] = static_cast<uint8_t>(length >> 3);
  f[5] = static_cast<uint8_t>((length & 7) << 5 | 0x1F);
  f[6] = 0xFC;
  return f;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Box(const char* type, uint32_t size) {
  Bytes b{static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
          static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  b.insert(b.end(), type, type + 4);
  b.resize(std::max<size_t>(8, std::min<size_t>(size, 64)), 0);
  return b;
}

}  // namespace

TEST(AudioStreamFront, Id3TagSizeCountsHeaderBodyAndFooter) {
  const struct {
    const char* what;
    Bytes bytes;
    int64_t size;
  } cases[] = {
      {"version 3", {'I', 'D', '3', 3, 0, 0, 0x00, 0x09, 0x12, 0x34}, 10 + (9 << 14 | 0x12 << 7 | 0x34)},
      {"version 4 with a footer", {'I', 'D', '3', 4, 0, 0x10, 0x01, 0, 0, 0}, 10 + (1 << 21) + 10},
      {"a size that is not syncsafe", {'I', 'D', '3', 3, 0, 0, 0, 0x80, 0, 0}, 0},
      {"a version of 255", {'I', 'D', '3', 0xFF, 0, 0, 0, 0, 1, 0}, 0},
      {"no tag", {0xFF, 0xFB, 0x90, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"cut short", {'I', 'D', '3', 3, 0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AudioStreamFront::Id3TagSize(c.bytes.data(), static_cast<int>(c.bytes.size())),
              c.size)
        << c.what;
  }
}

// A sync word inside a frame's data is no frame start: its frame length
// leads nowhere, or to headers of another stream. The first frame that two
// more of the stream follow is.
TEST(AudioStreamFront, FirstAdtsFrameIsOneThatTwoMoreFollow) {
  Bytes frames;
  for (int length : {371, 372, 368, 375}) Append(frames, AdtsFrame(length));

  const auto at = [](const Bytes& b) {
    return AudioStreamFront::FirstAdtsFrame(b.data(), static_cast<int>(b.size()));
  };
  EXPECT_EQ(at(frames), 0);

  // The rest of a frame, with a false header in it whose length points
  // into the true frames' data.
  Bytes cut(150, 0x5A);
  const Bytes fake = AdtsFrame(200);
  std::copy(fake.begin(), fake.begin() + 7, cut.begin() + 40);
  Bytes stream = cut;
  Append(stream, frames);
  EXPECT_EQ(at(stream), 150);

  // A false header of another stream (mono, 22,050 Hz) whose length leads
  // exactly to the true frames.
  Bytes other = AdtsFrame(110, 7, 1);
  Bytes mixed(30, 0x11);
  Append(mixed, other);
  Append(mixed, frames);
  EXPECT_EQ(at(mixed), 30 + 110);

  // Two frames are not enough to believe; nothing at all neither.
  Bytes two = AdtsFrame(300);
  Append(two, AdtsFrame(300));
  EXPECT_EQ(at(two), -1);
  EXPECT_EQ(at(Bytes(4000, 0xFF)), -1);
}

TEST(AudioStreamFront, Mp4IndexEndIsTheEndOfAMoovBeforeTheSamples) {
  const auto end = [](const Bytes& b) {
    return AudioStreamFront::Mp4IndexEnd(b.data(), static_cast<int>(b.size()));
  };
  Bytes first = Box("ftyp", 28);
  Append(first, Box("moov", 2500000));
  EXPECT_EQ(end(first), 28 + 2500000);

  Bytes padded = Box("ftyp", 28);
  Append(padded, Box("free", 8));
  Append(padded, Box("moov", 6000));
  EXPECT_EQ(end(padded), 28 + 8 + 6000);

  // A 64-bit size.
  Bytes large = Box("ftyp", 28);
  Append(large, {0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0x10, 0, 0});
  EXPECT_EQ(end(large), 28 + 0x100000);

  Bytes last = Box("ftyp", 28);
  Append(last, Box("free", 8));
  Append(last, Box("mdat", 480000));
  EXPECT_EQ(end(last), 0);  // the index comes after the samples

  Bytes broken = Box("ftyp", 28);
  Append(broken, Box("moov", 4));  // smaller than its own header
  EXPECT_EQ(end(broken), 0);
  EXPECT_EQ(end(Box("ftyp", 28)), 0);  // the moov lies beyond what came
}

// A fragmented MP4 says so in its index: an mvex box among the moov's
// children; one elsewhere, or an index not within the bytes, says nothing.
TEST(AudioStreamFront, AnMp4IsFragmentedWhenItsIndexHoldsAnMvex) {
  const auto moov = [](const char* child) {
    Bytes b{0, 0, 0, 40, 'm', 'o', 'o', 'v'};
    Append(b, Box("mvhd", 16));
    Append(b, Box(child, 16));
    return b;
  };
  // An ftyp, then the moov with the child given, then the box that follows.
  const auto file = [&moov](const char* child, Bytes after) {
    Bytes b = Box("ftyp", 28);
    Append(b, moov(child));
    Append(b, after);
    return b;
  };
  Bytes cut = file("mvex", {});
  cut.resize(28 + 30);  // the mvex lies beyond what came
  const struct {
    const char* name;
    Bytes file;
    bool fragmented;
  } cases[] = {
      {"fragmented", file("mvex", Box("moof", 300)), true},
      {"plain", file("trak", Box("mdat", 480000)), false},
      {"mvex outside the moov", file("trak", Box("mvex", 16)), false},
      {"cut", cut, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AudioStreamFront::Mp4Fragmented(c.file.data(), static_cast<int>(c.file.size())), c.fragmented)
        << c.name;
}
