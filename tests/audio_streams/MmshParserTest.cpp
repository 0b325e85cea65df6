#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioMmshParser.h"

namespace {

using Parser = TBrisvalAudioMmshParser;

struct Chunk {
  uint16_t type;
  std::string body;
  size_t padding;
  bool operator==(const Chunk& o) const {
    return type == o.type && body == o.body && padding == o.padding;
  }
};

struct Collected {
  std::vector<Chunk> chunks;
  bool ended = false;
  size_t bytesAfterEnd = 0;
};

void Put16(std::string& s, size_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

// A "$H" or "$D" chunk: '$', letter, length of the rest, 8 more header
// bytes ending with the length again, then the body.
std::string Framed(char letter, const std::string& body) {
  std::string s = "$";
  s += letter;
  Put16(s, body.size() + 8);
  s += std::string(4, '\x11');  // sequence number
  s += std::string(2, '\0');
  Put16(s, body.size() + 8);
  return s + body;
}

// A "$C" or "$E" chunk: the length is the rest after the 4 bytes.
std::string Short(char letter, const std::string& rest) {
  std::string s = "$";
  s += letter;
  Put16(s, rest.size());
  return s + rest;
}

void Feed(Parser& parser, const std::string& input, Collected& out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(input.data());
  size_t left = input.size();
  while (left > 0) {
    const Parser::Result r = parser.Parse(p, left);
    ASSERT_LE(r.consumed, left);
    ASSERT_TRUE(r.consumed > 0 || r.event != Parser::Event::None);
    if (out.ended) {
      out.bytesAfterEnd += r.consumed;
    }
    if (r.event == Parser::Event::Chunk) {
      out.chunks.push_back(
          {parser.ChunkType(),
           std::string(reinterpret_cast<const char*>(parser.Body()), parser.BodyLength()),
           parser.Padding()});
      if (parser.ChunkType() == Parser::kTypeHeader) {
        parser.SetPacketSize(10);
      }
    } else if (r.event == Parser::Event::End) {
      out.ended = true;
    }
    p += r.consumed;
    left -= r.consumed;
  }
}

std::string SampleStream() {
  return Framed('H', "ASFHEADER") + Framed('D', "0123456789") + Framed('D', "short") +
         Short('C', "") + Framed('X', "other") + Framed('D', "abc") + Short('E', "") +
         "trailing junk";
}

std::vector<Chunk> ExpectedChunks() {
  return {{Parser::kTypeHeader, "ASFHEADER", 0},
          {Parser::kTypeData, "0123456789", 0},
          {Parser::kTypeData, "short", 5},
          {Parser::kTypeChange, "", 0},
          {0x5824, "other", 0},
          {Parser::kTypeData, "abc", 7}};
}

TEST(MmshParser, ChunksWithPaddingChangeAndEnd) {
  Parser parser;
  Collected got;
  Feed(parser, SampleStream(), got);
  EXPECT_EQ(got.chunks, ExpectedChunks());
  EXPECT_TRUE(got.ended);
  EXPECT_EQ(got.bytesAfterEnd, std::string("trailing junk").size());
}

TEST(MmshParser, SplitIntoTwoReadsAtEveryOffsetAndByteByByte) {
  const std::string stream = SampleStream();
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Parser parser;
    Collected got;
    Feed(parser, stream.substr(0, cut), got);
    Feed(parser, stream.substr(cut), got);
    EXPECT_EQ(got.chunks, ExpectedChunks()) << "cut at " << cut;
    EXPECT_TRUE(got.ended);
  }
  Parser parser;
  Collected got;
  for (char c : stream) {
    Feed(parser, std::string(1, c), got);
  }
  EXPECT_EQ(got.chunks, ExpectedChunks());
}

TEST(MmshParser, LongestChunkFitsAndIsReadWhole) {
  // The length field's largest value: 65,535 bytes after the first four.
  const std::string body(Parser::kMaxBody, 'q');
  const std::string chunk = Framed('D', body);
  ASSERT_EQ(chunk.size(), Parser::kMaxChunk);
  Parser parser;
  Collected got;
  Feed(parser, chunk + Framed('D', "next"), got);
  ASSERT_EQ(got.chunks.size(), 2u);
  EXPECT_EQ(got.chunks[0].body, body);
  EXPECT_EQ(got.chunks[1].body, "next");
}

TEST(MmshParser, PacketSizeNoChunkCanCarryIsIgnored) {
  Parser parser;
  parser.SetPacketSize(1u << 20);
  EXPECT_EQ(parser.PacketSize(), 0u);
  parser.SetPacketSize(Parser::kMaxBody);
  EXPECT_EQ(parser.PacketSize(), Parser::kMaxBody);
  Collected got;
  Feed(parser, Framed('D', "x"), got);
  ASSERT_EQ(got.chunks.size(), 1u);
  EXPECT_EQ(got.chunks[0].padding, Parser::kMaxBody - 1);
}

TEST(MmshParser, TooShortLengthGivesHeaderBytesBack) {
  // An ordinary type reads its length at bytes 10-11, so 12 header bytes
  // are read; when that length says the chunk has 6 bytes, the 6 bytes
  // read beyond it are given back and begin the next chunk. Here bytes
  // 10-11 are the rest of the "$C" chunk that follows, which reads 2.
  std::string stream = "$Z";
  Put16(stream, 2);
  stream += "\x01\x02";
  stream += Short('C', std::string("\x02\x00", 2)) + Framed('D', "data");
  const std::vector<Chunk> expected = {{0x5A24, "", 0},
                                       {Parser::kTypeChange, std::string("\x02\x00", 2), 0},
                                       {Parser::kTypeData, "data", 0}};
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Parser parser;
    Collected got;
    Feed(parser, stream.substr(0, cut), got);
    Feed(parser, stream.substr(cut), got);
    EXPECT_EQ(got.chunks, expected) << "cut at " << cut;
  }
}

}  // namespace
