/*
 * Tests the menu and preset store on its own, with a fake clock, a time ini in a sandbox and a
 * listener that records every call. It checks how many menus are kept and which one goes first,
 * and which service answers are accepted for each request kind. It also checks how the
 * cache-control part sets validity and asks for refreshes, when a DateTime answer sets the clock,
 * and that a redirection needs a proof that holds. The listener is set after construction and
 * before any answer is applied.
 */
#include "cache/TBrisvalCacheManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "cache/TBrisvalListenerCacheManager.h"
#include "platform/FakeClock.h"
#include "tests/support/TestSandbox.h"

using ServiceProtocol::ServiceRequestKind;

namespace {

// Counts every notification. OnAuthentication records the proof and returns proofHolds so a test
// can make it fail. OnNewServer accepts and counts every redirection.
struct RecordingListener : TBrisvalListenerCacheManager {
  std::vector<int> reload;
  int presets = 0, favourites = 0, clockSet = 0, redirects = 0;
  std::vector<std::string> proofs;
  bool proofHolds = true;
  void OnMenuToReload(int id) override { reload.push_back(id); }
  void OnPresetsMustUpdate() override { ++presets; }
  void OnFavouritesMustUpdate() override { ++favourites; }
  void OnClockSet() override { ++clockSet; }
  bool OnAuthentication(const std::string& proof, const std::string&) override {
    proofs.push_back(proof);
    return proofHolds;
  }
  bool OnNewServer(const std::string&, const std::string&, uint16_t, const std::string&) override {
    ++redirects;
    return true;
  }
};

// A menu document with the given id and IsCachable flag. extra goes inside the root before the
// menu, e.g. an Authentication or Cache part.
std::string Menu(int id, int cachable = 1, const std::string& extra = "") {
  return "<Brisval Version=\"1.5.0\">" + extra + "<Menu MenuID=\"" + std::to_string(id) +
         "\" Title=\"M\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"" + std::to_string(cachable) +
         "\"><Node><MenuItem MenuID=\"9\" Title=\"x\" IconID=\"1\" /></Node></Menu></Brisval>";
}

// Presets only. "<Brisval>" is 9 characters, so inserting at 9 puts a part right after the opening
// root tag.
const char* kPresets =
    "<Brisval><Presets><Preset Button=\"1\" MenuID=\"5\" Title=\"P\" IconID=\"1\" "
    "/></Presets></Brisval>";

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<TBrisvalCacheManager>(clock, timeIni);
    store->listener = &listener;
  }
  void WriteTimeIni(const char* text) { box.Write("BrisvalTime.ini", text); }

  TestSandbox box{"cache-manager", TestSandbox::RootVariable::kKeep};
  // Declared after box, so the path is taken once the sandbox exists.
  const std::string timeIni = box.Path("BrisvalTime.ini");
  FakeClock clock;
  RecordingListener listener;
  std::unique_ptr<TBrisvalCacheManager> store;
};

}  // namespace

// The store keeps 200 menus, so the 201st pushes out menu 1, the oldest.
TEST_F(ManagerTest, TwoHundredAndOneMenusPushOutTheFirst) {
  for (int id = 1; id <= 201; ++id) store->StoreMenu(id, "m" + std::to_string(id));
  std::string text;
  bool expired;
  EXPECT_FALSE(store->FindMenu(1, text, expired));
  EXPECT_TRUE(store->FindMenu(2, text, expired));
  EXPECT_EQ(store->MenuCount(), 200);
  // Storing again a menu that is there moves it to the front, drops nothing.
  store->StoreMenu(2, "again");
  EXPECT_EQ(store->MenuCount(), 200);
  // Since storing 2 again moved it to the front, the oldest is now 3, and storing 300 drops it.
  store->StoreMenu(300, "new");  // now 3 is the oldest
  EXPECT_TRUE(store->FindMenu(2, text, expired));
  EXPECT_EQ(text, "again");
  EXPECT_FALSE(store->FindMenu(3, text, expired));
}

TEST_F(ManagerTest, AcceptanceByRequestKindAndAccountErrors) {
  EXPECT_TRUE(store->ApplyServiceAnswer(Menu(5), ServiceRequestKind::Menu));
  std::string text;
  bool expired;
  ASSERT_TRUE(store->FindMenu(5, text, expired));
  EXPECT_TRUE(expired) << "no cache-control part yet: everything counts as expired";

  // A presets document is no answer to a menu request...
  EXPECT_FALSE(store->ApplyServiceAnswer(kPresets, ServiceRequestKind::Menu));
  // The refused presets were not stored either.
  EXPECT_FALSE(store->GetPresets(text, expired));
  // ...unless it carries an account error, which goes to the controller.
  std::string withError = std::string(kPresets).insert(
      9, "<Authentication><Error Code=\"666\" Title=\"X\" /></Authentication>");
  // Error code 666 makes the answer accepted although its content does not fit the kind.
  EXPECT_TRUE(store->ApplyServiceAnswer(withError, ServiceRequestKind::Menu));
  // Code 1 is no error: the content must fit.
  std::string code1 = std::string(kPresets).insert(
      9, "<Authentication><Error Code=\"1\" Title=\"X\" /></Authentication>");
  EXPECT_FALSE(store->ApplyServiceAnswer(code1, ServiceRequestKind::Menu));
  // Empty text and a page that is not Brisval XML are refused.
  EXPECT_FALSE(store->ApplyServiceAnswer("", ServiceRequestKind::Menu));
  EXPECT_FALSE(store->ApplyServiceAnswer("<html>busy</html>", ServiceRequestKind::Presets));

  // Not cachable: the stored menu goes and nothing is stored.
  EXPECT_TRUE(store->ApplyServiceAnswer(Menu(5, 0), ServiceRequestKind::Menu));
  EXPECT_FALSE(store->FindMenu(5, text, expired));
  // A transaction about a menu removes it.
  store->StoreMenu(700, "x");
  const char* transaction =
      "<Brisval><Transaction TransactionID=\"1\" MenuID=\"700\" BackMenuID=\"0\"><Screen "
      "Title=\"T\"><TextLines><TextLine Position=\"1\">a</TextLine></TextLines></Screen>"
      "</Transaction></Brisval>";
  // The transaction names MenuID 700, so the stored menu 700 is removed.
  EXPECT_TRUE(store->ApplyServiceAnswer(transaction, ServiceRequestKind::Transaction));
  EXPECT_FALSE(store->FindMenu(700, text, expired));
}

TEST_F(ManagerTest, CacheControlSetsValidityAndRefreshOrders) {
  const std::string cache =
      "<Cache ValidityMenus=\"60\" ValidityPresets=\"0\" ValidityFavourites=\"10\">"
      "<MustUpdateMenus><MenuID>7</MenuID><!-- x --><MenuID>3</MenuID></MustUpdateMenus>"
      "<MustUpdatePresets /></Cache>";
  store->StoreMenu(3, "three");
  // Menu 3 is stored and 7 is not, so a menu answer reloads only 3. MustUpdatePresets counts one
  // presets refresh, and the XML comment between the ids is skipped.
  EXPECT_TRUE(store->ApplyServiceAnswer(Menu(8, 1, cache), ServiceRequestKind::Menu));
  EXPECT_EQ(listener.reload, (std::vector<int>{3})) << "menu answer: only stored menus reload";
  EXPECT_EQ(listener.presets, 1);
  EXPECT_EQ(listener.favourites, 0);

  listener.reload.clear();
  EXPECT_TRUE(
      store->ApplyServiceAnswer("<Brisval>" + cache + "</Brisval>", ServiceRequestKind::Cache));
  // A Cache answer asks for every listed menu, in document order.
  EXPECT_EQ(listener.reload, (std::vector<int>{7, 3}));

  std::string text;
  bool expired = true;
  // Validity 60 s: 59 s after menu 8 was stored it is fresh, and at 61 s it is expired.
  clock.Advance(59000000);
  ASSERT_TRUE(store->FindMenu(8, text, expired));
  EXPECT_FALSE(expired);
  clock.Advance(2000000);
  ASSERT_TRUE(store->FindMenu(8, text, expired));
  EXPECT_TRUE(expired);
  // A cache-control part alone is no answer to a menu request.
  EXPECT_FALSE(
      store->ApplyServiceAnswer("<Brisval>" + cache + "</Brisval>", ServiceRequestKind::Menu));
}

// With IsManual=1 the Offset of 3600 is added to the service time; with IsManual=0 it is not. Each
// applied time calls OnClockSet once.
TEST_F(ManagerTest, ClockFromTheServiceOnlyWhenPlausible) {
  const char* dt = "<Brisval><DateTime Date=\"15/06/2031\" GMTTime=\"10:00:00\" /></Brisval>";
  WriteTimeIni("[UserTime]\nOffset=3600\nIsManual=1\n");
  EXPECT_TRUE(store->ApplyServiceAnswer(dt, ServiceRequestKind::DateTime));
  EXPECT_EQ(clock.Time(), 1939284000 + 3600);
  EXPECT_EQ(listener.clockSet, 1);

  WriteTimeIni("[UserTime]\nOffset=3600\nIsManual=0\n");
  EXPECT_TRUE(store->ApplyServiceAnswer(dt, ServiceRequestKind::DateTime));
  EXPECT_EQ(clock.Time(), 1939284000);
  EXPECT_EQ(listener.clockSet, 2);

  // The device's own first-boot date and an impossible day are not applied.
  for (const char* bad :
       {"<Brisval><DateTime Date=\"01/01/2006\" GMTTime=\"00:00:00\" /></Brisval>",
        "<Brisval><DateTime Date=\"31/02/2031\" GMTTime=\"10:00:00\" /></Brisval>"}) {
    // The result is not checked; the clock and the OnClockSet count show nothing was applied.
    store->ApplyServiceAnswer(bad, ServiceRequestKind::DateTime);
    EXPECT_EQ(clock.Time(), 1939284000) << bad;
    EXPECT_EQ(listener.clockSet, 2) << bad;
  }
}

// Validity 600 makes menu 4 fresh. A DateTime answer with no cache part then expires it, even one
// clock unit later.
TEST_F(ManagerTest, DateTimeWithoutCacheControlExpiresEverything) {
  store->ApplyServiceAnswer(
      Menu(4, 1,
           "<Cache ValidityMenus=\"600\" ValidityPresets=\"600\" ValidityFavourites=\"600\" />"),
      ServiceRequestKind::Menu);
  std::string text;
  bool expired = true;
  ASSERT_TRUE(store->FindMenu(4, text, expired));
  EXPECT_FALSE(expired);
  store->ApplyServiceAnswer(
      "<Brisval><DateTime Date=\"15/06/2031\" GMTTime=\"10:00:00\" /></Brisval>",
      ServiceRequestKind::DateTime);
  clock.Advance(1);
  ASSERT_TRUE(store->FindMenu(4, text, expired));
  EXPECT_TRUE(expired);
}

TEST_F(ManagerTest, RedirectionOnlyAfterAProofThatHolds) {
  const std::string redirect =
      "<SetNewSvcAddress Host=\"b.test\" IPAddress=\"10.0.0.2\" Port=\"81\">v2</SetNewSvcAddress>";
  const std::string sync =
      "<Synchronization><DefaultSonaretPassword>P</DefaultSonaretPassword>"
      "<SetNewSonaretToken>T</SetNewSonaretToken></Synchronization>";
  // Without a proof in the answer the redirection goes to the listener's checks.
  store->ApplyServiceAnswer(Menu(1, 1, "<Authentication>" + redirect + "</Authentication>"),
                            ServiceRequestKind::Menu);
  EXPECT_EQ(listener.redirects, 1);
  listener.proofHolds = false;
  store->ApplyServiceAnswer(Menu(1, 1, "<Authentication>" + sync + redirect + "</Authentication>"),
                            ServiceRequestKind::Menu);
  // The proof checked is the DefaultSonaretPassword text, "P". It fails, so OnNewServer is not
  // called.
  EXPECT_EQ(listener.proofs, (std::vector<std::string>{"P"}));
  EXPECT_EQ(listener.redirects, 1) << "a redirection with a failed proof is not applied";
  listener.proofHolds = true;
  store->ApplyServiceAnswer(Menu(1, 1, "<Authentication>" + sync + redirect + "</Authentication>"),
                            ServiceRequestKind::Menu);
  // Once the proof holds, the same answer reaches OnNewServer.
  EXPECT_EQ(listener.redirects, 2);
}
