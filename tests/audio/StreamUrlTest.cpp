// Where a URL sends the engine, read from the URL-form table that the
// renderer's check is tested with as well.
#include <gtest/gtest.h>

#include "audio/TBrisvalAudioStreamUrl.h"
#include "framework/net/TMALocalAddress.h"
#include "tests/framework/UrlForms.h"

namespace {

using Verdict = TBrisvalAudioStreamUrl::Verdict;

// CannotSplit breaks out of the switch to the final return, so any engine value outside the three
// cases also expects CannotSplit.
Verdict Expected(UrlForms::Engine e) {
  switch (e) {
    case UrlForms::Engine::Connects: return Verdict::Ok;
    case UrlForms::Engine::Unsupported: return Verdict::Unsupported;
    case UrlForms::Engine::CannotSplit: break;
  }
  return Verdict::CannotSplit;
}

// Each shared form must get the verdict its engine column names; only an Ok verdict has its host
// and port compared, and a form the renderer accepts must also land on a host that TMALocalAddress
// classes as Outside.
TEST(StreamUrl, PlayUrlFormsAndTheRenderersCheckAgree) {
  for (const UrlForms::Form& f : UrlForms::kForms) {
    TBrisvalAudioStreamUrl target;
    const Verdict verdict = TBrisvalAudioStreamUrl::FromPlayUrl(f.url, target);
    EXPECT_EQ(verdict, Expected(f.engine)) << f.url;
    if (verdict != Verdict::Ok) continue;
    EXPECT_EQ(target.host, f.host) << f.url;
    EXPECT_EQ(target.port, f.port) << f.url;
    // What the check lets through never leads the engine back to the device.
    if (f.rendererAccepts) {
      EXPECT_EQ(TMALocalAddress::OfHost(target.host), TMALocalAddress::Kind::Outside) << f.url;
    }
  }
}

// The scheme is matched in any case ("HTTPS", "MMSH"); a text with no scheme or an unknown one
// ("h:8000/x", "ftp", "ab") still gets Http but with httpFile false, which only http and https
// set.
TEST(StreamUrl, KindsAndAccess) {
  using Access = TBrisvalAudioStreamUrl::Access;
  const struct {
    const char* url;
    Access access;
    bool httpFile;
  } cases[] = {
      {"http://h/x", Access::Http, true},  {"HTTPS://h/x", Access::Http, true},
      {"mms://h/x", Access::Mms, false},   {"MMSH://h/x", Access::Mms, false},
      {"rtsp://h/x", Access::Rtsp, false}, {"h:8000/x", Access::Http, false},
      {"ftp://h/x", Access::Http, false},  {"ab", Access::Http, false},
  };
  for (const auto& c : cases) {
    // Access starts at Unknown, which no case expects, so a KindOf that left it untouched would
    // fail.
    Access access = Access::Unknown;
    bool httpFile = false;
    TBrisvalAudioStreamUrl::KindOf(c.url, access, httpFile);
    EXPECT_EQ(access, c.access) << c.url;
    EXPECT_EQ(httpFile, c.httpFile) << c.url;
  }
  // The numeric codes asserted here are 1 for Http, 3 for Mms and 5 for Rtsp; 7 maps to Unknown.
  EXPECT_EQ(TBrisvalAudioStreamUrl::AccessOf(3), Access::Mms);
  EXPECT_EQ(TBrisvalAudioStreamUrl::AccessOf(5), Access::Rtsp);
  EXPECT_EQ(TBrisvalAudioStreamUrl::AccessOf(1), Access::Http);
  EXPECT_EQ(TBrisvalAudioStreamUrl::AccessOf(7), Access::Unknown);
}

// A service URL must name its port: a missing port, a colon only in the path, no path, user info
// or a port past 65535 are each refused.
TEST(StreamUrl, ServiceUrlsNameTheirPort) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://s.example:8000/live", true, "s.example", 8000, "/live"},
      {"s.example:8000/live", true, "s.example", 8000, "/live"},
      {"http://s.example/live", false, "", 0, ""},
      {"http://s.example/a:8000/live", false, "", 0, ""},
      {"http://s.example:8000", false, "", 0, ""},
      {"http://u@s.example:8000/x", false, "", 0, ""},
      {"http://s.example:99999/x", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    TBrisvalAudioStreamUrl target;
    // ASSERT ends the test at the first wrong verdict, before any field of a refused target is
    // read.
    ASSERT_EQ(TBrisvalAudioStreamUrl::FromServiceUrl(c.text, target), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.port, c.port);
    EXPECT_EQ(target.path, c.path);
  }
}

}  // namespace
