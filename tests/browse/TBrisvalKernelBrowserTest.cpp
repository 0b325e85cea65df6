/*
 * Tests the main source browser's top menu. It checks how the fixed entries mix with the service's
 * root menu in normal and alarm mode, how alarm choices are reported, and which source screen
 * Left-from-play reopens. A copy of a selected-item record must keep its whole history. Each test
 * builds a Browser, calls Enter and Draw, and answers the cache requests through the bench, in
 * that order. Results are read from the entry list, the selected list value, the child screen and
 * the listener logs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/browse/TBrisvalKernelBeep.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelDigitalMedia.h"
#include "kernel/browse/TBrisvalKernelRadio.h"
#include "kernel/browse/TBrisvalKernelUsbKey.h"
#include "tests/support/TestSandbox.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;
using Texts = std::vector<std::string>;

// Keeps copies of each item the browser reports in alarm mode, in the order they came.
class AlarmLog : public TBrisvalKernelBrowserListener {
 public:
  void OnItemSelected(TBrisvalKernelButton*, const Item* item) override { items.push_back(*item); }
  std::vector<Item> items;
};

// Root menu rows with ids 1001 to 1000 + n and titles S1 to Sn.
std::vector<MenuRow> Roots(int n) {
  std::vector<MenuRow> rows;
  for (int i = 1; i <= n; i++) rows.push_back({1000 + i, "S" + std::to_string(i), 1});
  return rows;
}

// Every entry in the browser's list is taken as a TBrisvalKernelBrowserEntry, and its text is
// read.
Texts EntryTexts(const TBrisvalKernelBrowser& browser) {
  Texts out;
  for (int i = 0; i < browser.entries.count; i++)
    out.push_back(
        static_cast<const TBrisvalKernelBrowserEntry*>(browser.entries.Get(i))->text.GetString());
  return out;
}

// The fixed entries' texts, as EntryTexts reads them back.
const char* const kMedia = "<KERNEL_BROWSER_DIGITAL_MEDIA_NETWORK_MENU>";
const char* const kFav = "<KERNEL_BROWSER_FAVOURITE_TITLE>";
const char* const kConfig = "<KERNEL_BROWSER_CONFIGURATION_TITLE>";
const char* const kEconomy = "<KERNEL_BROWSER_ECONOMY_TITLE>";
const char* const kBeep = "<KERNEL_PLAY_BEEP>";
const char* const kPresets = "<KERNEL_BROWSER_PRESET_TITLE>";

struct Browser {
  // Alarm mode gets no play screen and shows the presets and beep entries; normal mode shows media
  // servers, favourites and configuration. b is declared before browser, so the bench exists when
  // its members' addresses are passed here.
  explicit Browser(bool alarm)
      : browser(&b.display.client, &b.cache, alarm ? nullptr : &b.play, &b.upnp, &b.tool,
                &b.clock) {
    browser.owner = &owner;
    browser.showServiceMenu = 1;
    browser.showUsbKey = 1;
    if (alarm) {
      browser.alarmListener = &alarmLog;
      browser.showPresets = 1;
      browser.showBeep = 1;
    } else {
      browser.showMediaServers = 1;
      browser.showFavourites = 1;
      browser.showConfiguration = 1;
    }
  }
  BrowseBench b;
  ListenerLog owner;
  AlarmLog alarmLog;
  TBrisvalKernelBrowser browser;
};

// Normal mode puts the fixed entries between the roots, as the five-root case shows. Alarm mode
// leads with the current source, then beep, the roots and presets. When the current source is the
// beep, only one beep entry is shown.
TEST(BrowserTopMenu, OrderOfTheEntriesByRootMenuSizeAndMode) {
  struct Case {
    bool alarm;
    int sourceKind;  // alarm's current source
    int roots;
    Texts want;
  } cases[] = {
      {false, 0, 0, {kMedia, kFav, kConfig, kEconomy}},
      {false, 0, 1, {"S1", kMedia, kFav, kConfig, kEconomy}},
      {false, 0, 5, {"S1", "S2", kMedia, "S3", kFav, "S4", "S5", kConfig, kEconomy}},
      {true, Item::kKindFile, 2, {"song.mp3", kBeep, "S1", "S2", kPresets}},
      {true, Item::kKindBeep, 1, {kBeep, "S1", kPresets}},
  };
  for (const Case& c : cases) {
    Browser t(c.alarm);
    t.browser.Enter(0);
    if (c.alarm) t.browser.SetAlarmContext(1, 2, c.sourceKind, TMAString("song.mp3"), 0);
    t.browser.Draw();
    // Before the root menu is answered, no list value is selected.
    EXPECT_EQ(t.browser.GetSelectedListValue(), 0) << "drawn before the root menu came";
    // Answer replies to the last request written, which here must be the root menu request for
    // menu 0.
    const CacheRequest root = t.b.Answer(MenuXml(0, "Root", Roots(c.roots)));
    EXPECT_EQ(root.command, CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ);
    EXPECT_EQ(root.menuID, 0u);
    EXPECT_EQ(EntryTexts(t.browser), c.want) << c.alarm << " " << c.roots;
    // The menu was built with its first row selected.
    EXPECT_EQ(t.browser.GetSelectedListValue(),
              reinterpret_cast<intptr_t>(t.browser.entries.Get(0)));
  }
}

TEST(BrowserTopMenu, AComebackSelectsSettingsAndAnUnansweredRootMenuGivesWayToLeft) {
  Browser t(false);
  t.browser.Enter(0);
  // Coming back this way must select the configuration entry, which has no target screen.
  t.browser.openedFromOutside = 1;  // as the main object's ShowBrowser does
  t.browser.Draw();
  t.b.Answer(MenuXml(0, "Root", Roots(3)));
  const auto* selected =
      reinterpret_cast<const TBrisvalKernelBrowserEntry*>(t.browser.GetSelectedListValue());
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->target, nullptr);
  EXPECT_EQ(selected->value, TBrisvalKernelBrowserEntry::kActionConfiguration);

  // No answer: nothing drawn until Left cancels; then the other sources.
  t.browser.Draw();
  t.b.Requests();
  EXPECT_EQ(t.browser.entries.count, 0);
  t.browser.OnKeyLeft(0, 0);
  t.b.Requests();
  EXPECT_EQ(t.b.cancels, 1);
  EXPECT_EQ(EntryTexts(t.browser), (Texts{kMedia, kFav, kConfig, kEconomy}));
}

TEST(BrowserAlarm, CurrentSourceAndBeepAreChosenAtOnce) {
  Browser t(true);
  t.browser.Enter(0);
  t.browser.SetAlarmContext(1, 1, Item::kKindFile, TMAString("song.mp3"), 0);
  t.browser.Draw();
  t.b.Answer(MenuXml(0, "Root", Roots(1)));
  // Selecting the current source reports kKindKeepSource, not the file itself.
  t.browser.OnKeySelect(0, 0);  // the current-source entry
  ASSERT_EQ(t.alarmLog.items.size(), 1u);
  EXPECT_EQ(t.alarmLog.items[0].Kind, Item::kKindKeepSource);

  t.browser.OnKeyDown(0, 0);  // the beep entry: chosen without its list
  t.b.display.Drain();
  t.browser.OnKeyRight(0, 0);
  ASSERT_EQ(t.alarmLog.items.size(), 2u);
  EXPECT_EQ(t.alarmLog.items[1].Kind, Item::kKindBeep);
  EXPECT_STREQ(t.alarmLog.items[1].BeepPath.GetString(), TBrisvalKernelBeep::kBeepPath);
  // Choosing the beep draws nothing new and opens no child screen.
  EXPECT_TRUE(t.b.display.Drain().empty());
  EXPECT_EQ(t.browser.child, nullptr);
}

TEST(BrowserAlarm, AStationSourceIsNamedThroughTheServiceFirst) {
  Browser t(true);
  t.browser.Enter(0);
  // A station source has no text of its own. Its menu 4242 is looked up first, and the asset's
  // title becomes the entry text before the root menu is asked for.
  t.browser.SetAlarmContext(1, 1, Item::kKindStation, TMAString(""), 4242);
  t.browser.Draw();
  const CacheRequest lookup = t.b.Answer(AssetXml(4242, "Jazz", 77));
  EXPECT_EQ(lookup.menuID, 4242u);
  EXPECT_STREQ(t.browser.alarmSourceText.GetString(), "Jazz");
  t.b.Answer(MenuXml(0, "Root", Roots(0)));
  EXPECT_EQ(EntryTexts(t.browser), (Texts{"Jazz", kBeep, kPresets}));
  t.browser.OnKeySelect(0, 0);
  ASSERT_EQ(t.alarmLog.items.size(), 1u);
  EXPECT_EQ(t.alarmLog.items[0].Kind, Item::kKindStation);
  EXPECT_EQ(t.alarmLog.items[0].MenuID, 4242);
  EXPECT_STREQ(t.alarmLog.items[0].Title.GetString(), "Jazz");
}

// Left from the play screen reopens the source of what the user chose
// last. A key file's path stays held when a media server's track or a
// renderer's URI follows it: it must not lead back to the key then.
TEST(BrowserPlayingSource, TheChosenItemsOwnSourceWhateverWasPlayedBefore) {
  // Creates a sandbox with one file under key/Music to stand for a USB key.
  TestSandbox box{"browser-source", TestSandbox::RootVariable::kKeep};
  box.Write("key/Music/a.mp3", "x");
  const std::string key = box.Path("key");
  Item file;
  file.Kind = Item::kKindFile;
  file.Path = (key + "/Music/a.mp3").c_str();
  file.Title = "a";
  Item track;
  track.Kind = Item::kKindMediaItem;
  track.Url = "http://10.0.0.2:8200/MediaItems/1.mp3";
  track.MediaTitle = "Track";
  enum class Then { kNothing, kTrack, kRenderer };
  struct Case {
    const char* what;
    Then then;
    bool key;
    bool media;
  } cases[] = {
      {"a key file", Then::kNothing, true, false},
      {"a track after a key file", Then::kTrack, false, true},
      {"a renderer's URI after a key file", Then::kRenderer, false, false},
  };
  for (const Case& c : cases) {
    Browser t(false);
    t.browser.Enter(0);
    t.browser.OnUsbKey(&t.b.tool, true, TMAString(key.c_str()));
    t.browser.OnItemSelected(t.browser.usbKey, &file);
    if (c.then == Then::kTrack) t.browser.OnItemSelected(t.browser.digitalMedia, &track);
    if (c.then == Then::kRenderer)
      t.b.play.SetRendererUri(TMAString("http://10.0.0.3/r.mp3"), TMAString("R"), TMAString(""));
    // Entering again before ShowCurrentSource is what the browser receives when coming back from
    // play.
    t.browser.Enter(0);
    t.browser.ShowCurrentSource();
    EXPECT_EQ(t.browser.child == t.browser.usbKey, c.key) << c.what;
    EXPECT_EQ(t.browser.child == t.browser.digitalMedia, c.media) << c.what;
    if (c.key) {
      // The key screen is reopened at the folder holding the chosen file.
      EXPECT_STREQ(t.browser.usbKey->currentFolder.GetString(), (key + "/Music").c_str());
    }
    if (!c.key && !c.media) {
      EXPECT_EQ(t.browser.child, nullptr) << c.what;  // the top menu
    }
  }
}

TEST(SelectedItem, ACopyCarriesTheWholeHistory) {
  Item a;
  EXPECT_EQ(a.Kind, 0);
  EXPECT_EQ(a.Depth, 0);
  EXPECT_EQ(a.Title.GetLength(), 0);
  a.Depth = Item::kMaxDepth;
  // Fills all kHistorySize slots; the assertions below need at least 32 of them, and kMaxDepth
  // must be 31.
  for (int i = 0; i < Item::kHistorySize; i++) a.History[i] = 100u + i;
  a.Document = "doc";
  const Item b = a;
  EXPECT_EQ(b.Depth, 31);
  EXPECT_EQ(b.History[31], 131u);
  EXPECT_EQ(b.History[0], 100u);
  EXPECT_STREQ(b.Document.GetString(), "doc");
}

}  // namespace
