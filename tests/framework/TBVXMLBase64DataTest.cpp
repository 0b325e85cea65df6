#include "framework/service/TBVXMLBase64Data.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/text/TMAString.h"

namespace {

std::string Decoded(const TBVXMLBase64Data& d) {
  return d.data ? std::string(reinterpret_cast<const char*>(d.data), d.size) : std::string();
}

TEST(TBVXMLBase64Data, SetBase64) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"QUJD", "ABC"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QU\nJD", "ABC"},
      {"QUJ", ""},         // an unfinished group is dropped
      {"=QUJD", ""},       // padding before any value ends the input
      {"QU.D", "A@\x03"},  // '.' reads as 'A': the bytes of "QUAD"
      {"QUJDRA==", "ABCD"},
      {"QUJD=RUZH", "ABC"},  // nothing after the padding is read
      {" Q-U_J D ", "ABC"},  // other bytes are skipped
      {"", ""},
      {"SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
  };
  for (const Case& c : cases) {
    TBVXMLBase64Data d;
    d.SetBase64(TMAString(c.text));
    EXPECT_EQ(c.bytes, Decoded(d)) << c.text;
    EXPECT_EQ(d.data == nullptr, d.size == 0u) << c.text;
  }
}

TEST(TBVXMLBase64Data, PaddingAfterOneValueTakesThePreviousGroupsSecondValue) {
  // "QUJD" leaves 20 ('U') as the second value; "R=" then gives
  // (17 << 2) | (20 >> 4) = 0x45.
  TBVXMLBase64Data d;
  d.SetBase64(TMAString("QUJDR==="));
  EXPECT_EQ(std::string("ABC\x45"), Decoded(d));
  d.SetBase64(TMAString("R==="));  // first group: the missing value is 0
  EXPECT_EQ(std::string("\x44"), Decoded(d));
}

TEST(TBVXMLBase64Data, DecodeBase64StatusesAndCounts) {
  char out[16];
  int inLength = 8;
  int capacity = sizeof out;
  EXPECT_EQ(TBVXMLBase64Data::kInputEnded,
            TBVXMLBase64Data::DecodeBase64("QUJDRUZH", &inLength, out, &capacity));
  EXPECT_EQ(6, capacity);
  EXPECT_EQ(8, inLength);

  inLength = 9;
  capacity = sizeof out;
  EXPECT_EQ(TBVXMLBase64Data::kPaddingReached,
            TBVXMLBase64Data::DecodeBase64("QUJDQQ==x", &inLength, out, &capacity));
  EXPECT_EQ(4, capacity);
  EXPECT_EQ(7, inLength);  // up to and including the first '='

  // Bytes + 3 must stay below the capacity: 4 lets one group through.
  inLength = 8;
  capacity = 4;
  EXPECT_EQ(TBVXMLBase64Data::kOutputFull,
            TBVXMLBase64Data::DecodeBase64("QUJDRUZH", &inLength, out, &capacity));
  EXPECT_EQ(3, capacity);
  EXPECT_EQ(4, inLength);

  inLength = 3;
  capacity = sizeof out;
  EXPECT_EQ(TBVXMLBase64Data::kInputEnded,
            TBVXMLBase64Data::DecodeBase64("\n\nQ", &inLength, out, &capacity));
  EXPECT_EQ(0, capacity);
  EXPECT_EQ(2, inLength);  // leading skipped bytes count as consumed, a lone value does not

  int n = 1;
  EXPECT_EQ(TBVXMLBase64Data::kBadArguments,
            TBVXMLBase64Data::DecodeBase64(nullptr, &n, out, &capacity));
  EXPECT_EQ(TBVXMLBase64Data::kBadArguments,
            TBVXMLBase64Data::DecodeBase64("Q", nullptr, out, &capacity));
  EXPECT_EQ(TBVXMLBase64Data::kBadArguments,
            TBVXMLBase64Data::DecodeBase64("Q", &n, nullptr, &capacity));
  EXPECT_EQ(TBVXMLBase64Data::kBadArguments, TBVXMLBase64Data::DecodeBase64("Q", &n, out, nullptr));
}

TEST(TBVXMLBase64Data, NeverWritesPastTheCapacity) {
  // Every capacity from 0 to 12 over a 16-character text: the decoder must
  // stay inside the buffer (ASan checks the exact heap size).
  for (int capacity = 0; capacity <= 12; ++capacity) {
    char* out = new char[capacity > 0 ? capacity : 1];
    int inLength = 16;
    int cap = capacity;
    TBVXMLBase64Data::DecodeBase64("QUJDRUZHSElKS0xN", &inLength, out, &cap);
    EXPECT_LE(cap, capacity > 3 ? capacity - 1 : 0);
    delete[] out;
  }
}

TEST(TBVXMLBase64Data, SetDataCopiesAndClearFrees) {
  TBVXMLBase64Data d;
  d.SetData("xyz", 3);
  EXPECT_EQ("xyz", Decoded(d));
  d.SetData("", 0);
  EXPECT_EQ(nullptr, d.data);
  EXPECT_EQ(0u, d.size);
  d.SetData("ab", 2);
  d.Clear();
  EXPECT_EQ(nullptr, d.data);
  EXPECT_EQ(0u, d.size);
}

}  // namespace
