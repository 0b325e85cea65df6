#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "audio/streams/TBrisvalAudioRadioRequest.h"
#include "audio/streams/TBrisvalAudioRedirect.h"

namespace {

TEST(RadioRequest, PlainRequestAsksForMetadataAndARange) {
  TBrisvalAudioRadioRequest r;
  r.startTimeMs = "12000";
  r.startBytes = "4096";
  r.clientGuid = "01234567-89AB-CDEF-0123-456789ABCDEF";
  EXPECT_EQ(r.Lines(),
            "Accept: */*\r\n"
            "User-Agent: NSPlayer/4.1.0.3925\r\n"
            "Pragma: "
            "no-cache,rate=1.000000,stream-time=12000,stream-offset=0:0,request-context=1,max-"
            "duration=0\r\n"
            "Pragma: xPlayStrm=1\r\n"
            "Pragma: xClientGUID={01234567-89AB-CDEF-0123-456789ABCDEF}\r\n"
            "Pragma: stream-switch-count=1\r\n"
            "Pragma: stream-switch-entry=ffff:1:0\r\n"
            "Icy-MetaData:1\r\n"
            "Range: bytes=4096-\r\n");
}

TEST(RadioRequest, AuthenticatedRequestCarriesServiceLinesInsteadAndNoLineBreakFromOutside) {
  TBrisvalAudioRadioRequest r;
  r.authenticated = true;
  r.clientGuid = "G";
  r.location = "fr_FR\r\nX-Injected: 1";
  r.timeOffset = "-03:30";
  r.password = "ABCDEF";
  r.salt = "1";
  const std::string lines = r.Lines();
  EXPECT_EQ(lines.find("Icy-MetaData"), std::string::npos);
  EXPECT_EQ(lines.find("Range:"), std::string::npos);
  const std::string tail =
      "Pragma: stream-switch-entry=ffff:1:0\r\n"
      "HTTP_LOCATION: fr_FRX-Injected: 1\r\n"
      "HTTP_TIME: -03:30\r\n"
      "HTTP_SONARET_PASSWORD: ABCDEF\r\n"
      "HTTP_SONARET_SALT: 1\r\n";
  ASSERT_GE(lines.size(), tail.size());
  EXPECT_EQ(lines.substr(lines.size() - tail.size()), tail);
}

TEST(RadioRequest, AuthQueryJoinsAnExistingQuery) {
  std::string path = "/live";
  TBrisvalAudioRadioRequest::AppendAuthQuery(path, "00:11:22:33:44:55", "PW", "4294967295");
  EXPECT_EQ(
      path,
      "/live?MAC_ADDRESS=00:11:22:33:44:55&HTTP_SONARET_PASSWORD=PW&HTTP_SONARET_SALT=4294967295");
  path = "/live?id=3";
  TBrisvalAudioRadioRequest::AppendAuthQuery(path, "M", "P", "S");
  EXPECT_EQ(path, "/live?id=3&MAC_ADDRESS=M&HTTP_SONARET_PASSWORD=P&HTTP_SONARET_SALT=S");
}

TEST(RadioRequest, ClientGuidShapeAndSameSecondSameGuid) {
  const std::string a = TBrisvalAudioRadioRequest::MakeClientGuid(1700000000);
  ASSERT_EQ(a.size(), 36u);
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-');
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i])) &&
                  !std::islower(static_cast<unsigned char>(a[i])))
          << a;
    }
  }
  EXPECT_EQ(TBrisvalAudioRadioRequest::MakeClientGuid(1700000000), a);
  EXPECT_NE(TBrisvalAudioRadioRequest::MakeClientGuid(1700000001), a);
}

TEST(RadioRequest, TimeOffsetText) {
  EXPECT_EQ(TBrisvalAudioRadioRequest::FormatTimeOffset(-(3 * 3600 + 30 * 60)), "-03:30");
  EXPECT_EQ(TBrisvalAudioRadioRequest::FormatTimeOffset(0), "+00:00");
  EXPECT_EQ(TBrisvalAudioRadioRequest::FormatTimeOffset(5 * 3600 + 30 * 60), "+05:30");
  EXPECT_EQ(TBrisvalAudioRadioRequest::FormatTimeOffset(-30 * 60), "-00:30");
}

struct RedirectCase {
  const char* location;
  bool ok;
  const char* host;
  uint16_t port;
  const char* path;
};

TEST(Redirect, LocationsAreReadAsUrls) {
  // The request that got the answer: host "radio.example", port 8000,
  // path "/dir/stream?x=1".
  const RedirectCase cases[] = {
      {"http://other.example/live", true, "other.example", 80, "/live"},
      {"http://other.example:8000", true, "other.example", 8000, "/"},
      {"mms://media.example/x", true, "media.example", 1755, "/x"},
      {"MMS://media.example/x", true, "media.example", 1755, "/x"},
      {"mmsh://media.example/x", true, "media.example", 80, "/x"},
      {"http://h.example/a:b/c?t=1:2", true, "h.example", 80, "/a:b/c?t=1:2"},
      {"http://h.example?q=1", true, "h.example", 80, "/?q=1"},
      {"http://h.example/p#frag", true, "h.example", 80, "/p"},
      {"  http://h.example/p q  ", true, "h.example", 80, "/p%20q"},
      {"//cdn.example:81/s", true, "cdn.example", 81, "/s"},
      {"/other/path", true, "radio.example", 8000, "/other/path"},
      {"next.mp3", true, "radio.example", 8000, "/dir/next.mp3"},
      {"http://h.example:0/", false, "", 0, ""},
      {"http://h.example:99999/", false, "", 0, ""},
      {"http://h.example:80x/", false, "", 0, ""},
      {"http:///nohost", false, "", 0, ""},
      {"http://user@h.example/", false, "", 0, ""},
      {"http://127.0.0.1:2001@h.example/", false, "", 0, ""},
      {"http://h.example\\@127.0.0.1/", false, "", 0, ""},
      {"http://h.example/a\rInjected: 1", false, "", 0, ""},
      {"", false, "", 0, ""},
  };
  for (const RedirectCase& c : cases) {
    TBrisvalAudioRedirect r;
    const bool ok =
        TBrisvalAudioRedirect::Parse(c.location, "radio.example", 8000, "/dir/stream?x=1", r);
    EXPECT_EQ(ok, c.ok) << c.location;
    if (ok && c.ok) {
      EXPECT_EQ(r.host, c.host) << c.location;
      EXPECT_EQ(r.port, c.port) << c.location;
      EXPECT_EQ(r.path, c.path) << c.location;
    }
  }
}

}  // namespace
