// Image digests against vectors, and firmware versions.
#include <gtest/gtest.h>

#include <string>

#include "update/UpdateDigest.h"

namespace {

const DigestKeys kKeys{"5dee58ed37ccd0f5ac3d7d2e5f1cea73", "f4e3b4a9acc6eb7616bb71b1bf02b3ff"};

int Plain(const std::string& data, const std::string& hex) {
  return CheckPlainMD5(data.data(), data.size(), hex.data(), hex.size());
}
int Keyed(const std::string& data, const std::string& hex, const DigestKeys& keys = kKeys) {
  return CheckKeyedMD5(data.data(), data.size(), hex.data(), hex.size(), keys);
}

}  // namespace

TEST(UpdateDigest, PlainAndKeyedVectors) {
  // MD5("abc") from RFC 1321; the keyed value computed apart (Python hashlib
  // over "abc", key A, NUL, key B, NUL, "0", NUL).
  EXPECT_EQ(Plain("abc", "900150983cd24fb0d6963f7d28e17f72"), 0);
  EXPECT_EQ(Plain("abc", "900150983CD24FB0D6963F7D28E17F72"), 0);
  EXPECT_EQ(Keyed("abc", "f882a950d5f0dec5a92115331233993f"), 0);
  EXPECT_EQ(KeyedMD5Hex("abc", 3, kKeys), "f882a950d5f0dec5a92115331233993f");
  // Only the first 32 characters count (a digest file line goes on).
  EXPECT_EQ(Keyed("abc", "f882a950d5f0dec5a92115331233993f  brisvalk_1.2.3.bin\n"), 0);
}

TEST(UpdateDigest, MismatchesAndRefusals) {
  EXPECT_EQ(Plain("abd", "900150983cd24fb0d6963f7d28e17f72"), 1);
  EXPECT_EQ(Keyed("abc", "900150983cd24fb0d6963f7d28e17f72"),
            1);  // the plain one is not the keyed one
  EXPECT_EQ(Plain("abc", "900150983cd24fb0d6963f7d28e17f7"), 1);   // 31 characters
  EXPECT_EQ(Plain("abc", "9001509 3cd24fb0d6963f7d28e17f72"), 1);  // not hexadecimal
  EXPECT_EQ(Plain("", "900150983cd24fb0d6963f7d28e17f72"), -1);
  EXPECT_EQ(Plain("abc", ""), -1);
  // Keys missing from the settings never match.
  EXPECT_EQ(Keyed("abc", "f882a950d5f0dec5a92115331233993f", DigestKeys{}), 1);
  // Another key gives another digest.
  DigestKeys other = kKeys;
  other.keyB[0] = 'e';
  EXPECT_EQ(Keyed("abc", "f882a950d5f0dec5a92115331233993f", other), 1);
}

TEST(UpdateDigest, VersionsCompareNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"1.2.3", "1.2.10", true},   // 1203 < 1210 either way
      {"1.1.99", "1.2.10", true},  // a weight would call these 1199 and 1210
      {"1.2.10", "1.1.99", false},
      {"1.10.0", "2.0.0", true},  // weight 2000 vs 2000: equal, but 1.10 is older
      {"2.0.0", "1.10.0", false},
      {"1.2.3", "1.2.3", false},   // the running version itself is not newer
      {"0.9.100", "1.0.0", true},  // weight 1000 vs 1000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    FirmwareVersion a, b;
    ASSERT_TRUE(ParseFirmwareVersion(c.a, a));
    ASSERT_TRUE(ParseFirmwareVersion(c.b, b));
    EXPECT_EQ(a < b, c.less);
  }
  FirmwareVersion v;
  const char* rest = nullptr;
  ASSERT_TRUE(ParseFirmwareVersion("1.2.10.bin", v, &rest));
  EXPECT_STREQ(rest, ".bin");
  for (const char* bad : {"", "1.2", "1..3", "a.b.c", "1.2.x", "1.2.9999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseFirmwareVersion(bad, v));
  }
}
