// Utf8ToLatin1 and its two halves: the cases the title fields meet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "upnp/CharsetConversion.h"

namespace {

// One row of the table: a label printed on failure, the UTF-8 input, the expected NUL-terminated
// output, and the expected return. The return is the output length, or -1 when a code had to be
// cut or a sequence was incomplete.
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
      {"euro cut to its low byte", "5 \xE2\x82\xAC", "5 \xAC", -1},
      {"cut two-byte sequence", "ab\xC3", "ab", -1},
      {"cut three-byte sequence", "a\xE2\x82", "a", -1},
      {"lone lead byte", "\xE2", "", -1},
      {"stray continuation byte kept", "x\xA9y", "x\xA9y", 3},
      // Four-byte forms are not recognised: lead and two bytes make one code,
      // the fourth byte stands alone.
      {"four-byte sequence", "\xF0\x9F\x98\x80", "\xD8\x80", -1},
  };
  for (const Case& c : cases) {
    // The buffer is three bytes longer than the input and pre-filled with 'Z'. A missing
    // terminator or a stray write therefore shows up as a leftover 'Z' in the checks below.
    std::vector<char> out(c.in.size() + 3, 'Z');
    // The output length passed equals the input length, and these rows show that is enough room.
    const int r = Utf8ToLatin1(c.in.data(), static_cast<int>(c.in.size()), out.data(),
                               static_cast<int>(c.in.size()));
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(std::string(out.data()), c.out) << c.what;
    // The terminator sits at index out.size(), so a length of n holds n characters and a NUL after
    // them.
    EXPECT_EQ(out[c.out.size()], '\0') << c.what;
  }
}

TEST(CharsetConversion, OutputNeverPastItsLength) {
  char out[4] = {'Z', 'Z', 'Z', 'Z'};
  // The length excludes the terminator. Three characters land in out[0..2] and the NUL in out[3],
  // filling the four-byte array exactly.
  EXPECT_EQ(Utf8ToLatin1("abcdef", 6, out, 3), 3);
  EXPECT_EQ(std::string(out), "abc");
}

TEST(CharsetConversion, Halves) {
  uint16_t codes[8];
  int decoded = -5;
  // Two codes result: C3 A9 decodes to 0xE9 and E2 82 AC to 0x20AC. Both the return and *decoded
  // count codes, not bytes.
  EXPECT_EQ(Utf8ToUcs2("\xC3\xA9\xE2\x82\xAC", 5, codes, 8, &decoded), 2);
  EXPECT_EQ(decoded, 2);
  EXPECT_EQ(codes[0], 0xE9);
  EXPECT_EQ(codes[1], 0x20AC);
  // The cut two-byte sequence makes the call return -1, yet decoded still reports the one code
  // ('a') taken before it.
  EXPECT_EQ(Utf8ToUcs2("a\xC3", 2, codes, 8, &decoded), -1);
  EXPECT_EQ(decoded, 1);

  char out[8];
  EXPECT_EQ(Ucs2ToLatin1(codes, 1, out, 8), 1);
  const uint16_t wide[2] = {0x41, 0x20AC};
  // 0x20AC does not fit in one byte. Its low byte 0xAC is still written, and the loss is signalled
  // by -1.
  EXPECT_EQ(Ucs2ToLatin1(wide, 2, out, 8), -1);
  EXPECT_EQ(static_cast<uint8_t>(out[1]), 0xAC);
  EXPECT_EQ(Ucs2ToLatin1(wide, 2, out, 1), 0);  // too small: nothing converted
}

TEST(CharsetConversion, StringForm) {
  EXPECT_EQ(Utf8ToLatin1(std::string("Caf\xC3\xA9 \xE2\x82\xAC")), "Caf\xE9 \xAC");
}

}  // namespace
