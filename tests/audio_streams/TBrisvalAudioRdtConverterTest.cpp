#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioRdtConverter.h"
#include "audio/streams/TBrisvalAudioRtspMessage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An interleaved RDT packet with the short header (flags 0x40 or 0x42).
Bytes Rdt(uint8_t flags, uint32_t stamp, const Bytes& payload, uint8_t marker = 0) {
  const size_t d = payload.size() + 10;
  Bytes p = {'$',
             static_cast<uint8_t>(d >> 16),
             static_cast<uint8_t>(d >> 8),
             static_cast<uint8_t>(d),
             flags,
             0,
             1,
             marker,
             static_cast<uint8_t>(stamp >> 24),
             static_cast<uint8_t>(stamp >> 16),
             static_cast<uint8_t>(stamp >> 8),
             static_cast<uint8_t>(stamp),
             0,
             0};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// The long form: 9 more header bytes, the real flags at byte 13.
Bytes RdtLong(uint8_t flags, uint32_t stamp, const Bytes& payload) {
  const size_t d = payload.size() + 19;
  Bytes p = {'$',
             static_cast<uint8_t>(d >> 16),
             static_cast<uint8_t>(d >> 8),
             static_cast<uint8_t>(d),
             0x00,
             0,
             0};
  p.resize(23, 0);
  p[13] = flags;
  p[17] = static_cast<uint8_t>(stamp >> 24);
  p[18] = static_cast<uint8_t>(stamp >> 16);
  p[19] = static_cast<uint8_t>(stamp >> 8);
  p[20] = static_cast<uint8_t>(stamp);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

Bytes Rm(uint16_t stream, uint32_t stamp, uint8_t key, const Bytes& payload) {
  const size_t n = payload.size() + 12;
  Bytes p = {0,
             0,
             static_cast<uint8_t>(n >> 8),
             static_cast<uint8_t>(n),
             0,
             static_cast<uint8_t>(stream),
             static_cast<uint8_t>(stamp >> 24),
             static_cast<uint8_t>(stamp >> 16),
             static_cast<uint8_t>(stamp >> 8),
             static_cast<uint8_t>(stamp),
             0,
             key};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Output {
  Bytes packets;
  std::vector<std::string> requests;
};

Output Convert(const Bytes& stream, size_t piece) {
  TBrisvalAudioRdtConverter converter;
  Output out;
  for (size_t at = 0; at < stream.size(); at += piece) {
    converter.Feed(stream.data() + at, std::min(piece, stream.size() - at), out.packets,
                   out.requests);
  }
  return out;
}

TEST(TBrisvalAudioRdtConverterTest, PacketsRequestsAndKeyFrames) {
  const std::string options = "OPTIONS * RTSP/1.0\r\nCSeq: 7\r\nSession: s\r\n\r\n";
  const std::string setParameter =
      "SET_PARAMETER * RTSP/1.0\r\nCSeq: 8\r\nContent-length: 4\r\n\r\nping";
  const Bytes stream = Join({Rdt(0x40, 1000, {1, 2, 3}), Rdt(0x40, 1000, {4}), Rdt(0x42, 1000, {5}),
                             Text(options), Rdt(0x40, 1100, {6}, 1), RdtLong(0x42, 1200, {7, 8}),
                             Text(setParameter), Rdt(0x40, 1300, Bytes(600, 9))});
  const Bytes expected =
      Join({Rm(0, 1000, 2, {1, 2, 3}), Rm(0, 1000, 0, {4}), Rm(1, 1000, 2, {5}),
            Rm(0, 1100, 0, {6}), Rm(1, 1200, 2, {7, 8}), Rm(0, 1300, 2, Bytes(600, 9))});
  for (size_t piece : {size_t{1}, size_t{5}, size_t{64}, stream.size()}) {
    const Output out = Convert(stream, piece);
    EXPECT_EQ(out.packets, expected) << "piece " << piece;
    EXPECT_EQ(out.requests, (std::vector<std::string>{options, setParameter})) << "piece " << piece;
  }
}

TEST(TBrisvalAudioRdtConverterTest, HostilePacketsAreSkippedWhole) {
  // Too short for its header (d = 3): skipped, the next one converts.
  Bytes tooShort = {'$', 0, 0, 3, 0x40, 0, 0};
  // Long form too short for its 19-byte header.
  Bytes longTooShort = {'$', 0, 0, 8, 0x10, 0, 0, 0, 0, 0, 0, 0};
  // Its RealMedia length would not fit 16 bits.
  Bytes tooLong = Rdt(0x40, 5, Bytes(70000, 1));
  // Larger than the input buffer: thrown away as it arrives.
  Bytes huge = Rdt(0x40, 6, Bytes(200000, 2));
  const Bytes stream = Join({tooShort, longTooShort, tooLong, huge, Rdt(0x40, 7, {3})});
  for (size_t piece : {size_t{3}, size_t{16384}}) {
    const Output out = Convert(stream, piece);
    EXPECT_EQ(out.packets, Rm(0, 7, 2, {3})) << "piece " << piece;
  }
}

TEST(TBrisvalAudioRdtConverterTest, UnplaceableBytesAreDropped) {
  // Garbage drops what is buffered; the end-of-stream packet too.
  Bytes end = {'$', 0, 0, 3, 0x00, 0, 6};
  const Output a = Convert(Join({Text("XYZW garbage"), Rdt(0x40, 1, {1})}), 100);
  EXPECT_TRUE(a.packets.empty());
  const Output b = Convert(Join({end, Rdt(0x40, 1, {1})}), 100);
  EXPECT_TRUE(b.packets.empty());
  // In separate pieces, what follows the garbage converts again.
  TBrisvalAudioRdtConverter converter;
  Output c;
  const Bytes garbage = Text("XYZWVU");
  converter.Feed(garbage.data(), garbage.size(), c.packets, c.requests);
  const Bytes good = Rdt(0x40, 1, {1});
  converter.Feed(good.data(), good.size(), c.packets, c.requests);
  EXPECT_EQ(c.packets, Rm(0, 1, 2, {1}));
  // An endless request header is dropped at its bound.
  const Output d =
      Convert(Join({Text("OPTIONS " + std::string(20000, 'x')), Rdt(0x40, 1, {1})}), 1000);
  EXPECT_TRUE(d.requests.empty());
}

TEST(TBrisvalAudioRdtConverterTest, ConnectStartsAfresh) {
  TBrisvalAudioRdtConverter converter;
  Output out;
  const Bytes first = Rdt(0x40, 9, {1});
  converter.Feed(first.data(), first.size(), out.packets, out.requests);
  converter.Reset();
  out.packets.clear();
  // The same stamp after a new connect is a key frame again.
  converter.Feed(first.data(), first.size(), out.packets, out.requests);
  EXPECT_EQ(out.packets, Rm(0, 9, 2, {1}));
}

TEST(TBrisvalAudioRdtConverterTest, ReplyCollection) {
  const std::string reply =
      "RTSP/1.0 200 OK\r\nCSeq: 2\r\ncontent-LENGTH: 10\r\nETag: abc\r\n\r\n0123456789$rest";
  for (size_t piece : {size_t{1}, size_t{20}, reply.size()}) {
    TBrisvalAudioRtspMessage message;
    size_t taken = 0;
    TBrisvalAudioRtspMessage::Progress progress = TBrisvalAudioRtspMessage::Progress::More;
    while (progress == TBrisvalAudioRtspMessage::Progress::More && taken < reply.size()) {
      size_t consumed = 0;
      progress =
          message.Append(reply.data() + taken, std::min(piece, reply.size() - taken), consumed);
      taken += consumed;
    }
    ASSERT_EQ(progress, TBrisvalAudioRtspMessage::Progress::Complete);
    EXPECT_EQ(message.Body(), "0123456789");
    EXPECT_EQ(reply.substr(taken), "$rest");
    EXPECT_EQ(message.Status(), 200);
    std::string etag;
    EXPECT_TRUE(message.Field("etag", etag));
    EXPECT_EQ(etag, "abc");
  }
  struct Case {
    const char* name;
    std::string text;
  } tooLong[] = {
      {"endless header", std::string(20000, 'h')},
      {"body above the bound", "RTSP/1.0 200 OK\r\nContent-Length: 70000\r\n\r\n"},
      {"negative length", "RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n"},
  };
  for (const Case& c : tooLong) {
    TBrisvalAudioRtspMessage message;
    size_t consumed = 0;
    EXPECT_EQ(message.Append(c.text.data(), c.text.size(), consumed),
              TBrisvalAudioRtspMessage::Progress::TooLong)
        << c.name;
  }
}

}  // namespace
