// Which URIs a control point may have the appliance play.
#include <gtest/gtest.h>

#include <string>

#include "upnp/PlayableUri.h"
#include "upnp/XmlText.h"

namespace {

TEST(PlayableUri, Cases) {
  const struct {
    const char* uri;
    bool playable;
  } cases[] = {
      {"http://192.168.1.20:8200/MediaItems/12.mp3", true},
      {"HTTP://radio.example.com/stream", true},
      {"mms://media.example.com/live", true},
      {"rtsp://10.0.0.5:554/a.rm", true},
      {"http://[2001:db8::1]:8080/x", true},
      {"http://user:pw@radio.example.com/s", true},
      {"file:///etc/passwd", false},
      {"ftp://host/x", false},
      {"/local/path.mp3", false},
      {"http://127.0.0.1:2001/", false},
      {"http://127.1/", false},
      {"http://2130706433/", false},
      {"http://0x7f.1/", false},
      {"http://0.0.0.0:2005/", false},
      {"http://localhost/", false},
      {"http://LOCALHOST./", false},
      {"http://a.localhost/", false},
      {"http://[::1]:2001/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://evil@127.0.0.1/", false},
      {"http:///nohost", false},
      {"http://host/a b", false},
      {"http://host/a\r\nX-Injected: 1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlayableUri(c.uri), c.playable) << c.uri;
}

TEST(XmlText, EscapeAndUtf8) {
  EXPECT_EQ(XmlText::Escape("<a href=\"x\">T&amp;'</a>"),
            "&lt;a href=&quot;x&quot;&gt;T&amp;amp;&apos;&lt;/a&gt;");
  EXPECT_EQ(XmlText::ToUtf8("Caf\xE9"), "Caf\xC3\xA9");      // Latin-1
  EXPECT_EQ(XmlText::ToUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");  // already UTF-8
  EXPECT_EQ(XmlText::ToUtf8(std::string("a\x01"
                                        "b",
                                        3)),
            "ab");  // not allowed in XML
  EXPECT_FALSE(XmlText::IsUtf8("\xC3"));
  EXPECT_FALSE(XmlText::IsUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_TRUE(XmlText::IsUtf8("\xF0\x9F\x98\x80"));
}

}  // namespace
