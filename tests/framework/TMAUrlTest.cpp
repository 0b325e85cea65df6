// The one URL reader: its forms, its fields and its refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "framework/net/TMALocalAddress.h"
#include "framework/net/TMAUrl.h"

namespace {

using Error = TMAUrl::Error;
using Form = TMAUrl::Form;

TEST(TMAUrl, Fields) {
  const struct {
    const char* text;
    Form form;
    const char* scheme;
    const char* userInfo;  // null: none
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://h.example/a", Form::Scheme, "http", nullptr, "h.example", 0, "/a"},
      {"HTTP://H.example:8000", Form::Scheme, "http", nullptr, "H.example", 8000, ""},
      {"mms://m.example:1755/x?y#frag", Form::Scheme, "mms", nullptr, "m.example", 1755, "/x?y"},
      {"http://h.example?q=1", Form::Scheme, "http", nullptr, "h.example", 0, "?q=1"},
      {"http://h.example/a:b/c?t=1:2", Form::Scheme, "http", nullptr, "h.example", 0,
       "/a:b/c?t=1:2"},
      {"http://u:p@h.example:81/", Form::Scheme, "http", "u:p", "h.example", 81, "/"},
      {"http://127.0.0.1:8091@evil.example/x", Form::Scheme, "http", "127.0.0.1:8091",
       "evil.example", 0, "/x"},
      {"http://[2001:db8::1]:8080/x", Form::Scheme, "http", nullptr, "2001:db8::1", 8080, "/x"},
      {"http://[fe80::1%eth0]/", Form::Scheme, "http", nullptr, "fe80::1%eth0", 0, "/"},
      {"//cdn.example:81/s", Form::NetworkPath, "", nullptr, "cdn.example", 81, "/s"},
      {"radio.example:8000/live", Form::HostPort, "", nullptr, "radio.example", 8000, "/live"},
      {"h.example:8000", Form::HostPort, "", nullptr, "h.example", 8000, ""},
      {"x+y.z-1://h_1.ex~ample/", Form::Scheme, "x+y.z-1", nullptr, "h_1.ex~ample", 0, "/"},
  };
  for (const auto& c : cases) {
    TMAUrl url;
    ASSERT_EQ(TMAUrl::Parse(c.text, url), Error::None) << c.text;
    EXPECT_EQ(url.form, c.form) << c.text;
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.hasUserInfo, c.userInfo != nullptr) << c.text;
    if (c.userInfo != nullptr) {
      EXPECT_EQ(url.userInfo, c.userInfo) << c.text;
    }
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
  }
}

TEST(TMAUrl, Refusals) {
  const struct {
    const char* text;
    Error error;
  } cases[] = {
      {"", Error::NotUrl},
      {"relative/path", Error::NotUrl},
      {"1http://h/", Error::BadScheme},
      {"ht tp://h/", Error::BadScheme},
      {"http://h/a\rX: 1", Error::ControlByte},
      {"http://h/a\x7f", Error::ControlByte},
      {"http://h/\tx", Error::ControlByte},
      {"http:///x", Error::BadHost},
      {"http://ho st/", Error::BadHost},
      {"http://h\\@evil/", Error::BadHost},
      {"http://a@b@evil/", Error::BadHost},
      {"http://h%41/", Error::BadHost},
      {"http://h\xc3\xa9.example/", Error::BadHost},
      {"http://[::1/", Error::BadHost},
      {"http://[::1]x/", Error::BadHost},
      {"http://[zz::1]/", Error::BadHost},
      {"http://[127.0.0.1]/", Error::BadHost},
      {"host@x:80/", Error::BadHost},
      {"http://h:/", Error::BadPort},
      {"http://h:0/", Error::BadPort},
      {"http://h:65536/", Error::BadPort},
      {"http://h:000080/", Error::BadPort},
      {"http://h:8o/", Error::BadPort},
      {"http://h:-1/", Error::BadPort},
      {"http://h:80:81/", Error::BadPort},
      {"host:/path", Error::BadPort},
  };
  for (const auto& c : cases) {
    TMAUrl url;
    url.host = "untouched";
    EXPECT_EQ(TMAUrl::Parse(c.text, url), c.error) << c.text;
    EXPECT_EQ(url.host, "untouched") << c.text;
  }
}

TEST(TMALocalAddress, HostsThatLeadBack) {
  using Kind = TMALocalAddress::Kind;
  const struct {
    const char* host;
    Kind kind;
  } cases[] = {
      {"127.0.0.1", Kind::Loopback},
      {"127.1", Kind::Loopback},
      {"2130706433", Kind::Loopback},
      {"0x7f.1", Kind::Loopback},
      {"localhost", Kind::Loopback},
      {"LocalHost.", Kind::Loopback},
      {"x.localhost", Kind::Loopback},
      {"::1", Kind::Loopback},
      {"::ffff:127.0.0.1", Kind::Loopback},
      {"0.0.0.0", Kind::Unspecified},
      {"0", Kind::Unspecified},
      {"::", Kind::Unspecified},
      {"", Kind::Unspecified},
      {"192.0.2.7", Kind::Outside},
      {"radio.example", Kind::Outside},
      {"2001:db8::1", Kind::Outside},
      {"localhost.example", Kind::Outside},
  };
  for (const auto& c : cases) EXPECT_EQ(TMALocalAddress::OfHost(c.host), c.kind) << c.host;
  EXPECT_TRUE(TMALocalAddress::IsLinkPort(2001));
  EXPECT_TRUE(TMALocalAddress::IsLinkPort(2010));
  EXPECT_FALSE(TMALocalAddress::IsLinkPort(1999));
  EXPECT_FALSE(TMALocalAddress::IsLinkPort(8000));
}

}  // namespace

namespace {

TEST(TMALocalAddress, WhereAConnectionMayLead) {
  using Reach = TMALocalAddress::Reach;
  const uint32_t loopback = htonl(0x7F000001);
  const uint32_t unspecified = 0;
  const uint32_t outside = htonl(0xC0000207);  // 192.0.2.7
  const struct {
    Reach reach;
    const char* host;
    uint32_t resolved;
    uint16_t port;
    bool allowed;
  } cases[] = {
      {Reach::Anywhere, "127.0.0.1", loopback, 2001, true},
      {Reach::Streams, "192.0.2.7", outside, 2001, true},
      {Reach::Streams, "radio.example", outside, 80, true},
      {Reach::Streams, "127.0.0.1", loopback, 8000, true},
      {Reach::Streams, "127.0.0.1", loopback, 2001, false},
      {Reach::Streams, "127.0.0.1", loopback, 2000, false},
      {Reach::Streams, "127.0.0.1", loopback, 2010, false},
      {Reach::Streams, "localhost", loopback, 8000, false},
      {Reach::Streams, "rebinds.example", loopback, 8000, false},
      {Reach::Streams, "0.0.0.0", unspecified, 8000, false},
      {Reach::Remote, "192.0.2.7", outside, 80, true},
      {Reach::Remote, "127.0.0.1", loopback, 8000, false},
      {Reach::Remote, "0.0.0.0", unspecified, 8000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TMALocalAddress::Allows(c.reach, c.host, c.resolved, c.port), c.allowed)
        << c.host << ":" << c.port << " reach " << static_cast<int>(c.reach);
}

}  // namespace
