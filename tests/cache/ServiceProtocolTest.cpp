/*
 * Checks the protocol helpers against fixed tables. It covers URL encoding, the ±HH:MM time header
 * and the local offset behind it, and the salted password digest and proof. It also covers request
 * paths, the fixed order of device headers, which content each request kind accepts, and the
 * checks applied to tokens, hosts, aliases and times from the service. Only the TZ variable is
 * touched, and it is restored.
 */
#include "cache/ServiceProtocol.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ServiceProtocol;

// Letters, digits, '.', '-' and '_' pass through. Every other byte becomes '%' and two upper-case
// hex digits, one escape per byte, including '~' and bytes above 0x7F.
TEST(ServiceProtocol, UrlEncodeTable) {
  struct {
    std::string in, out;
  } cases[] = {
      {"Rock & Roll", "Rock%20%26%20Roll"},
      {"a.b-c_d", "a.b-c_d"},
      {"\xE9t\xE9", "%E9t%E9"},
      {"~/?=&+", "%7E%2F%3F%3D%26%2B"},
      {"AZaz09", "AZaz09"},
      {std::string("\x00\x01\r\n", 4), "%00%01%0D%0A"},
      {"", ""},
  };
  // The case with NUL bytes is built with an explicit length of 4, since a plain literal would end
  // at the first NUL.
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;
}

// Offsets are seconds east of UTC. 19800 s is 5 h 30 min, so "+05:30". -1800 keeps its minus sign
// although the hours are zero, giving "-00:30".
TEST(ServiceProtocol, TimeHeaderTable) {
  struct {
    long offset;
    const char* text;
  } cases[] = {
      {0, "+00:00"},      {3600, "+01:00"},   {19800, "+05:30"}, {-1800, "-00:30"},
      {-36000, "-10:00"}, {-16200, "-04:30"}, {45900, "+12:45"}, {50400, "+14:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeHeaderValue(c.offset), c.text) << c.offset;
}

TEST(ServiceProtocol, LocalOffsetFollowsTheTimeZone) {
  // The old TZ is copied out, since setenv may overwrite the text getenv pointed to, and is put
  // back afterwards so later tests see the old zone.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC-5:30", 1);  // POSIX sign: east of Greenwich
  // tzset makes the C library read TZ again; without it the old zone could still apply.
  tzset();
  EXPECT_EQ(TimeHeaderValue(LocalUtcOffset(1700000000)), "+05:30");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ServiceProtocol, PasswordAndProofVectors) {
  // Reference values computed independently (Python hashlib).
  const std::string mac = "00:11:22:33:44:55";
  const std::string keyA = "3f6c2a9d81b04e7f95d2c8a1e6b7f043";
  const std::string keyB = "c17e5b9a04d3f28e6a91b7c5d0e4f2a8";
  // The salt is printed as an unsigned 32-bit number, so -1 becomes 2^32 - 1 = 4294967295.
  EXPECT_EQ(SaltText(-1), "4294967295");
  EXPECT_EQ(SaltText(1), "1");
  EXPECT_EQ(PasswordDigest(mac, keyA, "tok123", SaltText(-1)), "32605A403C3F3071287E6993A910515E");
  EXPECT_EQ(PasswordDigest(mac, keyA, "tok123", "1"), "2482372F081D289C9ABE4E054FD25246");
  EXPECT_EQ(ExpectedProof(mac, keyA, keyB), "5BD009EA40705E0907322CE298079F4E");
  EXPECT_EQ(Md5UpperHex(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(ServiceProtocol, PathAndHeadersInOrder) {
  // An empty alias adds no path segment, and a non-empty one comes first, as "/x". The request
  // name follows "WRequest=" unencoded, so "&WMenuID=5" passes through.
  EXPECT_EQ(BuildRequestPath("", "svc.php", "Presets"), "/svc.php?WRequest=Presets");
  EXPECT_EQ(BuildRequestPath("x", "svc.php", "Menu&WMenuID=5"),
            "/x/svc.php?WRequest=Menu&WMenuID=5");

  // The location value holds a CR LF, and the built line shows both removed, so a value cannot
  // start a header of its own.
  DeviceHeaders h{"Brisval", "2.12.0",  "EN\r\nEvil: 1", "+01:00",    "00:11:22:33:44:55",
                  "5,6",     "1:2:3:4", "ABC",           "4294967295"};
  // Header order is fixed and every line ends in CR LF. Brisval-Version is 1.5.0 whatever version
  // the user agent carries.
  EXPECT_EQ(BuildHeaderLines(h),
            "User-Agent: Brisval/2.12.0\r\n"
            "Brisval-Version: 1.5.0\r\n"
            "Location: ENEvil: 1\r\n"
            "Time: +01:00\r\n"
            "Mac-Address: 00:11:22:33:44:55\r\n"
            "Sonaret-MenuIDs: 5,6\r\n"
            "Sonaret-Assets: 1:2:3:4\r\n"
            "Sonaret-Password: ABC\r\n"
            "Sonaret-Salt: 4294967295\r\n");
}

TEST(ServiceProtocol, AcceptedContentTypes) {
  // A menu request takes a menu node or a transaction. A cache request takes only an answer
  // without content. An infos request does not take an empty one.
  EXPECT_TRUE(AcceptsContent(ServiceRequestKind::Menu, kContentMenuNode));
  EXPECT_TRUE(AcceptsContent(ServiceRequestKind::Menu, kContentTransaction));
  EXPECT_FALSE(AcceptsContent(ServiceRequestKind::Menu, kContentPresets));
  EXPECT_TRUE(AcceptsContent(ServiceRequestKind::Cache, kContentNone));
  EXPECT_FALSE(AcceptsContent(ServiceRequestKind::Cache, kContentMenuNode));
  EXPECT_TRUE(AcceptsContent(ServiceRequestKind::Transaction, kContentFavourites));
  EXPECT_FALSE(AcceptsContent(ServiceRequestKind::DelFavourite, kContentTransaction));
  EXPECT_FALSE(AcceptsContent(ServiceRequestKind::Infos, kContentNone));
}

TEST(ServiceProtocol, ValuesFromTheServiceAreChecked) {
  EXPECT_TRUE(IsValidToken("0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(IsValidToken(std::string(63, 'a')));
  EXPECT_FALSE(IsValidToken(std::string(64, 'a')));
  EXPECT_FALSE(IsValidToken(""));
  EXPECT_FALSE(IsValidToken("ab\ncd"));
  EXPECT_FALSE(IsValidToken("ab cd"));

  // Tokens are 1 to 63 characters with no blank or line break. Hosts must be non-empty, with no
  // line break or '/'. Aliases may be empty but take no blank, line break or '?'.
  EXPECT_TRUE(IsValidHost("radio.example.net"));
  EXPECT_TRUE(IsValidHost("10.0.0.2"));
  EXPECT_FALSE(IsValidHost(""));
  EXPECT_FALSE(IsValidHost("evil.net\r\nX: y"));
  EXPECT_FALSE(IsValidHost("a/b"));

  EXPECT_TRUE(IsValidAlias(""));
  EXPECT_TRUE(IsValidAlias("v2"));
  EXPECT_FALSE(IsValidAlias("v2 HTTP/1.0\r\n"));
  EXPECT_FALSE(IsValidAlias("a?b"));

  EXPECT_FALSE(IsPlausibleServiceTime(0));
  EXPECT_FALSE(IsPlausibleServiceTime(1136073600));  // 2006: the device's first-boot clock
  EXPECT_TRUE(IsPlausibleServiceTime(1796000000));   // 2026
}
