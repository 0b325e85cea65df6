// The media-server browser against a scripted ContentDirectory (the action
// sender is replaced): server list, root filter, list and page mode with the
// cache and prefetch, parents restoring page and focus, search, capabilities,
// the jump, the playing list, and the faults of bad servers (801, missing
// totals, malformed DIDL, forged service URLs).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upnp/DocumentHelpers.h"
#include "upnp/TBrisvalUPnPAVMediaController.h"
#include "upnp/XmlText.h"

using namespace UPnPLink;

namespace {

// One object of the in-memory directory: a container or an item, whose children ids keep the order
// Browse returns them in. countAttribute decides whether a container's childCount is written.
struct Node {
  std::string id, parent, title, cls;
  bool container = false;
  bool countAttribute = true;
  std::vector<std::string> children;
};

// A content directory held in memory, answering Browse, Search and the
// capability actions as a ContentDirectory:1 server would.
class FakeServer {
 public:
  // Root 0 holds five containers. Big (4) holds 250 tracks: Alpha 0 to 99, Mango 100 to 199 and
  // Zulu 200 to 249. Small (5) has no childCount and holds three empty Sub containers, then five
  // tracks whose titles carry a two-byte UTF-8 character.
  FakeServer() {
    Add({"0", "-1", "root", "object.container", true, true, {}});
    AddContainer("0", "1", "Music");
    AddContainer("0", "2", "My Videos");
    AddContainer("0", "3", "Photos 2008");
    AddContainer("0", "4", "Big");
    AddContainer("0", "5", "Small", false);
    for (int i = 0; i < 250; ++i) {
      const char* word = i < 100 ? "Alpha" : i < 200 ? "Mango" : "Zulu";
      AddItem("4", "4." + std::to_string(i), std::string(word) + " " + std::to_string(i));
    }
    for (int i = 0; i < 3; ++i) AddContainer("5", "5.c" + std::to_string(i), "Sub");
    for (int i = 0; i < 5; ++i)
      AddItem("5", "5.t" + std::to_string(i), "Track \xC3\xA9" + std::to_string(i));
  }

  // Handles one action under the mutex. A control URL other than device 0's fails as a connection
  // error, and refuse answers every action with 801. Otherwise the action is chosen by the local
  // name of the document's first child.
  int Answer(const std::string& url, IXML_Document* action, IXML_Document** response) {
    std::lock_guard<std::mutex> lock(mutex);
    ++actions;
    if (url != "http://10.0.0.5:8200/ctl") return -204;  // UPNP_E_SOCKET_CONNECT
    if (refuse) return 801;
    auto arg = [&](const char* name) {
      return DocumentHelpers::FindElementText(action, name, true).value_or("");
    };
    IXML_Node* root = ixmlNode_getFirstChild(reinterpret_cast<IXML_Node*>(action));
    const std::string name = root ? ixmlNode_getLocalName(root) : "";
    std::string body;
    if (name == "GetSearchCapabilities") {
      body = "<SearchCaps>" + searchCaps + "</SearchCaps>";
    } else if (name == "GetSortCapabilities") {
      body = "<SortCaps>" + sortCaps + "</SortCaps>";
    } else if (name == "Browse") {
      // Each Browse is recorded as ObjectID|BrowseFlag|StartingIndex|RequestedCount.
      browses.push_back(arg("ObjectID") + "|" + arg("BrowseFlag") + "|" + arg("StartingIndex") +
                        "|" + arg("RequestedCount"));
      auto it = nodes.find(arg("ObjectID"));
      // An unknown object id answers 701.
      if (it == nodes.end()) return 701;
      if (arg("BrowseFlag") == "BrowseMetadata") {
        // BrowseMetadata answers with the object itself, one returned out of one.
        body = Response(Didl({&it->second}), 1, 1, true);
      } else {
        std::vector<const Node*> all;
        for (const auto& id : it->second.children) all.push_back(&nodes[id]);
        body = Slice(all, arg("StartingIndex"), arg("RequestedCount"), true);
      }
    } else if (name == "Search") {
      criteria.push_back(arg("SearchCriteria"));
      const std::string c = arg("SearchCriteria");
      const size_t q = c.find('"');
      // The text is what lies between the first two double quotes, matched case-sensitively as
      // part of the titles in Big only. So "a" matches Alpha and Mango but not Zulu: 200 titles.
      // For the escaped artist search below, the text becomes x followed by a backslash, which no
      // title holds.
      const std::string text = c.substr(q + 1, c.find('"', q + 1) - q - 1);
      std::vector<const Node*> found;
      for (const auto& id : nodes["4"].children)
        if (nodes[id].title.find(text) != std::string::npos) found.push_back(&nodes[id]);
      // omitTotals leaves TotalMatches out of search answers only; Browse answers always carry it.
      body = Slice(found, arg("StartingIndex"), arg("RequestedCount"), !omitTotals);
    } else {
      // Any other action is refused with 401.
      return 401;
    }
    *response = ixmlParseBuffer(("<u:R xmlns:u=\"urn:x\">" + body + "</u:R>").c_str());
    return 0;
  }

  // True when a search carried these criteria (the prefetch searches too).
  bool Sent(const std::string& c) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& s : criteria)
      if (s == c) return true;
    return false;
  }

  // Guards the tree and the records, since Answer may be called by the controller's prefetch while
  // the test reads them.
  std::mutex mutex;
  std::map<std::string, Node> nodes;
  std::vector<std::string> browses, criteria;
  std::atomic<int> actions{0};
  // Switches the tests flip: refuse answers 801, omitTotals drops search totals, and malformed
  // makes every DIDL a cut-short text.
  bool refuse = false, omitTotals = false, malformed = false;
  // Comma-separated lists returned by the two capability actions; tests overwrite them.
  std::string searchCaps = "dc:title,dc:creator,upnp:album,upnp:genre", sortCaps = "dc:title";

 private:
  void Add(const Node& n) { nodes[n.id] = n; }
  void AddContainer(const std::string& parent, const std::string& id, const std::string& title,
                    bool count = true) {
    Node n{id, parent, title, "object.container.storageFolder", true, count, {}};
    nodes[id] = n;
    nodes[parent].children.push_back(id);
  }
  void AddItem(const std::string& parent, const std::string& id, const std::string& title) {
    Node n{id, parent, title, "object.item.audioItem.musicTrack", false, false, {}};
    nodes[id] = n;
    nodes[parent].children.push_back(id);
  }
  std::string Didl(const std::vector<const Node*>& list) {
    // Cut short, with a line that would pass for one of the log's own.
    if (malformed) return "<DIDL-Lite><item id=\n[BrisvalDMC] forged";
    std::string s =
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
    for (const Node* n : list) {
      const std::string tag = n->container ? "container" : "item";
      s += "<" + tag + " id=\"" + n->id + "\" parentID=\"" + n->parent + "\" restricted=\"1\"";
      if (n->container && n->countAttribute)
        s += " childCount=\"" + std::to_string(n->children.size()) + "\"";
      s += "><dc:title>" + XmlText::Escape(n->title) + "</dc:title><upnp:class>" + n->cls +
           "</upnp:class>";
      if (!n->container)
        s += "<upnp:artist>Artist</upnp:artist><dc:creator>Creator</dc:creator>"
             "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://10.0.0.5:8200/" +
             n->id + ".mp3</res>";
      s += "</" + tag + ">";
    }
    return s + "</DIDL-Lite>";
  }
  std::string Slice(const std::vector<const Node*>& all, const std::string& startText,
                    const std::string& countText, bool totals) {
    // RequestedCount 0 takes everything from start on. Start 200 with count 100 over Big's 250
    // gives 50 entries and a total of 250.
    const size_t start = std::stoul(startText), count = std::stoul(countText);
    std::vector<const Node*> page;
    for (size_t i = start; i < all.size() && (count == 0 || i < start + count); ++i)
      page.push_back(all[i]);
    return Response(Didl(page), page.size(), all.size(), totals);
  }
  // The DIDL is escaped once more to sit as text inside Result; TotalMatches is written only when
  // totals is set.
  static std::string Response(const std::string& didl, size_t n, size_t total, bool totals) {
    std::string s = "<Result>" + XmlText::Escape(didl) + "</Result><NumberReturned>" +
                    std::to_string(n) + "</NumberReturned>";
    if (totals) s += "<TotalMatches>" + std::to_string(total) + "</TotalMatches>";
    return s;
  }
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every action the controller sends goes to the fake server instead of the network.
    browser.FSendAction = [this](const std::string& url, IXML_Document* a, IXML_Document** r) {
      return server.Answer(url, a, r);
    };
    // Device 0 is the fake server, with a UTF-8 name. Device 1 points at a host the fake answers
    // with a connection error.
    auto device = std::make_unique<TDevice>();
    device->FNumber = 0;
    device->FFriendlyName = "Caf\xC3\xA9 server";
    device->FService.FControlURL = "http://10.0.0.5:8200/ctl";
    browser.FDeviceList.addDevice(std::move(device));
    auto gone = std::make_unique<TDevice>();
    gone->FNumber = 1;
    gone->FFriendlyName = "Gone";
    gone->FService.FControlURL = "http://10.0.0.9:8200/ctl";
    browser.FDeviceList.addDevice(std::move(gone));
  }
  // Stopped here, before either member is destroyed, so no prefetch still running can call into
  // the fake server.
  void TearDown() override { browser.Stop(); }

  std::vector<std::string> Titles(const BrowsePage& p) {
    std::vector<std::string> t;
    for (const auto& e : p.entries) t.push_back(e.title);
    return t;
  }
  // Index field of the entry with that title, or -1 when no entry has it.
  int IndexOf(const BrowsePage& p, const std::string& title) {
    for (const auto& e : p.entries)
      if (e.title == title) return e.index;
    return -1;
  }
  // Waits (a minute at most) until the prefetch has stored page n.
  bool Cached(int n) {
    for (int i = 0; i < 6000; ++i) {
      if (browser.FCache.GetPage(n)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  FakeServer server;
  TBrisvalUPnPAVMediaController browser{nullptr};
};

TEST_F(ControllerTest, ServerListRootAndListMode) {
  ServerList list;
  ASSERT_EQ(browser.GetServerList(list), BV_IPC_UPNP_STATUS_OK);
  ASSERT_EQ(list.entries.size(), 2u);
  // The name comes back with its two-byte UTF-8 character as one byte.
  EXPECT_EQ(list.entries[0].name, "Caf\xE9 server");
  EXPECT_EQ(list.entries[0].accessible, 1);
  EXPECT_EQ(list.entries[1].accessible, 1);  // silent is not refused

  BrowsePage page;
  // No device numbered 7 exists.
  EXPECT_EQ(browser.SelectServer(7, page), BV_IPC_UPNP_STATUS_BAD_REQUEST);
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  // The root page keeps three of the five root containers, in server order.
  EXPECT_EQ(Titles(page), (std::vector<std::string>{"Music", "Big", "Small"}));
  EXPECT_EQ(page.title, "root");
  EXPECT_EQ(page.entries[1].kind, kEntryContainer);

  bool isItem = true;
  uint16_t status = 0;
  PlayItem item;
  // Small has no childCount: its total comes from a count browse.
  ASSERT_TRUE(browser.OpenEntry(2, isItem, status, page, item));
  EXPECT_FALSE(isItem);
  ASSERT_EQ(status, BV_IPC_UPNP_STATUS_OK);
  // Three Sub containers and five tracks make 8 entries, containers first. Entry 3 is therefore
  // the first track, its UTF-8 character turned into one byte.
  EXPECT_EQ(page.entries.size(), 8u);
  EXPECT_EQ(page.entries[3].title,
            "Track \xE9"
            "0");
  // Entry 0 is an empty Sub. The open succeeds but reports EMPTY, and the first OpenParent returns
  // from it to Small's 8 entries, the second to the root.
  ASSERT_TRUE(browser.OpenEntry(0, isItem, status, page, item));
  EXPECT_EQ(status, BV_IPC_UPNP_STATUS_EMPTY);
  ASSERT_EQ(browser.OpenParent(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.entries.size(), 8u);
  ASSERT_EQ(browser.OpenParent(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.focus, 2u);  // back on Small
  EXPECT_EQ(Titles(page).size(), 3u);
  EXPECT_FALSE(browser.OpenEntry(9, isItem, status, page, item));  // no reply
}

TEST_F(ControllerTest, PagesCachePrefetchWrapAndFocus) {
  BrowsePage page;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  bool isItem = false;
  uint16_t status = 0;
  PlayItem item;
  ASSERT_TRUE(browser.OpenEntry(1, isItem, status, page, item));  // Big, 250
  ASSERT_EQ(status, BV_IPC_UPNP_STATUS_OK);
  // At 100 entries a page, Big's 250 tracks make pages 0 and 1 of 100 and page 2 of 50.
  EXPECT_EQ(page.page, 0u);
  EXPECT_EQ(page.total, 250u);
  EXPECT_EQ(page.entries.size(), 100u);
  EXPECT_TRUE(Cached(1));  // the prefetch fetched the neighbours
  EXPECT_TRUE(Cached(2));
  ASSERT_EQ(browser.NextPage(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.page, 1u);
  EXPECT_EQ(page.entries.front().title, "Mango 100");
  ASSERT_EQ(browser.NextPage(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.entries.size(), 50u);
  // Next from the last page wraps to page 0, and Previous from page 0 wraps back to page 2.
  ASSERT_EQ(browser.NextPage(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.page, 0u);
  ASSERT_EQ(browser.PreviousPage(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.page, 2u);
  // Only pages 0 to 2 exist.
  EXPECT_EQ(browser.ListPage(3, page), BV_IPC_UPNP_STATUS_BAD_REQUEST);
  ASSERT_EQ(browser.ListPage(2, page), BV_IPC_UPNP_STATUS_OK);  // still on page 2

  // Playing entry 7 of page 2, then leaving and coming back.
  ASSERT_TRUE(browser.OpenEntry(7, isItem, status, page, item));
  ASSERT_TRUE(isItem);
  ASSERT_EQ(status, BV_IPC_UPNP_STATUS_OK);
  // Entry 7 of page 2 is index 207 of Big.
  EXPECT_EQ(item.title, "Zulu 207");
  EXPECT_EQ(item.url, "http://10.0.0.5:8200/4.207.mp3");
  EXPECT_EQ(item.tags.artist, "Artist");
  ASSERT_EQ(browser.OpenParent(page), BV_IPC_UPNP_STATUS_OK);  // the root
  // The playing list still follows page 2 of Big.
  PlayItem next;
  ASSERT_TRUE(browser.PlaylistStep(kPlaylistNext, status, next));
  EXPECT_EQ(next.title, "Zulu 208");
  ASSERT_TRUE(browser.PlaylistStep(kPlaylistPrevious, status, next));
  ASSERT_TRUE(browser.PlaylistStep(kPlaylistPrevious, status, next));
  // Two steps back from 208 land on 206.
  EXPECT_EQ(next.title, "Zulu 206");
  // A step value of 3 is refused.
  EXPECT_FALSE(browser.PlaylistStep(3, status, next));
}

TEST_F(ControllerTest, ParentRestoresPageAndFocus) {
  // Big gets a sub-container at position 207 (page 2, entry 7).
  server.nodes["4"].children[207] = "5";
  // Small now names Big as its parent, while it also stays listed in the root.
  server.nodes["5"].parent = "4";
  BrowsePage page;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  bool isItem = false;
  uint16_t status = 0;
  PlayItem item;
  ASSERT_TRUE(browser.OpenEntry(1, isItem, status, page, item));
  ASSERT_EQ(browser.ListPage(0, page), BV_IPC_UPNP_STATUS_OK);
  // Containers come first in a page: the sub-container is entry 0 of page 2.
  ASSERT_EQ(browser.ListPage(2, page), BV_IPC_UPNP_STATUS_OK);
  ASSERT_EQ(page.entries[0].kind, kEntryContainer);
  // Opening the sub-container from page 2, entry 0, is what OpenParent must restore.
  ASSERT_TRUE(browser.OpenEntry(0, isItem, status, page, item));
  ASSERT_EQ(status, BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.title, "Small");
  ASSERT_EQ(browser.OpenParent(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.page, 2u);
  EXPECT_EQ(page.focus, 0u);
  EXPECT_EQ(page.title, "Big");
}

TEST_F(ControllerTest, SearchPagedEscapedAndEmpty) {
  BrowsePage page;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  // A title search in any class sends criteria with no class clause. Alpha and Mango titles
  // contain a, Zulu ones do not.
  ASSERT_EQ(browser.Search(kSearchTitleAnyClass, "a", page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.total, 200u);  // Alpha and Mango
  EXPECT_EQ(page.title, "search result for a");
  // Search results page like a browse: page 1 starts at the 101st match.
  ASSERT_EQ(browser.NextPage(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.page, 1u);
  EXPECT_EQ(page.entries.front().title, "Mango 100");
  EXPECT_TRUE(server.Sent("dc:title contains \"a\""));
  // The quotes in the text are escaped with backslashes so they stay inside the string. The fake
  // then takes x and a backslash as its text and finds nothing.
  EXPECT_EQ(browser.Search(kSearchArtist, "x\" or \"1", page), BV_IPC_UPNP_STATUS_EMPTY);
  EXPECT_TRUE(
      server.Sent("dc:creator contains \"x\\\" or \\\"1\" and upnp:class derivedfrom "
                  "\"object.container.person.musicArtist\""));
  // There is no search type 9.
  EXPECT_EQ(browser.Search(9, "a", page), BV_IPC_UPNP_STATUS_BAD_REQUEST);
  // No TotalMatches: the answer's own count, not the last search's total.
  server.omitTotals = true;
  ASSERT_EQ(browser.Search(kSearchTitle, "Zulu 21", page), BV_IPC_UPNP_STATUS_OK);
  // Zulu 210 to Zulu 219 contain Zulu 21, so the answer's NumberReturned of 10 becomes the total.
  EXPECT_EQ(page.total, 10u);
  EXPECT_EQ(browser.Search(kSearchTitle, "nothing", page), BV_IPC_UPNP_STATUS_EMPTY);
}

TEST_F(ControllerTest, CapabilitiesAndJump) {
  BrowsePage page;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  Capabilities caps;
  ASSERT_EQ(browser.GetSearchCapabilities(caps), BV_IPC_UPNP_STATUS_OK);
  // All four capability flags are set from the default list.
  EXPECT_TRUE(caps.flags[0] && caps.flags[1] && caps.flags[2] && caps.flags[3]);
  // The space after the comma is kept, so the second entry no longer reads dc:creator and flags[1]
  // is false.
  server.searchCaps = "dc:title, dc:creator";
  ASSERT_EQ(browser.GetSearchCapabilities(caps), BV_IPC_UPNP_STATUS_OK);
  EXPECT_TRUE(caps.flags[0]);
  EXPECT_FALSE(caps.flags[1]);
  server.sortCaps = "upnp:genre";
  // With upnp:genre as the only sort key the call reports FAILED.
  EXPECT_EQ(browser.GetSortCapabilities(caps), BV_IPC_UPNP_STATUS_FAILED);
  // Empty fields between separators are kept, so a,,b splits into three.
  EXPECT_EQ(TBrisvalUPnPAVMediaController::strParse("a,,b", ',').size(), 3u);

  JumpResult jump;
  // Before any container is open the jump is unavailable.
  EXPECT_EQ(browser.AlphabeticSearch('M', jump), BV_IPC_UPNP_STATUS_UNAVAILABLE);
  bool isItem = false;
  uint16_t status = 0;
  PlayItem item;
  ASSERT_TRUE(browser.OpenEntry(1, isItem, status, page, item));
  ASSERT_TRUE(Cached(1) && Cached(2));  // the prefetch is done
  // No title starts with B. The jump lands on the first one after it, Mango 100, entry 0 of page
  // 1.
  ASSERT_EQ(browser.AlphabeticSearch('B', jump), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(jump.page, 1u);
  EXPECT_EQ(jump.index, 0u);
  const int before = server.actions;
  ASSERT_EQ(browser.AlphabeticSearch('Z', jump), BV_IPC_UPNP_STATUS_OK);
  // Zulu 200 opens page 2.
  EXPECT_EQ(jump.page, 2u);
  EXPECT_EQ(server.actions, before);  // answered from the index
}

TEST_F(ControllerTest, RefusedServerAndBadAnswers) {
  BrowsePage page;
  // With refuse every action answers 801.
  server.refuse = true;
  ServerList list;
  ASSERT_EQ(browser.GetServerList(list), BV_IPC_UPNP_STATUS_OK);
  // A refusing server is still listed, but as not accessible.
  EXPECT_EQ(list.entries[0].accessible, 0);
  EXPECT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_ACCESS_REFUSED);
  EXPECT_EQ(browser.FServerSelection, 1);
  server.refuse = false;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  // Every DIDL now comes back cut short, with a newline and a forged log line.
  server.malformed = true;
  bool isItem = false;
  uint16_t status = 0;
  PlayItem item;
  // Standard output is captured to check what the controller logs about the bad answers.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(browser.OpenEntry(0, isItem, status, page, item));
  EXPECT_EQ(status, BV_IPC_UPNP_STATUS_BROWSE_ERROR);
  EXPECT_EQ(browser.Search(kSearchTitle, "a", page), BV_IPC_UPNP_STATUS_BROWSE_ERROR);
  // The server's answer reaches the log without its control bytes.
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("can't parse"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("\n[BrisvalDMC] forged"), std::string::npos) << logged;
  // The verify pass drops the silent server but keeps the refusing one.
  server.malformed = false;
  server.refuse = true;
  // The verify pass runs with the network marked up. Device 1 answers a connection error, device 0
  // an 801 refusal.
  browser.FNetworkUp = 1;
  browser.CtrlPointVerifyTimeouts();
  // The list is read under the controller's own mutex.
  std::lock_guard<std::mutex> lock(browser.FDeviceListMutex);
  EXPECT_EQ(browser.FDeviceList.getDevCount(), 1u);
  EXPECT_NE(browser.FDeviceList.getDeviceByNumber(0), nullptr);
}

TEST(ControllerDiscoveryTest, DescriptionsAreCheckedAgainstTheSender) {
  TBrisvalUPnPAVMediaController browser{nullptr};
  // Builds a description whose URLBase is the sender's host, with the given control URL and name
  // elements.
  auto describe = [](const char* control, const char* name) {
    std::string xml =
        "<root><URLBase>http://10.0.0.5:8200/</URLBase><device><UDN>uuid:1</UDN>" +
        std::string(name) +
        "<serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1"
        "</serviceType><serviceId>cd</serviceId><controlURL>" +
        control +
        "</controlURL><eventSubURL>/evt</eventSubURL></service></serviceList>"
        "</device></root>";
    return ixmlParseBuffer(xml.c_str());
  };
  // A control URL on another host (the appliance's own link here) is refused.
  IXML_Document* forged = describe("http://127.0.0.1:2005/", "");
  browser.AddDevice(forged, "http://10.0.0.5:8200/desc.xml", "10.0.0.5");
  ixmlDocument_free(forged);
  EXPECT_EQ(browser.FDeviceList.getDevCount(), 0u);
  // No friendlyName: added with an empty name, relative URLs resolved.
  IXML_Document* plain = describe("ctl", "");
  browser.AddDevice(plain, "http://10.0.0.5:8200/desc.xml", "10.0.0.5");
  browser.AddDevice(plain, "http://10.0.0.5:8200/desc.xml", "10.0.0.5");  // known: once
  ixmlDocument_free(plain);
  ASSERT_EQ(browser.FDeviceList.getDevCount(), 1u);
  const TDevice* d = browser.FDeviceList.getDeviceAt(0);
  EXPECT_EQ(d->FNumber, 0);
  EXPECT_EQ(d->FFriendlyName, "");
  EXPECT_EQ(d->FService.FControlURL, "http://10.0.0.5:8200/ctl");
}

}  // namespace

TEST(ControllerServiceTypes, ContentDirectoryOfAnyVersionFromOne) {
  const struct {
    const char* type;
    bool taken;
  } cases[] = {
      {"urn:schemas-upnp-org:service:ContentDirectory:1", true},
      {"urn:schemas-upnp-org:service:ContentDirectory:2", true},
      {"urn:schemas-upnp-org:service:ContentDirectory:3", true},
      {"urn:schemas-upnp-org:service:ContentDirectory:0", false},
      {"urn:schemas-upnp-org:service:ContentDirectory:", false},
      {"urn:schemas-upnp-org:service:ContentDirectory:1x", false},
      {"urn:schemas-upnp-org:service:ContentDirectory", false},
      {"urn:schemas-upnp-org:service:AVTransport:1", false},
      {nullptr, false},
  };
  // The version after the last colon must be a whole number from 1 up with nothing after it.
  // Another service, a missing version and a null pointer are refused.
  for (const auto& c : cases)
    EXPECT_EQ(TBrisvalUPnPAVMediaController::IsContentDirectoryType(c.type), c.taken)
        << (c.type ? c.type : "null");
}

TEST_F(ControllerTest, SearchTextGoesOutInUtf8) {
  BrowsePage page;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  // The controller's text is Latin-1: J, o acute, g, a.
  browser.Search(kSearchTitle, "J\xF3ga", page);
  // The title search adds a class clause for audio items, and the one Latin-1 byte goes out as two
  // UTF-8 bytes.
  EXPECT_TRUE(
      server.Sent("dc:title contains \"J\xC3\xB3ga\" and upnp:class derivedfrom "
                  "\"object.item.audioItem\""));
}

// A server whose parentID names another container than the one the user
// came from (here the root): going back follows the user's way.
TEST_F(ControllerTest, ParentFollowsTheWayInNotTheServersParentId) {
  // Sub 5.c1, entry 1 of Small, now claims the root as its parent.
  server.nodes["5.c1"].parent = "0";
  BrowsePage page;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  bool isItem = false;
  uint16_t status = 0;
  PlayItem item;
  ASSERT_TRUE(browser.OpenEntry(2, isItem, status, page, item));  // Small
  ASSERT_EQ(status, BV_IPC_UPNP_STATUS_OK);
  ASSERT_TRUE(browser.OpenEntry(1, isItem, status, page, item));  // its second Sub
  ASSERT_EQ(status, BV_IPC_UPNP_STATUS_EMPTY);
  // Going back follows the way the user came, to Small with the focus on entry 1, not to the root
  // the server names.
  ASSERT_EQ(browser.OpenParent(page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.title, "Small");
  EXPECT_EQ(page.entries.size(), 8u);
  EXPECT_EQ(page.focus, 1u);
}

TEST_F(ControllerTest, ServerSelectedAgainAfterATrackOpensOnItsFirstEntry) {
  BrowsePage page;
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  bool isItem = false;
  uint16_t status = 0;
  PlayItem item;
  ASSERT_TRUE(browser.OpenEntry(2, isItem, status, page, item));  // Small
  // Entry 7 of Small is its fifth track, after the three Sub containers.
  ASSERT_TRUE(browser.OpenEntry(7, isItem, status, page, item));  // its last track
  ASSERT_TRUE(isItem);
  ASSERT_EQ(status, BV_IPC_UPNP_STATUS_OK);
  // Selecting the server again starts at the root, with the focus on its first entry rather than
  // on the track last played.
  ASSERT_EQ(browser.SelectServer(0, page), BV_IPC_UPNP_STATUS_OK);
  EXPECT_EQ(page.entries.size(), 3u);
  EXPECT_EQ(page.focus, 0u);
}
