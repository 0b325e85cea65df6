// Menu, asset and stream documents.
#include <gtest/gtest.h>

#include <string>

#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLBookmarkActionsParser.h"
#include "framework/service/TBVXMLDataStreamParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLStreamURLsParser.h"
#include "tests/framework/TBVXMLTestDocument.h"

namespace {

// Title " Rock%20 " reads back as "Rock". The %20 escape is decoded, and the spaces around the
// text, the decoded one included, are trimmed.
const std::string kMenuAttributes =
    "MenuID=\"12\" Title=\" Rock%20 \" IconID=\"3\" BackMenuID=\"1\" IsCachable=\"0\"";

// Wraps items in Menu and Node, with the given menu attributes.
std::string Node(const std::string& items, const std::string& attributes = kMenuAttributes) {
  return "<Menu " + attributes + "><Node>" + items + "</Node></Menu>";
}

// Wraps children in an Asset inside a Menu, so the menu attributes are checked for asset documents
// too.
std::string Asset(const std::string& assetAttributes, const std::string& children,
                  const std::string& menuAttributes = kMenuAttributes) {
  return "<Menu " + menuAttributes + "><Asset " + assetAttributes + ">" + children +
         "</Asset></Menu>";
}

// The smallest AudioStream the rules accept: one StreamURL and nothing else.
const char kStream[] =
    "<AudioStream><StreamURLs><StreamURL>http://a/</StreamURL></StreamURLs></AudioStream>";

// All five menu attributes are required, for Node menus and Asset menus alike.
TEST(TBVXMLMenuNodeParser, MenuAttributesAreAllRequired) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(p, Node("")));
  TBVXMLMenuNodeParser* menu = p.GetMenuNodeParser();
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ(12, menu->menuID);
  EXPECT_STREQ("Rock", menu->title.GetString());
  EXPECT_EQ(3, menu->iconID);
  EXPECT_EQ(1, menu->backMenuID);
  EXPECT_FALSE(menu->isCachable);
  EXPECT_EQ(0, menu->itemCount);
  int id = 0;
  int icon = 0;
  TMAString title;
  EXPECT_FALSE(menu->FirstMenuItem(&id, title, &icon));

  const char* attributes[] = {"MenuID", "Title", "IconID", "BackMenuID", "IsCachable"};
  for (const char* missing : attributes) {
    std::string a = kMenuAttributes;
    // Renaming an attribute to "Other" removes the required one and adds an unknown one.
    a.replace(a.find(missing), std::string(missing).size(), "Other");
    EXPECT_FALSE(ParseParts(p, Node("", a))) << missing;
    EXPECT_FALSE(ParseParts(p, Asset("Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"", kStream, a)))
        << missing;
  }
  // Attribute names are exact.
  std::string lower = kMenuAttributes;
  // 10 is the length of "IsCachable"; only its case changes, and the parse fails.
  lower.replace(lower.find("IsCachable"), 10, "iscachable");
  EXPECT_FALSE(ParseParts(p, Node("", lower)));
}

// Four children are counted: two readable items, a comment and an item without Title. The
// lowercase menuitem still reads.
TEST(TBVXMLMenuNodeParser, CursorWalksEveryChildNode) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(p, Node("<MenuItem MenuID=\"21\" Title=\"One\" IconID=\"5\"/>"
                                 "<!-- comment -->"
                                 "<menuitem MenuID=\"23\" Title=\"Three\" IconID=\"6\"/>"
                                 "<MenuItem MenuID=\"24\" IconID=\"6\"/>")));
  TBVXMLMenuNodeParser* menu = p.GetMenuNodeParser();
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ(4, menu->itemCount);  // every child node counts
  int id = 0;
  int icon = 0;
  TMAString title;
  ASSERT_TRUE(menu->FirstMenuItem(&id, title, &icon));
  EXPECT_EQ(21, id);
  EXPECT_STREQ("One", title.GetString());
  EXPECT_EQ(5, icon);
  EXPECT_FALSE(menu->NextMenuItem(&id, title, &icon));  // the comment
  ASSERT_TRUE(menu->NextMenuItem(&id, title, &icon));   // goes on after it
  EXPECT_EQ(23, id);
  EXPECT_FALSE(menu->NextMenuItem(&id, title, &icon));  // no Title
  EXPECT_EQ(24, id);                                    // written before the failure
  EXPECT_FALSE(menu->NextMenuItem(&id, title, &icon));  // past the end: the cursor stays
  ASSERT_TRUE(menu->PreviousMenuItem(&id, title, &icon));
  EXPECT_EQ(23, id);
  ASSERT_TRUE(menu->FirstMenuItem(&id, title, &icon));
  EXPECT_FALSE(menu->PreviousMenuItem(&id, title, &icon));
  // The last item has no Title, so LastMenuItem fails. It still wrote id 24 and moved the cursor.
  EXPECT_FALSE(menu->LastMenuItem(&id, title, &icon));
  EXPECT_EQ(24, id);
}

TEST(TBVXMLMenuNodeParser, PrettyPrintedEmptyNodeHoldsOneBlankText) {
  // libxml2 keeps a blank text that is an element's only content, so the
  // "empty" menu counts one child that never reads as an entry.
  TBVXMLParser p;
  ASSERT_TRUE(ParseText(p, "<Brisval>\n  <Menu " + kMenuAttributes +
                               ">\n    <Node>\n    </Node>\n  </Menu>\n</Brisval>"));
  TBVXMLMenuNodeParser* menu = p.GetMenuNodeParser();
  ASSERT_NE(nullptr, menu);
  // The single blank text is the one child counted; FirstMenuItem cannot read it as an entry.
  EXPECT_EQ(1, menu->itemCount);
  int id = 0;
  int icon = 0;
  TMAString title;
  EXPECT_FALSE(menu->FirstMenuItem(&id, title, &icon));
}

// One asset carries every optional part: ReloadMenuID, a DataStream and BookmarkActions.
TEST(TBVXMLMenuAssetParser, ReadsTheAssetAndItsParts) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(
      p,
      Asset(
          "Type=\"7\" PlayMode=\"2\" ReloadMenuID=\"99\" AuthProfile=\"1\"",
          "<AudioStream><StreamType>1</StreamType><StreamURLs><StreamURL>http://first/</StreamURL>"
          "</StreamURLs></AudioStream>"
          "<DataStream><StreamType>4</StreamType><StreamURLs><StreamURL>http://data/</StreamURL>"
          "</StreamURLs></DataStream>"
          "<BookmarkActions><BookmarkAction BeginTime=\"10\" EndTime=\"20\" ExtraData=\"x\" "
          "ShowUser=\"0\" "
          "AddInContextualMenu=\"0\"/></BookmarkActions>")));
  TBVXMLMenuAssetParser* asset = p.GetMenuAssetParser();
  ASSERT_NE(nullptr, asset);
  // Menu-level attributes such as MenuID and IsCachable are also read for an asset.
  EXPECT_EQ(12, asset->menuID);
  EXPECT_FALSE(asset->isCachable);
  EXPECT_EQ(7, asset->assetType);
  EXPECT_EQ(2, asset->playMode);
  // With PlayMode 2, ReloadMenuID is read.
  EXPECT_EQ(99, asset->reloadMenuID);
  EXPECT_EQ(1, asset->authProfile);
  ASSERT_NE(nullptr, asset->audioStream);
  EXPECT_EQ(1, asset->audioStream->streamType);
  ASSERT_TRUE(asset->hasDataStream);
  EXPECT_EQ(4, asset->dataStream->streamType);
  ASSERT_NE(nullptr, asset->dataStream->streamURLs);
  ASSERT_TRUE(asset->hasBookmarkActions);
  EXPECT_EQ(1, asset->bookmarkActions->count);
}

// With PlayMode 1, ReloadMenuID is ignored and reads 0. PlayMode 2 requires it. Type, PlayMode and
// AuthProfile are all required, and an AudioStream must be present. An unknown child or a comment
// fails, while a second AudioStream is accepted.
TEST(TBVXMLMenuAssetParser, AssetRules) {
  struct Case {
    std::string attributes;
    std::string children;
    bool ok;
    int reloadMenuID;
  };
  const std::string two =
      "<AudioStream><StreamType>2</StreamType><StreamURLs><StreamURL>u</StreamURL></StreamURLs>"
      "</AudioStream>";
  const Case cases[] = {
      {"Type=\"1\" PlayMode=\"1\" ReloadMenuID=\"5\" AuthProfile=\"0\"", kStream, true,
       0},  // not read
      {"Type=\"1\" PlayMode=\"2\" AuthProfile=\"0\"", kStream, false, 0},
      {"PlayMode=\"1\" AuthProfile=\"0\"", kStream, false, 0},
      {"Type=\"1\" AuthProfile=\"0\"", kStream, false, 0},
      {"Type=\"1\" PlayMode=\"1\"", kStream, false, 0},
      {"Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"", "", false, 0},
      {"Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"",
       "<DataStream><StreamURLs><StreamURL>u</StreamURL></StreamURLs></DataStream>", false, 0},
      {"Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"", std::string(kStream) + "<Other/>", false, 0},
      {"Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"", std::string(kStream) + "<!-- c -->", false,
       0},
      {"Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"", std::string(kStream) + two, true, 0},
  };
  for (const Case& c : cases) {
    TBVXMLParser p;
    EXPECT_EQ(c.ok, ParseParts(p, Asset(c.attributes, c.children))) << c.attributes << c.children;
    // The asset parser exists even after a failed parse, so its fields can still be checked.
    TBVXMLMenuAssetParser* asset = p.GetMenuAssetParser();
    ASSERT_NE(nullptr, asset);
    if (c.ok) {
      EXPECT_EQ(c.reloadMenuID, asset->reloadMenuID);
    }
  }
  // Two AudioStream children: the second is kept.
  TBVXMLParser p;
  // The second stream's StreamType 2 shows the later AudioStream replaces the first.
  ASSERT_TRUE(ParseParts(
      p, Asset("Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"", std::string(kStream) + two)));
  EXPECT_EQ(2, p.GetMenuAssetParser()->audioStream->streamType);
}

// The DataStream's empty StreamType fails, which fails the whole document.
TEST(TBVXMLMenuAssetParser, FailedSubPartIsNotFlaggedAsRead) {
  TBVXMLParser p;
  EXPECT_FALSE(
      ParseParts(p, Asset("Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"",
                          std::string(kStream) + "<DataStream><StreamType/></DataStream>")));
  TBVXMLMenuAssetParser* asset = p.GetMenuAssetParser();
  ASSERT_NE(nullptr, asset);
  EXPECT_FALSE(asset->hasDataStream);
  EXPECT_NE(nullptr, asset->dataStream);  // kept, deleted with its owner
}

// Codec " MP3 " is trimmed. VolumeAdjustment 300 keeps its low byte, 44, and Channels 258 keeps 2.
// Rendering "QUJD" decodes to "ABC". The later lowercase bitrate overwrites BitRate.
TEST(TBVXMLAudioStreamParser, ReadsEveryFieldInAnyOrder) {
  TBVXMLParser p;
  ASSERT_TRUE(
      ParseParts(p, Asset("Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"",
                          "<AudioStream><Codec> MP3 "
                          "</Codec><VolumeAdjustment>300</VolumeAdjustment><Channels>258</Channels>"
                          "<StreamURLs><StreamURL>u</StreamURL></StreamURLs><Format>mpeg</"
                          "Format><BitRate>128000</BitRate>"
                          "<SampleRate>44100</SampleRate><Duration>-1</Duration><FileSize>1234</"
                          "FileSize><Access>3</Access>"
                          "<StreamType>2</StreamType><Rendering>QUJD</Rendering><bitrate>64000</"
                          "bitrate></AudioStream>")));
  TBVXMLAudioStreamParser* s = p.GetMenuAssetParser()->audioStream;
  EXPECT_STREQ("MP3", s->codec.GetString());
  EXPECT_STREQ("mpeg", s->format.GetString());
  EXPECT_EQ(300 & 0xFF, s->volumeAdjustment);
  EXPECT_EQ(2, s->channels);
  EXPECT_EQ(64000, s->bitRate);  // a later one overwrites
  EXPECT_EQ(44100, s->sampleRate);
  EXPECT_EQ(-1, s->duration);
  EXPECT_EQ(1234, s->fileSize);
  EXPECT_EQ(3, s->access);
  EXPECT_EQ(2, s->streamType);
  ASSERT_EQ(3u, s->rendering.size);
  EXPECT_EQ(0,
            std::string("ABC").compare(0, 3, reinterpret_cast<const char*>(s->rendering.data), 3));
}

// An empty Codec or Channels fails, as does an unknown element. StreamURLs is required and needs
// at least one child node.
TEST(TBVXMLAudioStreamParser, StreamRules) {
  struct Case {
    std::string children;
    bool ok;
  };
  const std::string urls = "<StreamURLs><StreamURL>u</StreamURL></StreamURLs>";
  const Case cases[] = {
      {urls + "<Rendering/>", true},  // an empty Rendering leaves it empty
      {urls + "<Codec/>", false},
      {urls + "<Channels></Channels>", false},
      {urls + "<Unknown>1</Unknown>", false},
      {"<StreamType>1</StreamType>", false},  // no StreamURLs
      {"<StreamURLs/>", false},               // an empty list
      {"", false},
      // A pretty-printed empty list has a blank child, so it parses; its
      // one "URL" fails when read.
      {"<StreamURLs>\n  </StreamURLs>", true},
  };
  for (const Case& c : cases) {
    TBVXMLParser p;
    EXPECT_EQ(c.ok, ParseParts(p, Asset("Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"",
                                        "<AudioStream>" + c.children + "</AudioStream>")))
        << c.children;
    // None of the accepted cases has Rendering content, so the rendering stays empty.
    if (c.ok) {
      EXPECT_EQ(0u, p.GetMenuAssetParser()->audioStream->rendering.size);
    }
  }
}

// Port and Access are optional and are truncated to their output types. The URL text is trimmed
// and percent-decoded, and the lowercase streamurl still reads.
TEST(TBVXMLStreamURLsParser, ReadsUrlsInOrderWithOptionalAttributes) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(
      p,
      Asset(
          "Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"",
          "<AudioStream><StreamURLs>"
          "<StreamURL Host=\"radio.example\" IPAddress=\"192.0.2.1\" Port=\"70000\" Access=\"257\">"
          " http://radio.example/live%3Fa=1 </StreamURL>"
          "<StreamURL>mms://second/</StreamURL>"
          "<StreamURL Host=\"h\" Port=\"80\" Access=\"2\"/>"
          "<streamurl>rtsp://fourth/</streamurl>"
          "</StreamURLs></AudioStream>")));
  TBVXMLStreamURLsParser* urls = p.GetMenuAssetParser()->audioStream->streamURLs;
  ASSERT_NE(nullptr, urls);
  EXPECT_EQ(4, urls->count);
  TMAString host;
  TMAString ip;
  TMAString url;
  uint16_t port = 1;
  uint8_t access = 1;
  ASSERT_TRUE(urls->FirstStreamURL(host, ip, &port, url, &access));
  EXPECT_STREQ("radio.example", host.GetString());
  EXPECT_STREQ("192.0.2.1", ip.GetString());
  // 70000 - 65536 = 4464.
  EXPECT_EQ(4464, port);  // the low 16 bits
  // 257 - 256 = 1.
  EXPECT_EQ(1, access);   // the low 8 bits
  EXPECT_STREQ("http://radio.example/live?a=1", url.GetString());
  ASSERT_TRUE(urls->NextStreamURL(host, ip, &port, url, &access));
  // Absent optional attributes reset the outputs to "" and 0 rather than keeping the previous
  // URL's values.
  EXPECT_STREQ("", host.GetString());
  EXPECT_STREQ("", ip.GetString());
  EXPECT_EQ(0, port);
  EXPECT_EQ(0, access);
  EXPECT_STREQ("mms://second/", url.GetString());
  // No text: fails after host, address, port and access were written.
  EXPECT_FALSE(urls->NextStreamURL(host, ip, &port, url, &access));
  EXPECT_STREQ("h", host.GetString());
  EXPECT_EQ(80, port);
  EXPECT_EQ(2, access);
  EXPECT_STREQ("mms://second/", url.GetString());
  ASSERT_TRUE(urls->NextStreamURL(host, ip, &port, url, &access));
  EXPECT_STREQ("rtsp://fourth/", url.GetString());
  EXPECT_FALSE(urls->NextStreamURL(host, ip, &port, url, &access));
}

// ShowUserTitle is read only when ShowUser is 1, and ContextualMenuTitle only when
// AddInContextualMenu is 1. Otherwise the caller's title is emptied.
TEST(TBVXMLBookmarkActionsParser, TitlesAreReadOnlyWhenAsked) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(
      p, Asset("Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\"",
               std::string(kStream) +
                   "<BookmarkActions>"
                   "<BookmarkAction BeginTime=\"1\" EndTime=\"2\" ExtraData=\"e1\" ShowUser=\"0\" "
                   "ShowUserTitle=\"no\" "
                   "AddInContextualMenu=\"1\" ContextualMenuTitle=\"Buy\"/>"
                   "<BookmarkAction BeginTime=\"3\" EndTime=\"4\" ExtraData=\"e2\" ShowUser=\"1\" "
                   "AddInContextualMenu=\"0\"/>"
                   "<BookmarkAction BeginTime=\"5\" EndTime=\"6\" ExtraData=\"e3\" ShowUser=\"1\" "
                   "ShowUserTitle=\"Hi\" "
                   "AddInContextualMenu=\"0\" ContextualMenuTitle=\"no\"/>"
                   "<BookmarkAction BeginTime=\"7\" ExtraData=\"e4\" ShowUser=\"0\" "
                   "AddInContextualMenu=\"0\"/>"
                   "</BookmarkActions>")));
  TBVXMLBookmarkActionsParser* actions = p.GetMenuAssetParser()->bookmarkActions;
  ASSERT_NE(nullptr, actions);
  int begin = 0;
  int end = 0;
  bool show = false;
  bool add = false;
  TMAString extra;
  TMAString showTitle("old");
  TMAString menuTitle("old");
  ASSERT_TRUE(actions->FirstBookmarkAction(&begin, &end, extra, &show, showTitle, &add, menuTitle));
  EXPECT_EQ(1, begin);
  EXPECT_EQ(2, end);
  EXPECT_STREQ("e1", extra.GetString());
  EXPECT_STREQ("", showTitle.GetString());
  EXPECT_STREQ("Buy", menuTitle.GetString());
  // The second action has ShowUser 1 but no ShowUserTitle, so it fails.
  EXPECT_FALSE(actions->NextBookmarkAction(&begin, &end, extra, &show, showTitle, &add, menuTitle));
  ASSERT_TRUE(actions->NextBookmarkAction(&begin, &end, extra, &show, showTitle, &add, menuTitle));
  EXPECT_STREQ("Hi", showTitle.GetString());
  EXPECT_STREQ("", menuTitle.GetString());
  // The fourth action has no EndTime and fails; the next call is past the end.
  EXPECT_FALSE(actions->NextBookmarkAction(&begin, &end, extra, &show, showTitle, &add, menuTitle));
  EXPECT_FALSE(actions->NextBookmarkAction(&begin, &end, extra, &show, showTitle, &add, menuTitle));
}

}  // namespace
