// DIDL-Lite answers of media servers: containers, items, resources, tags,
// the root filter, and hostile input (entities, huge, truncated, wrong counts).

#include <gtest/gtest.h>

#include "upnp/DIDLMusicTrack.h"
#include "upnp/DIDLObject.h"

namespace {

// The opening DIDL-Lite element declares the default, dc and upnp namespaces that the element
// names in every body below rely on.
const std::string kHead =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
const std::string kTail = "</DIDL-Lite>";

// Builds one storageFolder container under parent "0" with restricted="1". The extra text is
// pasted raw into the start tag, so callers pass attribute text such as childCount="3".
std::string Container(const std::string& id, const std::string& title, const char* extra = "") {
  return "<container id=\"" + id + "\" parentID=\"0\" restricted=\"1\" " + extra + "><dc:title>" +
         title + "</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>";
}

// Builds one musicTrack item under parent "1". The inner text is pasted after the class element,
// so it carries the res and tag elements.
std::string Item(const std::string& id, const std::string& title, const std::string& inner) {
  return "<item id=\"" + id + "\" parentID=\"1\" restricted=\"1\"><dc:title>" + title +
         "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>" + inner + "</item>";
}

using Status = DIDLObject::ParseStatus;

// numberReturned is the count claimed beside the body, strict and metadata go straight to
// ParseResult, and objects is how many entries out must hold afterwards.
struct Case {
  const char* name;
  std::string body;
  int numberReturned;
  bool strict;
  bool metadata;
  Status status;
  size_t objects;
};

// Traced from the rows: with strict set, one item against a count of 2 gives CountMismatch. With
// strict clear, the same body gives Invalid, while an extra element beyond a count of 1 is ignored
// and one object is kept. In metadata mode an item is Invalid and two containers give
// CountMismatch. Every failing row expects out to stay empty.
TEST(DIDLObjectTest, ParsesTableOfAnswers) {
  const std::string res = "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://h/1.mp3</res>";
  const Case cases[] = {
      {"container and item",
       kHead + Container("1", "Music", "childCount=\"3\"") + Item("2", "A", res) + kTail, 2, true,
       false, Status::Ok, 2},
      {"items first, containers still first",
       kHead + Item("2", "A", res) + Container("1", "M") + kTail, 2, true, false, Status::Ok, 2},
      {"count mismatch", kHead + Item("2", "A", res) + kTail, 2, true, false, Status::CountMismatch,
       0},
      {"search ignores extra", kHead + Item("2", "A", res) + Item("3", "B", res) + kTail, 1, false,
       false, Status::Ok, 1},
      {"search missing element", kHead + Item("2", "A", res) + kTail, 2, false, false,
       Status::Invalid, 0},
      {"missing restricted",
       kHead +
           "<item id=\"2\" "
           "parentID=\"1\"><dc:title>A</dc:title><upnp:class>object.item</upnp:class></item>" +
           kTail,
       1, true, false, Status::Invalid, 0},
      {"nested title",
       kHead +
           "<item id=\"2\" parentID=\"1\" "
           "restricted=\"1\"><x><dc:title>A</dc:title></x><upnp:class>object.item</upnp:class></"
           "item>" +
           kTail,
       1, true, false, Status::Invalid, 0},
      {"metadata of an item", kHead + Item("2", "A", res) + kTail, 1, true, true, Status::Invalid,
       0},
      {"metadata of two", kHead + Container("1", "A") + Container("2", "B") + kTail, 2, true, true,
       Status::CountMismatch, 0},
      {"truncated", kHead + Container("1", "Music").substr(0, 40), 1, true, false,
       Status::Unparsable, 0},
      {"not xml", "\x01\x02<<>>", 0, true, false, Status::Unparsable, 0},
      {"empty listing", kHead + kTail, 0, true, false, Status::Ok, 0},
      {"negative count", kHead + kTail, -1, true, false, Status::CountMismatch, 0},
  };
  // A fresh vector per row keeps each row's object count its own.
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<DIDLObject>> out;
    EXPECT_EQ(DIDLObject::ParseResult(c.body, c.numberReturned, c.strict, c.metadata, out),
              c.status)
        << c.name;
    EXPECT_EQ(out.size(), c.objects) << c.name;
  }
}

TEST(DIDLObjectTest, FieldsResourcesAndEntities) {
  const std::string body = kHead +
                           Item("7", "Rock &amp; Roll &lt;live&gt;",
                                "<res>http://h/a.mp3?x=1&amp;y=2</res><res>http://h/a.ogg</res>") +
                           Container("1", "Folder") + kTail;
  std::vector<std::unique_ptr<DIDLObject>> out;
  ASSERT_EQ(DIDLObject::ParseResult(body, 2, true, false, out), Status::Ok);
  ASSERT_EQ(out.size(), 2u);
  // The container comes first in out even though it came second in the body. It has no childCount
  // attribute, so the optional stays empty, and no res element, so hasRes is false.
  EXPECT_TRUE(out[0]->FIsContainer);
  EXPECT_FALSE(out[0]->childCount.has_value());
  EXPECT_FALSE(out[0]->hasRes());
  const DIDLObject& item = *out[1];
  EXPECT_EQ(item.id, "7");
  EXPECT_EQ(item.parentID, "1");
  // Entity references in the title are decoded: &amp;, &lt; and &gt; come back as &, < and >.
  EXPECT_EQ(item.title, "Rock & Roll <live>");
  const auto urls = item.getURL();
  ASSERT_EQ(urls.size(), 2u);
  // The same decoding applies to res text, so the query string gets its plain '&'.
  EXPECT_EQ(urls[0], "http://h/a.mp3?x=1&y=2");
  EXPECT_EQ(urls[1], "http://h/a.ogg");
  // A copy stands on its own once the original is gone.
  auto copy = item.Copy();
  // Clearing out destroys the parsed objects, item included, so the checks that follow run on the
  // copy alone.
  out.clear();
  EXPECT_TRUE(copy->FValid);
  EXPECT_EQ(copy->getURL().size(), 2u);
}

TEST(DIDLObjectTest, HugeAnswerParses) {
  std::string body = kHead;
  const int n = 1500;  // three times the largest page asked for
  for (int i = 0; i < n; ++i)
    body += Item(std::to_string(i), "T" + std::to_string(i), "<res>u</res>");
  body += kTail;
  std::vector<std::unique_ptr<DIDLObject>> out;
  EXPECT_EQ(DIDLObject::ParseResult(body, n, true, false, out), Status::Ok);
  EXPECT_EQ(out.size(), static_cast<size_t>(n));
}

// Each row parses one container with the given title and checks isShownInRoot. Case and word
// position change the outcome: "VIDEO" and "Films" are shown, while "My Videos" and "Home films"
// are not.
TEST(DIDLObjectTest, RootFilter) {
  const struct {
    const char* title;
    bool shown;
  } cases[] = {{"My Videos", false}, {"Photos 2008", false}, {"Music", true},
               {"Playlists", true},  {"VIDEO", true},        {"Providence", false},
               {"Films", true},      {"Home films", false},  {"Im\xC3\xA1genes", false}};
  for (const auto& c : cases) {
    const std::string body = kHead + Container("1", c.title) + kTail;
    std::vector<std::unique_ptr<DIDLObject>> out;
    ASSERT_EQ(DIDLObject::ParseResult(body, 1, true, false, out), Status::Ok);
    EXPECT_EQ(out[0]->isShownInRoot(), c.shown) << c.title;
  }
}

TEST(DIDLObjectTest, MusicTrackTags) {
  const std::string body =
      kHead +
      Item("1", "A",
           "<dc:creator>Creator</dc:creator><upnp:artist>Artist</upnp:artist><upnp:album>Alb</"
           "upnp:album><res>u</res>") +
      Item("2", "B", "<dc:creator>Creator</dc:creator><dc:date>2001-01-01</dc:date><res>u</res>") +
      kTail;
  std::vector<std::unique_ptr<DIDLObject>> out;
  ASSERT_EQ(DIDLObject::ParseResult(body, 2, true, false, out), Status::Ok);
  // Each DIDLMusicTrack is built from the parsed element of an object, so its tags are read from
  // the item XML rather than from DIDLObject fields.
  const DIDLMusicTrack first(out[0]->FElement), second(out[1]->FElement);
  EXPECT_EQ(first.FArtist.value_or(""), "Artist");
  EXPECT_EQ(first.FAlbum.value_or(""), "Alb");
  EXPECT_FALSE(first.FDate.has_value());
  // The second item has no upnp:artist, so FArtist falls back to dc:creator. The first item has
  // upnp:artist, which wins over its dc:creator.
  EXPECT_EQ(second.FArtist.value_or(""), "Creator");
  EXPECT_EQ(second.FDate.value_or(""), "2001-01-01");
}

}  // namespace

// The MIME field is matched without regard to case (AUDIO/MPEG passes), and parameters after ';'
// do not stop a match (audio/mp4;codecs=mp4a passes). A string with no MIME field, or an empty
// one, is rejected.
TEST(DIDLObjectTest, ProtocolInfoOfFormatsTheEngineDecodes) {
  const struct {
    const char* info;
    bool playable;
  } cases[] = {
      {"http-get:*:audio/mpeg:*", true},
      {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01", true},
      {"http-get:*:AUDIO/MPEG:*", true},
      {"http-get:*:audio/mp4;codecs=mp4a:*", true},
      {"http-get:*:audio/x-ms-wma:*", true},
      {"http-get:*:audio/L16;rate=44100;channels=2:*", false},
      {"http-get:*:audio/x-flac:*", false},
      {"http-get:*:audio/flac:*", false},
      {"http-get:*:audio/ogg:*", false},
      {"http-get:*:image/jpeg:*", false},
      {"http-get:*", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DIDLObject::IsPlayableProtocolInfo(c.info), c.playable) << c.info;
}

// PlayableURL takes the first res whose protocolInfo is playable. When none is playable, or none
// carries protocolInfo, it falls back to the first res.
TEST(DIDLObjectTest, PlayableResourceIsTheFirstTheEngineDecodes) {
  const struct {
    const char* name;
    std::string resources;
    std::string url;
  } cases[] = {
      {"FLAC first, MP3 second",
       "<res protocolInfo=\"http-get:*:audio/x-flac:*\">http://h/1.flac</res>"
       "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://h/1.mp3</res>",
       "http://h/1.mp3"},
      {"nothing playable: the first",
       "<res protocolInfo=\"http-get:*:audio/x-flac:*\">http://h/1.flac</res>"
       "<res protocolInfo=\"http-get:*:audio/ogg:*\">http://h/1.ogg</res>",
       "http://h/1.flac"},
      {"no protocolInfo: the first", "<res>http://h/a</res><res>http://h/b</res>", "http://h/a"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<DIDLObject>> out;
    ASSERT_EQ(
        DIDLObject::ParseResult(kHead + Item("7", "T", c.resources) + kTail, 1, true, false, out),
        Status::Ok)
        << c.name;
    EXPECT_EQ(out[0]->PlayableURL(), c.url) << c.name;
  }
}
