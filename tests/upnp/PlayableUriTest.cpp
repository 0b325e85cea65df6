// Which URIs a control point may have the appliance play.
#include <gtest/gtest.h>

#include <string>

#include "tests/framework/UrlForms.h"
#include "upnp/PlayableUri.h"
#include "upnp/XmlText.h"

namespace {

TEST(PlayableUri, UrlForms) {
  for (const UrlForms::Form& f : UrlForms::kForms)
    EXPECT_EQ(IsPlayableUri(f.url), f.rendererAccepts) << f.url;
  // The device's own address, however it is spelt.
  for (const char* uri : {"http://192.168.1.20:8200/x", "http://192.168.1.20./x",
                          "http://3232235796/x", "http://192.168.276/x"})
    EXPECT_FALSE(IsPlayableUri(uri, "192.168.1.20")) << uri;
  EXPECT_TRUE(IsPlayableUri("http://192.168.1.21/x", "192.168.1.20"));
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
}

}  // namespace
