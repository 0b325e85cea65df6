// Utf8ToLatin1 and its two halves: the cases the title fields meet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/text/CharsetConversion.h"
#include "framework/text/TMAString.h"
#include "tests/support/HostileTitles.h"

namespace {

struct Case {
  const char* what;
  std::string in;
  std::string out;
  int result;
};

TEST(CharsetConversion, Utf8ToLatin1Cases) {
  const Case cases[] = {
      {"cafe", "caf\xC3\xA9", "caf\xE9", 4},
      {"ascii unchanged", "Radio 42 - News", "Radio 42 - News", 15},
      {"empty", "", "", 0},
      {"euro has no Latin-1 byte", "5 \xE2\x82\xAC", "5 ?", -1},
      {"Cyrillic", "\xD0\x9C\xD0\xBE\xD1\x80", "???", -1},
      {"CJK", "\xE6\x9D\xB1\xE4\xBA\xAC", "??", -1},
      {"four-byte form is one character",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b", -1},
      {"cut two-byte sequence", "ab\xC3", "ab", -1},
      {"cut three-byte sequence", "a\xE2\x82", "a", -1},
      {"cut four-byte sequence", "a\xF0\x9F\x98", "a", -1},
      {"lone lead byte", "\xE2", "", -1},
      {"stray continuation byte", "x\xA9y", "x?y", -1},
      {"lead without its continuation", "\xC3(x", "?(x", -1},
      {"overlong slash", "\xC0\xAF/",
       "?"
       "?/",
       -1},
      {"overlong three-byte", "\xE0\x80\xAF", "?", -1},
      {"surrogate", "\xED\xA0\x80", "?", -1},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "?", -1},
      {"byte UTF-8 never uses", "\xFFz", "?z", -1},
      {"C1 control is not shown", "\xC2\x85x", "?x", -1},
      {"C0 control is not shown",
       "a\x01"
       "b",
       "a?b", -1},
      {"no-break space and y-umlaut", "\xC2\xA0\xC3\xBF", "\xA0\xFF", 2},
  };
  for (const Case& c : cases) {
    std::vector<char> out(c.in.size() + 3, 'Z');
    const int r = Utf8ToLatin1(c.in.data(), static_cast<int>(c.in.size()), out.data(),
                               static_cast<int>(c.in.size()));
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(std::string(out.data()), c.out) << c.what;
    EXPECT_EQ(out[c.out.size()], '\0') << c.what;
  }
}

TEST(CharsetConversion, OutputNeverPastItsLength) {
  char out[4] = {'Z', 'Z', 'Z', 'Z'};
  EXPECT_EQ(Utf8ToLatin1("abcdef", 6, out, 3), 3);
  EXPECT_EQ(std::string(out), "abc");
}

TEST(CharsetConversion, Halves) {
  uint16_t codes[8];
  int decoded = -5;
  EXPECT_EQ(Utf8ToUcs2("\xC3\xA9\xE2\x82\xAC", 5, codes, 8, &decoded), 2);
  EXPECT_EQ(decoded, 2);
  EXPECT_EQ(codes[0], 0xE9);
  EXPECT_EQ(codes[1], 0x20AC);
  EXPECT_EQ(Utf8ToUcs2("a\xC3", 2, codes, 8, &decoded), -1);
  EXPECT_EQ(decoded, 1);

  char out[8];
  EXPECT_EQ(Ucs2ToLatin1(codes, 1, out, 8), 1);
  const uint16_t wide[2] = {0x41, 0x20AC};
  EXPECT_EQ(Ucs2ToLatin1(wide, 2, out, 8), -1);
  EXPECT_EQ(out[1], '?');
  EXPECT_EQ(Ucs2ToLatin1(wide, 2, out, 1), 0);  // too small: nothing converted
}

TEST(CharsetConversion, StringForm) {
  EXPECT_EQ(Utf8ToLatin1(std::string("Caf\xC3\xA9 \xE2\x82\xAC")), "Caf\xE9 ?");
}

// A text of unstated character set: UTF-8 is converted, anything else is
// Latin-1 already and keeps its characters. Control codes (C0, DEL, C1)
// become '?' whichever the character set, so a title can neither break a
// line nor carry a terminal's escape sequence.
TEST(CharsetConversion, Utf8OrLatin1) {
  EXPECT_FALSE(IsUtf8("\xC3"));
  EXPECT_FALSE(IsUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_TRUE(IsUtf8("\xF0\x9F\x98\x80"));
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"T\xC3\xA4gs \xC3\xBC\xE2\x80\x93x", "T\xE4gs \xFC?x"},  // UTF-8, en dash not shown
      {"T\xE4gs \xFC", "T\xE4gs \xFC"},                         // Latin-1 stays
      {"plain", "plain"},
      {"", ""},
      {"caf\xC3", "caf\xC3"},                     // cut off: not UTF-8, kept as it is
      {"\x80\x9F\xA0\xFF~\x7F", "??\xA0\xFF~?"},  // the edges of C1 and DEL
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8OrLatin1ToLatin1(c.in), c.out) << c.in;
  for (const HostileTitle& t : kHostileTitles)
    EXPECT_EQ(Utf8OrLatin1ToLatin1(t.bytes), t.shown) << t.what;
}

// The door's two other forms: a TMAString (a NUL among its bytes included)
// and a text of lines, each line judged alone and its line end kept.
TEST(CharsetConversion, ShownTextAndShownLines) {
  TMAString withNul;
  withNul.SetData("a\0b\x1B" "c", 5);
  EXPECT_STREQ(ShownText(withNul).GetString(), "a?b?c");
  EXPECT_STREQ(ShownText(TMAString("caf\xC3\xA9")).GetString(), "caf\xE9");
  const struct {
    std::string in, out;
  } cases[] = {
      {"[Cache]\r\nDNSName=h\x1B[2J\r\nAlias=caf\xC3\xA9\n",
       "[Cache]\r\nDNSName=h?[2J\r\nAlias=caf\xE9\n"},
      // Each line alone: a Latin-1 line keeps its letters beside a UTF-8 one.
      {"A=\xE9\nB=\xC3\xA9", "A=\xE9\nB=\xE9"},
      {"\n\n\r\n", "\n\n\r\n"},
      {std::string("a\rb\n\x85\0z\n", 8), "a?b\n??z\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownLines(c.in), c.out) << c.in;
}

}  // namespace
