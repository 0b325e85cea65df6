/*
 * Tests the RealMedia path from SDP text to a binary header. Read feeds an SDP to
 * TBrisvalAudioSdpReader, which fills a TBrisvalAudioRealDescription.
 * TBrisvalAudioRmffHeader::Build then turns that description and a rule into header bytes, picking
 * codec data with SelectCodecData. The static pieces are also checked alone: DecodeBase64,
 * ReadLine, rmff_fix_header and rmff_print_header. Each Build and SelectCodecData call takes the
 * rule by reference, so the tests check the rule they end with as well as the bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioRealDescription.h"
#include "audio/streams/TBrisvalAudioRmffHeader.h"
#include "audio/streams/TBrisvalAudioSdpReader.h"

namespace {

// Every reader and ReadLine call in these tests gets this bandwidth; the rule-book expectations
// below (selectedRule 1 for kSdp) hold for it.
constexpr int kBandwidth = 10485800;

// A RealMedia SDP as such servers write it; the rule book chooses rule 1,
// which the MLTI block maps to the second codec ("wxyz").
const char kSdp[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=Radio\r\n"
    "a=StreamCount:integer;2\r\n"
    "a=Title:buffer;\"UmFkaW8gT25l\"\r\n"
    "a=Author:buffer;\"TWU=\"\r\n"
    "a=Copyright:buffer;\"KGMp\"\r\n"
    "a=Flags:integer;2\r\n"
    "a=length:npt=60.5\r\n"
    "m=audio 0 RTP/AVP 101\r\n"
    "a=control:streamid=0\r\n"
    "a=MaxBitRate:integer;64000\r\n"
    "a=MaxPacketSize:integer;640\r\n"
    "a=StartTime:integer;0\r\n"
    "a=Preroll:integer;1000\r\n"
    "a=StreamName:string;\"Audio Stream\"\r\n"
    "a=mimetype:string;\"audio/x-pn-realaudio\"\r\n"
    "a=OpaqueData:buffer;\"TUxUSQACAAAAAQACAAAAA2FiYwAAAAR3eHl6\"\r\n"
    "a=ASMRuleBook:string;\"#$Bandwidth < 100,Priority=5;#$Bandwidth >= 100,Priority=5;\"\r\n";

// The header of kSdp, written field by field from the format's tables.
const char kGoldenHex[] =
    "2e524d46000000120000000000000000000550524f500000003200000000fa000000fa000000028000000280000002"
    "ee0000ea600000"
    "000000000000000000b600010002434f4e540000002000000009526164696f204f6e6500024d65000328632900004d"
    "44505200000052"
    "000000000000fa000000fa00000002800000028000000000000003e80000ea600c417564696f2053747265616d1461"
    "7564696f2f782d"
    "706e2d7265616c617564696f000000047778797a44415441000753000000000002ee00000000";

// Reads two hex digits per byte; a trailing odd digit is dropped because the loop needs i + 1
// inside the string, and std::stoi throws on a non-hex pair.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// With piece 0 the whole text goes in one Feed. Otherwise it goes in chunks of piece bytes, the
// last one shorter, so lines and values are split across calls. Finish comes only after the last
// chunk.
TBrisvalAudioRealDescription Read(const std::string& sdp, size_t piece = 0) {
  TBrisvalAudioRealDescription d;
  TBrisvalAudioSdpReader reader(d, kBandwidth);
  if (piece == 0) {
    reader.Feed(sdp.data(), sdp.size());
  } else {
    for (size_t i = 0; i < sdp.size(); i += piece) {
      reader.Feed(sdp.data() + i, std::min(piece, sdp.size() - i));
    }
  }
  reader.Finish();
  return d;
}

TEST(TBrisvalAudioSdpReaderTest, Base64Vectors) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"QQ==", true, "A"}, {"QUI=", true, "AB"},       {"QUJD", true, "ABC"},
      {"", true, ""},      {"QUJDQQ==", true, "ABCA"}, {"QUJ", false, ""},
      {"QU*D", false, ""}, {"QUJD!", false, ""},       {"AAAA", true, std::string(3, '\0')},
  };
  // out starts as "junk", so each case also proves that success overwrites it and failure leaves
  // it empty.
  for (const Case& c : cases) {
    std::string out = "junk";
    EXPECT_EQ(TBrisvalAudioSdpReader::DecodeBase64(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
  // A value may decode to at most 1,024 bytes.
  std::string out;
  // 1368 characters make 342 groups: 341 full groups of 3 bytes plus one padded group of 1 byte,
  // which is exactly 1,024 bytes.
  EXPECT_TRUE(TBrisvalAudioSdpReader::DecodeBase64(std::string(1364, 'Q') + "QQ==", out));
  EXPECT_EQ(out.size(), 1024u);
  // 342 unpadded groups would give 1,026 bytes, over the limit, so the call is refused and out is
  // emptied.
  EXPECT_FALSE(TBrisvalAudioSdpReader::DecodeBase64(std::string(1368, 'Q'), out));
  EXPECT_TRUE(out.empty());
}

TEST(TBrisvalAudioSdpReaderTest, ReadsTheDescriptionInAnyPieces) {
  // Pieces of 1 byte feed the reader one character at a time; sizeof kSdp / 3 gives three large
  // chunks with cuts inside lines.
  for (size_t piece : {size_t{0}, size_t{1}, sizeof kSdp / 3}) {
    const TBrisvalAudioRealDescription d = Read(kSdp, piece);
    EXPECT_EQ(d.streamCount, 2);
    EXPECT_EQ(d.streamId, 0);
    EXPECT_EQ(d.title, "Radio One");
    EXPECT_EQ(d.author, "Me");
    EXPECT_EQ(d.rightsNotice, "(c)");
    // 60.5 seconds keeps only its whole seconds, 60, times 1,000.
    EXPECT_EQ(d.duration, 60000u);  // whole seconds of npt=60.5
    EXPECT_EQ(d.maxBitRate, 64000u);
    // The SDP gives only MaxBitRate and MaxPacketSize, and the average fields are expected to
    // equal them.
    EXPECT_EQ(d.avgBitRate, 64000u);
    EXPECT_EQ(d.avgPacketSize, 640u);
    EXPECT_EQ(d.preroll, 1000u);
    EXPECT_EQ(d.streamName, "Audio Stream");
    EXPECT_EQ(d.mimeType, "audio/x-pn-realaudio");
    // The OpaqueData value is 36 base64 characters with no padding: 9 groups of 3 bytes.
    EXPECT_EQ(d.opaqueData.size(), 27u);
    EXPECT_EQ(d.selectedRule, 1);
    // Only the matched rule 1 of stream 0 is listed.
    EXPECT_EQ(d.subscribeList, "stream=0;rule=1");
  }
}

TEST(TBrisvalAudioSdpReaderTest, LineRules) {
  TBrisvalAudioRealDescription d;
  // Only quotes are removed: a value without a closing quote keeps its end.
  TBrisvalAudioSdpReader::ReadLine(d, "a=StreamName:string;\"abc", kBandwidth);
  EXPECT_EQ(d.streamName, "abc");
  // Prefix, key and type match in any case, and an unquoted value is taken as it stands.
  TBrisvalAudioSdpReader::ReadLine(d, "A=MIMETYPE:STRING;audio/x", kBandwidth);
  EXPECT_EQ(d.mimeType, "audio/x");
  TBrisvalAudioSdpReader::ReadLine(d, "a=length:npt=243.5", kBandwidth);
  EXPECT_EQ(d.duration, 243000u);
  // The seconds overflow 32 bits once times 1,000, so the duration saturates at the maximum.
  TBrisvalAudioSdpReader::ReadLine(d, "a=length:npt=99999999999", kBandwidth);
  EXPECT_EQ(d.duration, 0xFFFFFFFFu);
  // A buffer value that fails to decode leaves the field empty.
  TBrisvalAudioSdpReader::ReadLine(d, "a=Title:buffer;\"not base64!\"", kBandwidth);
  EXPECT_EQ(d.title, "");
  TBrisvalAudioSdpReader::ReadLine(d, "a=control:streamid=70000", kBandwidth);
  // Only the low 16 bits are kept: 70000 becomes 4464.
  EXPECT_EQ(d.streamId, 70000 & 0xFFFF);
  // Each rule book appends its matches for the current stream.
  TBrisvalAudioSdpReader::ReadLine(d, "a=control:streamid=1", kBandwidth);
  // The conditions at indices 2 and 5 are the only ones that are 1. Both go into the list, joined
  // by a comma, and the first match becomes selectedRule.
  TBrisvalAudioSdpReader::ReadLine(d, "a=ASMRuleBook:string;\"#0;#0;#1;#0;#0;#1;\"", kBandwidth);
  EXPECT_EQ(d.subscribeList, "stream=1;rule=2,stream=1;rule=5");
  EXPECT_EQ(d.selectedRule, 2);
}

TEST(TBrisvalAudioSdpReaderTest, HeaderGoldenBytes) {
  TBrisvalAudioRealDescription d = Read(kSdp);
  uint16_t rule = d.selectedRule;
  std::vector<uint8_t> header;
  // Build may change rule through SelectCodecData, so a copy is passed.
  ASSERT_TRUE(TBrisvalAudioRmffHeader::Build(d, rule, header));
  EXPECT_EQ(header, FromHex(kGoldenHex));
  // The data offset is where the DATA chunk starts.
  const uint32_t offset = (header[60] << 24) | (header[61] << 16) | (header[62] << 8) | header[63];
  // The DATA chunk header is the last 18 bytes, and nothing follows it.
  EXPECT_EQ(offset, header.size() - 18);
  EXPECT_EQ(std::string(header.begin() + offset, header.begin() + offset + 4), "DATA");
}

TEST(TBrisvalAudioSdpReaderTest, CodecDataSelection) {
  const std::string mlti(
      "MLTI\x00\x04\x00\x00\x00\x00\x00\x00\x00\x01\x00\x02\x00\x00\x00\x01x\x00\x00\x00\x01y", 26);
  struct Case {
    const char* name;
    std::string opaque;
    uint16_t rule;
    bool ok;
    uint16_t ruleAfter;
    std::string data;
  } cases[] = {
      {"no opaque data", "", 3, true, 3, ""},
      {"plain codec data", "\x01\x02", 0, true, 0, "\x01\x02"},
      {"rule 6 of 4 uses rule 3", mlti, 6, true, 3, "y"},
      {"rule 0", mlti, 0, true, 0, "x"},
      {"no rules", std::string("MLTI\x00\x00\x00\x01\x00\x00\x00\x01x", 13), 0, false, 0, ""},
      {"no codecs", std::string("MLTI\x00\x01\x00\x00\x00\x00", 10), 0, false, 0, ""},
      {"cut codec block", mlti.substr(0, 24), 3, false, 3, ""},
      {"rule table cut", std::string("MLTI\x00\x09\x00", 7), 0, false, 0, ""},
      {"codec index beyond the codecs",
       std::string("MLTI\x00\x01\x00\x07\x00\x01\x00\x00\x00\x01z", 15), 0, true, 0, "z"},
  };
  // A refused case leaves rule unchanged (ruleAfter equals rule in each of them); data is compared
  // only on success.
  for (const Case& c : cases) {
    uint16_t rule = c.rule;
    std::string data = "junk";
    EXPECT_EQ(TBrisvalAudioRmffHeader::SelectCodecData(c.opaque, rule, data), c.ok) << c.name;
    EXPECT_EQ(rule, c.ruleAfter) << c.name;
    if (c.ok) {
      EXPECT_EQ(data, c.data) << c.name;
    }
  }
}

TEST(TBrisvalAudioSdpReaderTest, HeaderRefusals) {
  const TBrisvalAudioRealDescription base = Read(kSdp);
  struct Case {
    const char* name;
    void (*change)(TBrisvalAudioRealDescription&);
  } cases[] = {
      {"average packet size 0", [](TBrisvalAudioRealDescription& d) { d.avgPacketSize = 0; }},
      {"stream name of 256",
       [](TBrisvalAudioRealDescription& d) { d.streamName.assign(256, 'n'); }},
      {"MIME type of 256", [](TBrisvalAudioRealDescription& d) { d.mimeType.assign(256, 'm'); }},
      {"header above 1,024 bytes",
       [](TBrisvalAudioRealDescription& d) { d.abstract.assign(1000, 'a'); }},
      {"MLTI without codecs",
       [](TBrisvalAudioRealDescription& d) { d.opaqueData.assign("MLTI\0\1\0\0\0\0", 10); }},
  };
  // Each case starts from a copy of the good description and breaks one field. A refused Build
  // must also empty a header that already held bytes.
  for (const Case& c : cases) {
    TBrisvalAudioRealDescription d = base;
    c.change(d);
    uint16_t rule = d.selectedRule;
    std::vector<uint8_t> header{1, 2, 3};
    EXPECT_FALSE(TBrisvalAudioRmffHeader::Build(d, rule, header)) << c.name;
    EXPECT_TRUE(header.empty()) << c.name;
  }
  // 255 is still a valid one-byte length.
  TBrisvalAudioRealDescription d = base;
  // A length of 256 is refused, but 255 still fits one byte and builds.
  d.streamName.assign(255, 'n');
  uint16_t rule = d.selectedRule;
  std::vector<uint8_t> header;
  EXPECT_TRUE(TBrisvalAudioRmffHeader::Build(d, rule, header));
}

TEST(TBrisvalAudioSdpReaderTest, FixUpEstimatesAndCorrects) {
  TBrisvalAudioRmffHeader::Header h;
  h.prop.avgBitRate = 64000;
  h.prop.avgPacketSize = 640;
  h.prop.duration = 60000;
  h.prop.numStreams = 2;
  h.file.numHeaders = 6;
  h.streams.resize(1);
  // 64,000 bits/s for 60,000 ms is 480,000 bytes, and at 640 bytes per packet that is 750 packets.
  // numStreams drops from 2 to the one Mdpr in streams, and numHeaders follows from 6 to 5.
  TBrisvalAudioRmffHeader::rmff_fix_header(h);
  EXPECT_EQ(h.prop.numPackets, 750u);
  EXPECT_EQ(h.data.numPackets, 750u);
  EXPECT_EQ(h.data.size, 480000u);
  EXPECT_EQ(h.prop.numStreams, 1);
  EXPECT_EQ(h.file.numHeaders, 5u);
  // Values whose product leaves 32 bits saturate instead of wrapping.
  h.prop.numPackets = 0;
  h.data.numPackets = 0;
  h.prop.avgBitRate = 0xFFFFFFFF;
  h.prop.duration = 0xFFFFFFFF;
  h.prop.avgPacketSize = 1;
  TBrisvalAudioRmffHeader::rmff_fix_header(h);
  // 0xFFFFFFFF times 0xFFFFFFFF far exceeds 32 bits, so both results stay at 0xFFFFFFFF.
  EXPECT_EQ(h.prop.numPackets, 0xFFFFFFFFu);
  EXPECT_EQ(h.data.size, 0xFFFFFFFFu);
}

// The header's texts are the server's: the log shows them through the door
// for outside texts, with no byte a terminal acts on.
TEST(RmffHeader, PrintedHeaderHoldsNoControlByte) {
  TBrisvalAudioRmffHeader::Header h;
  // The string mixes ESC, a C1 byte, a UTF-8 e-acute, DEL and BEL with printable text.
  const std::string hostile = "Zq\x1B[2J\x85 caf\xC3\xA9 \x7F\x07";
  h.cont.title = h.cont.author = h.cont.copyright = h.cont.comment = hostile;
  TBrisvalAudioRmffHeader::Mdpr m;
  m.streamName = m.mimeType = hostile;
  m.typeSpecific = hostile;
  h.streams.push_back(m);
  testing::internal::CaptureStdout();
  TBrisvalAudioRmffHeader::rmff_print_header(h);
  const std::string log = testing::internal::GetCapturedStdout();
  // ESC and the following C1 byte each come out as '?', while the printable "[2J" between them is
  // kept.
  EXPECT_NE(log.find("Zq?[2J?"), std::string::npos) << log;
  // Only newline, printable ASCII and bytes from 0xA0 up may appear, so C0 controls, DEL and 0x80
  // to 0x9F are all barred. The UTF-8 bytes of the e-acute lie in the allowed range.
  for (const unsigned char c : log)
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0))) << int(c);
}

}  // namespace
