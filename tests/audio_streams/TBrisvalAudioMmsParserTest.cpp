#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioMmsCommand.h"
#include "audio/streams/TBrisvalAudioMmsParser.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Result = TBrisvalAudioMmsParser::Result;

Bytes DataPacket(uint8_t kind, const Bytes& payload, uint32_t sequence = 0) {
  const size_t total = payload.size() + 8;
  Bytes p = {static_cast<uint8_t>(sequence),  0, 0, 0, kind, 0, static_cast<uint8_t>(total),
             static_cast<uint8_t>(total >> 8)};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// A server command: the same layout as the client's, with the server's mark.
Bytes ServerCommand(uint16_t number) {
  Bytes p = TBrisvalAudioMmsCommand::Encode(0, number, 0, 0, {});
  p[38] = 0x04;  // direction: server to client
  p[39] = 0x00;
  return p;
}

struct Event {
  Result kind;
  Bytes payload;
  uint16_t command;
  bool operator==(const Event& o) const {
    return kind == o.kind && payload == o.payload && command == o.command;
  }
};

// Feeds the stream in pieces of the given size and records every packet.
std::vector<Event> Parse(TBrisvalAudioMmsParser& parser, const Bytes& stream, size_t piece) {
  std::vector<Event> events;
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min(piece, stream.size() - at);
    size_t offset = 0;
    while (offset < n) {
      size_t consumed = 0;
      const Result r = parser.Feed(stream.data() + at + offset, n - offset, consumed);
      offset += consumed;
      if (r == Result::More) break;
      Event e{r, {}, 0};
      if (r == Result::Error) {
        events.push_back(e);
        return events;
      }
      e.payload.assign(parser.Payload(), parser.Payload() + parser.PayloadLength());
      if (r == Result::Command) {
        e.command = parser.CommandNumber();
        EXPECT_TRUE(parser.Signed());
        e.payload.clear();
      }
      events.push_back(e);
    }
    at += n;
  }
  return events;
}

TEST(TBrisvalAudioMmsParserTest, PacketsInPiecesOfAnySize) {
  Bytes stream = DataPacket(2, {1, 2, 3, 0x01, 0x01});
  const Bytes ping = ServerCommand(0x1B);
  stream.insert(stream.end(), ping.begin(), ping.end());
  const Bytes media = DataPacket(4, Bytes(1000, 0x55));
  stream.insert(stream.end(), media.begin(), media.end());
  const Bytes empty = DataPacket(4, {});
  stream.insert(stream.end(), empty.begin(), empty.end());
  const Bytes end = ServerCommand(0x1E);
  stream.insert(stream.end(), end.begin(), end.end());
  const std::vector<Event> expected = {
      {Result::HeaderData, {1, 2, 3, 1, 1}, 0},
      {Result::Command, {}, 0x1B},
      {Result::Media, Bytes(1000, 0x55), 0},
      {Result::Media, {}, 0},
      {Result::Command, {}, 0x1E},
  };
  for (size_t piece : {size_t{1}, size_t{7}, size_t{1000}, stream.size()}) {
    TBrisvalAudioMmsParser parser;
    parser.SetMaxMedia(2048);
    EXPECT_EQ(Parse(parser, stream, piece), expected) << "piece " << piece;
  }
}

TEST(TBrisvalAudioMmsParserTest, HostileSizesFail) {
  Bytes shortLength = DataPacket(4, {1, 2, 3});
  shortLength[6] = 7;  // below the pre-header itself
  Bytes hugeCommand = ServerCommand(0x1B);
  hugeCommand[8] = 0xF0;
  hugeCommand[9] = 0xFF;
  hugeCommand[10] = 0xFF;
  hugeCommand[11] = 0xFF;
  Bytes tinyCommand = ServerCommand(0x1B);
  tinyCommand[8] = 4;
  tinyCommand[9] = tinyCommand[10] = tinyCommand[11] = 0;
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"length below the pre-header", shortLength},
      {"media above the packet size", DataPacket(4, Bytes(2049, 0))},
      {"command above the buffer", hugeCommand},
      {"command too short for its number", tinyCommand},
  };
  for (const Case& c : cases) {
    TBrisvalAudioMmsParser parser;
    parser.SetMaxMedia(2048);
    const std::vector<Event> events = Parse(parser, c.stream, 3);
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events.back().kind, Result::Error) << c.name;
    // Failed for good, until a reset.
    size_t consumed = 0;
    const uint8_t more[8] = {};
    EXPECT_EQ(parser.Feed(more, sizeof more, consumed), Result::Error) << c.name;
    parser.Reset();
    EXPECT_EQ(parser.Feed(more, 4, consumed), Result::More) << c.name;
  }
}

TEST(TBrisvalAudioMmsParserTest, CommandBytes) {
  // A ping answer: header only, lengths for an empty payload.
  const Bytes ping = TBrisvalAudioMmsCommand::Encode(5, 0x1B, 0, 0, {});
  const Bytes expected = {1, 0, 0, 0, 0xCE, 0xFA, 0x0B, 0xB0, 32, 0, 0, 0, 'M', 'M', 'S', ' ',
                          4, 0, 0, 0, 5,    0,    0,    0,    0,  0, 0, 0, 0,   0,   0,   0,
                          2, 0, 0, 0, 0x1B, 0,    3,    0,    0,  0, 0, 0, 0,   0,   0,   0};
  EXPECT_EQ(ping, expected);
  // Payloads are padded to 8 bytes.
  const Bytes five = TBrisvalAudioMmsCommand::Encode(0, 0x33, 2, 0x0001FFFF, {1, 2, 3, 4, 5});
  ASSERT_EQ(five.size(), 56u);
  EXPECT_EQ(five[8], 40);
  EXPECT_EQ(five[16], 5);
  EXPECT_EQ(five[32], 3);
  // Stream selection of audio 1 and video 2.
  const int streams[] = {1, 2};
  EXPECT_EQ(TBrisvalAudioMmsCommand::StreamSelectionPayload(streams, 2),
            (Bytes{0, 0, 0xFF, 0xFF, 2, 0, 0, 0}));
  // The file name loses one leading '/'.
  Bytes open;
  ASSERT_TRUE(TBrisvalAudioMmsCommand::OpenFilePayload("/live", open));
  EXPECT_EQ(open, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 'l', 0, 'i', 0, 'v', 0, 'e', 0, 0, 0, 0, 0}));
  EXPECT_FALSE(TBrisvalAudioMmsCommand::OpenFilePayload("/" + std::string(500, 'x'), open));
  EXPECT_EQ(TBrisvalAudioMmsCommand::TransportPayload().size(), 64u);
  const Bytes start = TBrisvalAudioMmsCommand::StartPlayingPayload(1.0);
  EXPECT_EQ(start, (Bytes{0,    0,    0,    0,    0, 0, 0xF0, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,    0,    4,    0,    0,    0}));
  // The hello text is bounded to 499 characters and its zero.
  EXPECT_EQ(TBrisvalAudioMmsCommand::HelloPayload("G", std::string(2000, 'h')).size(),
            2u * 499 + 2);
}

}  // namespace
