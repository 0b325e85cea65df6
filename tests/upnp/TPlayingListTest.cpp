// The playing list: the playable entries of the shown listing, wrapping.

#include <gtest/gtest.h>

#include "upnp/TPlayingList.h"

namespace {

// Builds an eight-object listing: containers c0 to c2 first, then audio items t0 to t4, each with
// a res entry. Indexes 0 to 2 of the result are therefore containers and 3 to 7 are tracks.
std::vector<std::unique_ptr<DIDLObject>> Listing() {
  std::string body =
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
  for (int i = 0; i < 3; ++i)
    body += "<container id=\"c" + std::to_string(i) +
            "\" parentID=\"0\" "
            "restricted=\"1\"><dc:title>F</dc:title><upnp:class>object.container</upnp:class></"
            "container>";
  for (int i = 0; i < 5; ++i)
    body += "<item id=\"t" + std::to_string(i) +
            "\" parentID=\"0\" "
            "restricted=\"1\"><dc:title>T</dc:title><upnp:class>object.item.audioItem</"
            "upnp:class><res>u" +
            std::to_string(i) + "</res></item>";
  body += "</DIDL-Lite>";
  std::vector<std::unique_ptr<DIDLObject>> out;
  EXPECT_EQ(DIDLObject::ParseResult(body, 8, true, false, out), DIDLObject::ParseStatus::Ok);
  return out;
}

TEST(TPlayingListTest, StepsBothWaysAndWraps) {
  auto shown = Listing();
  TPlayingList list;
  EXPECT_EQ(list.Next(), nullptr);
  // Index 4 of the listing is t1, the second of the five tracks. Its position among the playable
  // entries is 1, so the next one is t2.
  list.Build(shown, 4);  // the second track
  EXPECT_EQ(list.Size(), 5u);
  EXPECT_EQ(list.Position(), 1);
  EXPECT_EQ(list.Next()->id, "t2");
  // Destroying the listing's objects here must not disturb the list: the following steps still
  // expect t3, t4 and the wrap to t0.
  shown.clear();  // browsing elsewhere leaves the list alone
  EXPECT_EQ(list.Next()->id, "t3");
  EXPECT_EQ(list.Next()->id, "t4");
  EXPECT_EQ(list.Next()->id, "t0");
  EXPECT_EQ(list.Previous()->id, "t4");
}

TEST(TPlayingListTest, OpenedContainerStartsBeforeFirstTrack) {
  auto shown = Listing();
  TPlayingList list;
  // Index 1 is container c1, so no track is current. Next from -1 gives the first track, and after
  // a fresh Build, Previous wraps to the last.
  list.Build(shown, 1);
  EXPECT_EQ(list.Position(), -1);
  EXPECT_EQ(list.Next()->id, "t0");
  list.Build(shown, 1);
  EXPECT_EQ(list.Previous()->id, "t4");
}

}  // namespace
