/*
 * Checks TBrisvalAudioIcyParser, which splits a stream into audio and ICY metadata blocks that
 * come after every metaInt audio bytes. Each test calls Start with the interval. FeedAll then
 * hands the bytes to Parse until they are used up. Each Result says how many bytes were taken and
 * whether they were audio, copied from the input, or a finished title, read from Title and
 * TitleLength. Streams are built from Audio runs and Block metadata, and the same output is
 * expected however the input is split across Parse calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioIcyParser.h"

namespace {

// What a player does with the parser's output: audio in order, and each
// title with the number of audio bytes written before it.
struct Collected {
  std::string audio;
  std::vector<std::pair<size_t, std::string>> titles;
  // Used by EXPECT_EQ, so both the audio and each title's audio position must match.
  bool operator==(const Collected& o) const { return audio == o.audio && titles == o.titles; }
};

// Keeps calling Parse on what is left of the input. The parser holds its place between calls, so a
// block cut across two FeedAll calls still completes. A failing ASSERT returns from FeedAll only,
// which ends the loop instead of spinning on a Parse that takes nothing.
void FeedAll(TBrisvalAudioIcyParser& parser, const std::string& input, Collected& out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(input.data());
  size_t left = input.size();
  while (left > 0) {
    const TBrisvalAudioIcyParser::Result r = parser.Parse(p, left);
    ASSERT_GT(r.consumed, 0u);
    ASSERT_LE(r.consumed, left);
    if (r.event == TBrisvalAudioIcyParser::Event::Audio) {
      // For an audio event the consumed bytes are the audio themselves; bytes consumed under any
      // other event are not kept.
      out.audio.append(reinterpret_cast<const char*>(p), r.consumed);
    } else if (r.event == TBrisvalAudioIcyParser::Event::Title) {
      // The title text comes from the parser, not from the consumed bytes, and its position is the
      // audio collected so far.
      out.titles.emplace_back(out.audio.size(), std::string(parser.Title(), parser.TitleLength()));
    }
    p += r.consumed;
    left -= r.consumed;
  }
}

// Builds one metadata block: a length byte counting 16-byte units, rounded up, then the text
// padded with NULs. A 38-character text gives (38 + 15) / 16 = 3 units, so 1 + 48 bytes with 10
// NULs; empty text gives the single byte 0. The length fits one byte only for text up to 255 x 16
// bytes.
std::string Block(const std::string& text) {
  const size_t units = (text.size() + 15) / 16;
  std::string block(1, static_cast<char>(units));
  block += text;
  block.append(units * 16 - text.size(), '\0');
  return block;
}

std::string Audio(char c, size_t n) { return std::string(n, c); }

// metaInt 16: audio, a title block, audio, an empty block, audio, a block
// without a title, audio, a second title, a little audio.
std::string SampleStream() {
  std::string s;
  s += Audio('a', 16) + Block("StreamTitle='First song';StreamUrl='';");
  // A zero length byte is an empty block and yields no title.
  s += Audio('b', 16) + std::string(1, '\0');
  // A block with no StreamTitle yields no title event.
  s += Audio('c', 16) + Block("StreamUrl='http://x/';");
  // The expected title keeps the doubled quotes, so a quote followed by another quote does not end
  // it.
  s += Audio('d', 16) + Block("StreamTitle='Rock ''n'' Roll';");
  // Five bytes, fewer than the interval, so the stream ends inside an audio run.
  s += Audio('e', 5);
  return s;
}

Collected Expected() {
  Collected c;
  c.audio = Audio('a', 16) + Audio('b', 16) + Audio('c', 16) + Audio('d', 16) + Audio('e', 5);
  // 16 is after the 'a' run; 64 is after the four 16-byte runs a to d, since the second title
  // follows 'd'.
  c.titles = {{16, "First song"}, {64, "Rock ''n'' Roll"}};
  return c;
}

TEST(IcyParser, WholeStreamGivesAudioAndTitlesAtTheirPlace) {
  TBrisvalAudioIcyParser parser;
  parser.Start(16);
  Collected got;
  FeedAll(parser, SampleStream(), got);
  EXPECT_EQ(got, Expected());
}

TEST(IcyParser, SplitIntoTwoReadsAtEveryOffset) {
  const std::string stream = SampleStream();
  // cut runs from 0 to the full size, so an empty first or second part is tried, and every byte of
  // each block is a split point.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    TBrisvalAudioIcyParser parser;
    parser.Start(16);
    Collected got;
    FeedAll(parser, stream.substr(0, cut), got);
    FeedAll(parser, stream.substr(cut), got);
    EXPECT_EQ(got, Expected()) << "cut at " << cut;
  }
}

TEST(IcyParser, ByteByByte) {
  const std::string stream = SampleStream();
  TBrisvalAudioIcyParser parser;
  parser.Start(16);
  Collected got;
  for (char c : stream) {
    // Each FeedAll gets one byte, so the parser must carry all of its state between Parse calls.
    FeedAll(parser, std::string(1, c), got);
  }
  EXPECT_EQ(got, Expected());
}

TEST(IcyParser, NoIntervalMeansEverythingIsAudio) {
  // With 0 or a negative interval no block is looked for, so length bytes and block text come out
  // as audio, unchanged.
  for (int metaInt : {0, -1}) {
    TBrisvalAudioIcyParser parser;
    parser.Start(metaInt);
    Collected got;
    const std::string stream = SampleStream();
    FeedAll(parser, stream, got);
    EXPECT_EQ(got.audio, stream);
    EXPECT_TRUE(got.titles.empty());
  }
}

TEST(IcyParser, LongestBlockAndLongTitleAreBounded) {
  // A block of 255 x 16 bytes whose title is longer than a title may be.
  std::string text = "StreamTitle='" + std::string(3000, 'x') + "';";
  // Padding with spaces to 4080 bytes fills exactly the 255 units that the length byte below
  // announces.
  text.resize(255 * 16, ' ');
  std::string stream = Audio('a', 8);
  stream += static_cast<char>(255);
  stream += text;
  stream += Audio('b', 8);
  TBrisvalAudioIcyParser parser;
  parser.Start(8);
  Collected got;
  FeedAll(parser, stream, got);
  // Only the two 8-byte runs come out as audio, so the whole 4080-byte block was skipped, while
  // the title inside it was cut to kMaxTitle.
  EXPECT_EQ(got.audio, Audio('a', 8) + Audio('b', 8));
  ASSERT_EQ(got.titles.size(), 1u);
  EXPECT_EQ(got.titles[0].second, std::string(TBrisvalAudioIcyParser::kMaxTitle, 'x'));
}

TEST(IcyParser, UnterminatedTitleAndNulInsideBlockGiveNoTitle) {
  // The 25-character text makes a 2-unit block whose title is never closed by a quote and
  // semicolon.
  std::string stream = Audio('a', 4) + Block("StreamTitle='never closed");
  std::string nul = "StreamTitle='";
  nul += '\0';
  nul += "hidden';";
  // Here the closing quote and semicolon come after a NUL, which also yields no title. The audio
  // after both blocks shows they were still consumed.
  stream += Audio('b', 4) + Block(nul) + Audio('c', 4);
  TBrisvalAudioIcyParser parser;
  parser.Start(4);
  Collected got;
  FeedAll(parser, stream, got);
  EXPECT_EQ(got.audio, "aaaabbbbcccc");
  EXPECT_TRUE(got.titles.empty());
}

TEST(IcyParser, TitlesInEitherCharsetWithCharacterReferencesBecomeLatin1) {
  struct Case {
    const char* name;
    std::string title;  // as sent between the quotes
    std::string shown;
  } cases[] = {
      // The charset: UTF-8 is converted, anything else is Latin-1 already.
      {"UTF-8 with &amp;", "Caf\xC3\xA9 &amp; Cr\xC3\xA8me", "Caf\xE9 & Cr\xE8me"},
      {"UTF-8 beyond Latin-1", "Caf\xC3\xA9 \xE2\x80\x93 Ol\xC3\xA9", "Caf\xE9 ? Ol\xE9"},
      {"beyond 16 bits in UTF-8",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b"},
      {"Latin-1 stays", "Caf\xE9 &amp; Cr\xE8me", "Caf\xE9 & Cr\xE8me"},
      // Control characters become '?' in either charset: no line break,
      // terminal escape or C1 control reaches the display.
      {"controls in Latin-1",
       "Caf\xE9\r\nNews\x1B[2J\x07\t\x7F\x9B"
       "31m end",
       "Caf\xE9??News?[2J????31m end"},
      {"controls in UTF-8",
       "Caf\xC3\xA9\r\nNews\x1B[2J\x07\t\x7F\xC2\x9B"
       "31m end",
       "Caf\xE9??News?[2J????31m end"},
      {"C1 edges in Latin-1", "\x80\x85\x9F\xA0\xFF", "???\xA0\xFF"},
      // Named references: XML's five, by their exact names.
      {"all five named", "&lt;a&gt; &quot;b&quot; &apos;c&apos; &amp;", "<a> \"b\" 'c' &"},
      {"other names and case stay", "&nbsp; &AMP; &amp &eacute;", "&nbsp; &AMP; &amp &eacute;"},
      // Numeric references.
      {"en dash has no Latin-1 character", "A &#8211; B", "A ? B"},
      {"decimal and hexadecimal in Latin-1", "Caf&#233; &#xE9;&#XC9;", "Caf\xE9 \xE9\xC9"},
      {"leading zeros, ASCII", "&#0065;&#x000041;", "AA"},
      {"control character", "a&#10;b", "a?b"},
      {"beyond Unicode", "&#1114112; &#x110000;", "&#1114112; &#x110000;"},
      {"no digits or no semicolon", "&#; &#x; &#65 &#x41 x", "&#; &#x; &#65 &#x41 x"},
      {"too many digits", "&#00000065; &#x0000041;", "&#00000065; &#x0000041;"},
      {"not a digit", "&#6a; &#xG1;", "&#6a; &#xG1;"},
      {"reference at the very end", "end &#", "end &#"},
      {"back to back", "&#8211;&#8212;&#163;", "??\xA3"},
      // Both: a reference's Latin-1 character in a UTF-8 title, and
      // nothing decoded twice.
      {"numeric in a UTF-8 title", "&#233;t\xC3\xA9 &#8211;", "\xE9t\xE9 ?"},
      {"numeric in a Latin-1 title", "&#233;t\xE9", "\xE9t\xE9"},
      {"decoded once", "&amp;#233; &amp;amp; &#38;#233;", "&#233; &amp; &#233;"},
  };
  // Each case gets a fresh parser and sends its title as one block after 4 audio bytes, so it
  // yields exactly one title.
  for (const Case& c : cases) {
    TBrisvalAudioIcyParser parser;
    parser.Start(4);
    Collected got;
    FeedAll(parser, Audio('a', 4) + Block("StreamTitle='" + c.title + "';"), got);
    ASSERT_EQ(got.titles.size(), 1u) << c.name;
    EXPECT_EQ(got.titles[0].second, c.shown) << c.name;
  }
}

TEST(IcyParser, ReferencesAreDecodedBeforeTheTitleIsCut) {
  // 300 references of 7 characters each: too long as sent, whole decoded.
  std::string refs;
  // 300 x 7 = 2100 characters as sent, and each reference decodes to one '?'.
  for (int i = 0; i < 300; ++i) refs += "&#8211;";
  TBrisvalAudioIcyParser parser;
  parser.Start(4);
  Collected got;
  FeedAll(parser, Audio('a', 4) + Block("StreamTitle='" + refs + "';"), got);
  ASSERT_EQ(got.titles.size(), 1u);
  // Had the title been cut as sent, at most kMaxTitle / 7 whole references would remain to decode,
  // not kMaxTitle of them.
  EXPECT_EQ(got.titles[0].second, std::string(TBrisvalAudioIcyParser::kMaxTitle, '?'));
}

TEST(IcyParser, StartForgetsAHalfReadBlock) {
  TBrisvalAudioIcyParser parser;
  parser.Start(4);
  Collected first;
  // The 0x02 length byte opens a 32-byte block, of which only 6 bytes arrive.
  FeedAll(parser, Audio('a', 4) + std::string(1, '\x02') + "Stream", first);
  // Starting again must drop that half-read block; otherwise the 'z' bytes would be taken as the
  // rest of it instead of as audio.
  parser.Start(4);
  Collected second;
  FeedAll(parser, Audio('z', 4) + Block("StreamTitle='New';"), second);
  EXPECT_EQ(second.audio, "zzzz");
  ASSERT_EQ(second.titles.size(), 1u);
  EXPECT_EQ(second.titles[0].second, "New");
}

}  // namespace
