#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BrowseTestSupport.h"
#include "framework/links/AudioLink.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelKeyFolder.h"
#include "kernel/browse/TBrisvalKernelUsbKey.h"
#include "platform/ConfinedRoot.h"
#include "tests/support/HostileTitles.h"
#include "tests/support/LinkChainKey.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/TestSandbox.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;

// A key in a temporary folder:
//   key/Song.MP3 talk.ra notes.txt tunemp3 .mp3 x.wav
//   key/.hidden/               key/Album/a.wav Album/Sub/b.m4a
//   key/out -> /etc (a link out) key/in -> Album (a link within)
//   key/etc-file -> /etc/hostname
class UsbKeyTest : public ::testing::Test {
 protected:
  UsbKeyTest() : usb(&b.display.client, &b.play, &b.tool) {
    box.MakeFolders({"key/.hidden", "key/Album/Sub"});
    for (const char* f : {"Song.MP3", "talk.ra", "notes.txt", "tunemp3", ".mp3", "x.wav"}) Touch(f);
    Touch("Album/a.wav");
    Touch("Album/Sub/b.m4a");
    EXPECT_EQ(symlink("/etc", (key + "/out").c_str()), 0);
    EXPECT_EQ(symlink("Album", (key + "/in").c_str()), 0);
    EXPECT_EQ(symlink("/etc/hostname", (key + "/etc-file.mp3").c_str()), 0);
    usb.buttonListener = &owner;
    usb.browserListener = &choices;
  }
  void Touch(const std::string& name) { box.Write("key/" + name, "x"); }
  // The key plugged at path: its folder opened and given to the play
  // screen, as the main object does, and the screen told of it.
  void Mount(const std::string& path) {
    (void)keyRoot.Open(path);
    b.play.SetUsbKeyMount(&keyRoot);
    usb.SetMountState(true, path.c_str());
  }

  // The rows shown: "name" for a folder, "name*" for a file.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (int i = 0; i < usb.rows.count; i++) {
      const auto* row = static_cast<const Item*>(usb.rows.Get(i));
      const std::string path = row->Path.GetString();
      out.push_back(row->IsFolder ? path.substr(path.rfind('/') + 1)
                                  : std::string(row->Title.GetString()) + "*");
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  const Item* Selected() { return reinterpret_cast<const Item*>(usb.GetSelectedListValue()); }
  void SelectRow(const std::string& path) {
    for (int i = 0; i < usb.rows.count; i++) {
      const auto* row = static_cast<const Item*>(usb.rows.Get(i));
      if (path == row->Path.GetString()) usb.SelectListValue(reinterpret_cast<intptr_t>(row));
    }
  }

  BrowseBench b;
  ListenerLog owner;
  ChoiceLog choices;
  TBrisvalKernelUsbKey usb;
  TestSandbox box{"usbkey", TestSandbox::RootVariable::kKeep};
  ConfinedRoot keyRoot;
  const std::string key = box.Path("key");
};

TEST(UsbKeyNames, SuffixesCaseAndShortNames) {
  struct Case {
    const char* name;
    bool accepted;
    const char* shown;
  } cases[] = {
      {"Song.MP3", true, "Song"}, {"talk.ra", true, "talk"}, {"notes.txt", false, ""},
      {"tunemp3", true, "tun"},   {"a.Wma", true, "a"},      {"clip.3g2", true, "clip"},
      {"x.rm", true, "x"},        {".mp3", false, ""},       {"mp3", false, ""},
      {"ra", false, ""},          {"b.flac", false, ""},     {"song.mp3.txt", false, ""},
  };
  for (const Case& c : cases) {
    TMAString shown;
    EXPECT_EQ(TBrisvalKernelKeyFolder::AcceptedName(c.name, shown), c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_STREQ(shown.GetString(), c.shown) << c.name;
    }
  }
}

TEST(UsbKeyNames, PathsAreNormalised) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/mnt/usb/", "/mnt/usb"},
               {"/mnt//usb", "/mnt/usb"},
               {"/mnt/usb/a/../b", "/mnt/usb/b"},
               {"/mnt/usb/../../etc", "/etc"},
               {"/", "/"},
               {"", "/"}};
  for (const Case& c : cases)
    EXPECT_STREQ(TBrisvalKernelUsbKey::Normalised(c.in).GetString(), c.out) << c.in;
}

TEST_F(UsbKeyTest, ListsFoldersAndPlayableFilesNotLinksOut) {
  Mount(key + "/");  // a trailing "/" as a service may send it
  usb.Enter(0);
  usb.Draw();
  EXPECT_STREQ(usb.currentFolder.GetString(), key.c_str());
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{".hidden", "Album", "Song*", "in", "talk*", "tun*", "x*"}));
  EXPECT_EQ(usb.folderCut, 0);
}

TEST_F(UsbKeyTest, WalkingDownAndBackNeverLeavesTheKey) {
  Mount(key);
  usb.Enter(0);
  usb.Draw();
  SelectRow(key + "/Album");
  usb.OnKeyRight(0, 0);
  EXPECT_STREQ(usb.currentFolder.GetString(), (key + "/Album").c_str());
  SelectRow(key + "/Album/Sub");
  usb.OnKeySelect(0, 0);
  EXPECT_EQ(Rows(), std::vector<std::string>{"b*"});

  // Back up: each parent with the folder just left selected.
  usb.OnKeyLeft(0, 0);
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->Path.GetString(), (key + "/Album/Sub").c_str());
  usb.OnKeyLeft(0, 0);
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->Path.GetString(), (key + "/Album").c_str());
  EXPECT_TRUE(owner.finished.empty());
  usb.OnKeyLeft(0, 0);
  EXPECT_EQ(owner.finished.size(), 1u);

  // A folder asked for above the key, or through "..", lists the key.
  usb.ListDirectory((key + "/..").c_str(), "");
  EXPECT_STREQ(usb.currentFolder.GetString(), key.c_str());
  usb.ListDirectory("/etc", "");
  EXPECT_STREQ(usb.currentFolder.GetString(), key.c_str());

  // A link within the key opens and Left walks back along its name.
  SelectRow(key + "/in");
  usb.OnKeyRight(0, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Sub", "a*"}));
  usb.OnKeyLeft(0, 0);
  EXPECT_STREQ(usb.currentFolder.GetString(), key.c_str());
}

TEST_F(UsbKeyTest, AFileGoesToTheBrowserAndLongLeftOrHomeGoNext) {
  Mount(key);
  usb.Enter(0);
  usb.Draw();
  SelectRow(key + "/Song.MP3");
  usb.OnKeySelect(0, 0);
  ASSERT_EQ(choices.chosen.size(), 1u);
  EXPECT_EQ(choices.chosen[0].Kind, Item::kKindFile);
  EXPECT_STREQ(choices.chosen[0].Path.GetString(), (key + "/Song.MP3").c_str());
  EXPECT_STREQ(choices.chosen[0].Title.GetString(), "Song");
  usb.OnKeyLeft(1, 0);
  usb.OnKeyHome(0, 0);
  EXPECT_EQ(owner.next.size(), 2u);
}

TEST_F(UsbKeyTest, ReopenShowsThePlayingFileInItsFolder) {
  Mount(key);
  Item playing;
  playing.Path = (key + "/Album/Sub/b.m4a").c_str();
  usb.ReopenItem(playing);
  EXPECT_STREQ(usb.currentFolder.GetString(), (key + "/Album/Sub").c_str());
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->Path.GetString(), playing.Path.GetString());
  // A file that is gone since it was chosen, or that became a folder: the
  // folder that held it, its row selected while there is one, else the
  // first row (never the path listed as if it were a folder).
  const std::string album = key + "/Album";
  struct Case {
    std::string path;
    std::string selected;
  } cases[] = {{album + "/gone.mp3", ""}, {album + "/Sub", album + "/Sub"}};
  for (const Case& c : cases) {
    playing.Path = c.path.c_str();
    usb.ReopenItem(playing);
    EXPECT_STREQ(usb.currentFolder.GetString(), album.c_str()) << c.path;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Sub", "a*"})) << c.path;
    const auto* first = static_cast<const Item*>(usb.rows.Get(0));
    ASSERT_NE(Selected(), nullptr);
    EXPECT_EQ(Selected()->Path.GetString(),
              c.selected.empty() ? first->Path.GetString() : c.selected)
        << c.path;
  }
}

TEST_F(UsbKeyTest, AnOverFullFolderIsCutAndSaysSo) {
  const std::string many = key + "/Many";
  mkdir(many.c_str(), 0755);
  for (int i = 0; i < TBrisvalKernelKeyFolder::kMaxRows + 5; i++)
    std::ofstream(many + "/t" + std::to_string(i) + ".mp3") << "x";
  Mount(key);
  usb.ListDirectory(many.c_str(), "");
  EXPECT_EQ(usb.rows.count, TBrisvalKernelKeyFolder::kMaxRows);
  EXPECT_EQ(usb.folderCut, 1);
  // The notice row, last (Up from the first row wraps to it), holds no
  // record: choosing it does nothing.
  usb.OnKeyUp(0, 0);
  EXPECT_EQ(Selected(), nullptr);
  const size_t before = choices.chosen.size();
  usb.OnKeySelect(0, 0);
  EXPECT_EQ(choices.chosen.size(), before);
}

TEST_F(UsbKeyTest, AFolderOfFilesThatDoNotPlayIsCutByTheEntriesRead) {
  const struct {
    const char* name;
    int files;  // that do not play
    uint8_t cut;
  } cases[] = {
      {"as many as are read", TBrisvalKernelKeyFolder::kMaxEntriesRead, 0},
      {"one more than are read", TBrisvalKernelKeyFolder::kMaxEntriesRead + 1, 1},
  };
  Mount(key);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = key + "/Notes" + std::to_string(c.files);
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < c.files; i++) std::ofstream(folder + "/n" + std::to_string(i) + ".txt");
    b.display.Drain();
    usb.ListDirectory(folder.c_str(), "");
    EXPECT_EQ(usb.rows.count, 0);
    EXPECT_EQ(usb.folderCut, c.cut);
    const std::vector<std::string> lines = b.display.Trace();
    EXPECT_EQ(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("<KERNEL_BROWSER_USB_FOLDER_CUT>") != std::string::npos;
                          }),
              c.cut == 1);
  }
}

// A folder of the key swapped for a link off it after it was listed (or
// after one of its files began to play) shows nothing from off the key,
// neither in the list nor as the next file when the playing one ends. The
// place the link leads to holds the playing file's name too, so that only
// the confinement stands between the walk and the files there.
TEST_F(UsbKeyTest, AFolderSwappedForALinkOffTheKeyIsNotListedNorPlayedNext) {
  // Outside the key: outside/{a.wav,secret.mp3} and outside/Sub/{b.m4a,secret.mp3}.
  const std::string outside = box.Root() + "/outside";
  mkdir(outside.c_str(), 0755);
  mkdir((outside + "/Sub").c_str(), 0755);
  for (const char* f : {"a.wav", "secret.mp3", "Sub/b.m4a", "Sub/secret.mp3"})
    std::ofstream(outside + "/" + f) << "x";
  const struct {
    const char* name;
    const char* listed;   // the folder listed first
    const char* played;   // the file playing meanwhile
    const char* swapped;  // then swapped for a link out of the key
    const char* target;   // the link's target
    const char* opened;   // then opened
  } cases[] = {
      {"a folder, absolute link", "", "Album/a.wav", "Album", "OUT", "Album"},
      {"a folder, relative link", "", "Album/a.wav", "Album", "../outside", "Album"},
      {"a link within the key", "", "in/a.wav", "in", "OUT", "in"},
      {"the folder above the one opened", "Album", "Album/Sub/b.m4a", "Album", "OUT", "Album/Sub"},
  };
  Mount(key);
  b.play.Enter(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the key's own layout.
    ASSERT_EQ(
        std::system(
            ("rm -rf '" + key + "/Album' '" + key + "/in' '" + box.Root() + "/moved'").c_str()),
        0);
    mkdir((key + "/Album").c_str(), 0755);
    mkdir((key + "/Album/Sub").c_str(), 0755);
    Touch("Album/a.wav");
    Touch("Album/Sub/b.m4a");
    ASSERT_EQ(symlink("Album", (key + "/in").c_str()), 0);

    usb.ListDirectory((key + "/" + c.listed).c_str(), "");
    ASSERT_FALSE(Rows().empty());
    const std::string played = key + "/" + c.played;
    ASSERT_TRUE(b.play.PlayFile(TMAString("x"), played.c_str(), true, false));
    b.audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
    const std::string swapped = key + "/" + c.swapped;
    ASSERT_EQ(rename(swapped.c_str(), (box.Root() + "/moved").c_str()), 0);
    const std::string target = std::string(c.target) == "OUT" ? outside : c.target;
    ASSERT_EQ(symlink(target.c_str(), swapped.c_str()), 0);
    usb.ListDirectory((key + "/" + c.opened).c_str(), "");
    EXPECT_EQ(Rows(), std::vector<std::string>{});

    b.audio.Frames();
    b.display.Drain();
    b.audio.Send(AudioLink::EncodeStopped());  // the file's end: nothing follows it
    for (const auto& f : b.audio.Frames())
      EXPECT_NE(f[2], AudioLink::BV_IPC_AUDIO_TYPE_PLAY_FILE)
          << AudioLink::PayloadText(KernelLinkPair::View(f));
    EXPECT_FALSE(b.play.IsPlaying());
    EXPECT_STREQ(b.play.FilePath().GetString(), played.c_str());
    for (const std::string& line : b.display.Trace())
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

// The files of a folder follow one another as the key's list shows them:
// each next file's title is the name its row shows, whatever bytes the
// name holds, and a benign name still plays.
TEST_F(UsbKeyTest, TheNextFileIsTitledAsItsRowShowsIt) {
  for (const HostileTitle& t : kHostileTitles) Touch("Album/" + t.bytes + ".mp3");
  Mount(key);
  usb.ListDirectory((key + "/Album").c_str(), "");
  std::vector<std::pair<std::string, std::string>> files;  // path, shown
  for (int i = 0; i < usb.rows.count; i++) {
    const auto* row = static_cast<const Item*>(usb.rows.Get(i));
    if (!row->IsFolder) files.emplace_back(row->Path.GetString(), row->Title.GetString());
  }
  ASSERT_EQ(files.size(), kHostileTitles.size() + 1);  // and a.wav
  for (const HostileTitle& t : kHostileTitles) {
    const auto listed = std::find(files.begin(), files.end(),
                                  std::make_pair(key + "/Album/" + t.bytes + ".mp3", t.shown));
    EXPECT_NE(listed, files.end()) << t.what;
  }

  b.play.Enter(0);
  ASSERT_TRUE(b.play.PlayFile(files[0].second.c_str(), files[0].first.c_str(), true, false));
  std::vector<std::string> visited;
  for (size_t i = 0; i < files.size(); i++) {
    b.audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
    b.display.Drain();
    b.audio.Send(AudioLink::EncodeStopped());
    const std::string path = b.play.FilePath().GetString();
    visited.push_back(path);
    const auto row =
        std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; });
    ASSERT_NE(row, files.end()) << path;
    EXPECT_EQ(b.play.ItemTitle().GetString(), row->second) << path;
    const std::vector<std::string> lines = b.display.Trace();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) {
                             return l.find("'" + row->second + "'") != std::string::npos;
                           }),
              lines.end())
        << path;
  }
  // Every file once, back to the first.
  EXPECT_EQ(visited.back(), files[0].first);
  std::sort(visited.begin(), visited.end());
  EXPECT_EQ(std::unique(visited.begin(), visited.end()), visited.end());
}

// Names as a key formatted elsewhere holds them, in UTF-8: shown in
// Latin-1 (what the display cannot show as '?'), in the list and in the
// title handed on to be played; the path keeps the name's own bytes. A name
// that is not UTF-8 is Latin-1 already and shown as it is, but for its
// control bytes, which show as '?' as they would from UTF-8.
TEST_F(UsbKeyTest, Utf8NamesAreShownInLatin1AndPathsKeepTheirBytes) {
  const std::string folder = "Album/M\xC3\xBCsik";                   // "Müsik" in UTF-8
  const std::string file = "T\xC3\xA4gs \xC3\xBC\xE2\x80\x93x.mp3";  // "Tägs ü–x.mp3"
  box.MakeFolders({"key/" + folder});
  Touch(folder + "/" + file);
  Touch(folder + "/Caf\xE9.mp3");                        // Latin-1
  const std::string controls = "Old\t\xE9\x85\x1B.mp3";  // Latin-1 with a tab, C1, ESC
  Touch(folder + "/" + controls);
  Mount(key);
  b.display.Drain();
  usb.ListDirectory((key + "/Album").c_str(), "");
  auto shows = [](const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
      if (line.find("'" + text + "'") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(shows(b.display.Trace(), "M\xFCsik"));

  usb.ListDirectory((key + "/" + folder).c_str(), "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Caf\xE9*", "Old?\xE9??*", "T\xE4gs \xFC?x*"}));
  const std::vector<std::string> lines = b.display.Trace();
  EXPECT_TRUE(shows(lines, "T\xE4gs \xFC?x"));
  EXPECT_TRUE(shows(lines, "Caf\xE9"));
  SelectRow(key + "/" + folder + "/" + file);
  usb.OnKeySelect(0, 0);
  ASSERT_EQ(choices.chosen.size(), 1u);
  EXPECT_STREQ(choices.chosen[0].Title.GetString(), "T\xE4gs \xFC?x");
  EXPECT_STREQ(choices.chosen[0].Path.GetString(), (key + "/" + folder + "/" + file).c_str());
  SelectRow(key + "/" + folder + "/" + controls);
  usb.OnKeySelect(0, 0);
  ASSERT_EQ(choices.chosen.size(), 2u);
  EXPECT_STREQ(choices.chosen[1].Title.GetString(), "Old?\xE9??");
  EXPECT_STREQ(choices.chosen[1].Path.GetString(), (key + "/" + folder + "/" + controls).c_str());
}

// No row is shown whose path the engine's play command could not carry
// (255 characters): a descent into a link to its own folder, or into
// folders of long names, ends where a file below the deepest folder still
// fits.
TEST_F(UsbKeyTest, ADescentEndsWhileItsPathsStillFitThePlayCommand) {
  const std::string longName(60, 'd');
  std::string chain = key;
  for (int i = 0; i < 6; i++) {
    chain += "/" + longName;
    ASSERT_EQ(mkdir(chain.c_str(), 0755), 0);
    std::ofstream(chain + "/x.ra") << "x";
  }
  ASSERT_EQ(symlink(".", (key + "/loop").c_str()), 0);
  Mount(key);
  for (const std::string& next : {std::string("loop"), longName}) {
    SCOPED_TRACE(next);
    usb.ListDirectory(key.c_str(), "");
    for (int levels = 0; levels < 100; levels++) {
      b.display.Drain();  // the screens sent, never read otherwise
      const std::string below = usb.currentFolder.GetString() + ("/" + next);
      SelectRow(below);
      if (Selected() == nullptr || below != Selected()->Path.GetString()) break;
      usb.OnKeyRight(0, 0);
      ASSERT_STREQ(usb.currentFolder.GetString(), below.c_str());
      for (int i = 0; i < usb.rows.count; i++) {
        const auto* row = static_cast<const Item*>(usb.rows.Get(i));
        EXPECT_LE(row->Path.GetLength(), 255) << row->Path.GetString();
      }
    }
    // Room below the deepest folder for the shortest name of a file.
    EXPECT_GT(usb.currentFolder.GetLength(), key.size());
    EXPECT_LE(usb.currentFolder.GetLength() + std::strlen("/x.ra"), 255u);
  }
  // The long names end exactly there: the deepest folder shows its file,
  // not the folder below it, which would leave no room for one.
  EXPECT_EQ(Rows(), std::vector<std::string>{"x*"});
  EXPECT_GT(usb.currentFolder.GetLength() + 1 + longName.size() + std::strlen("/x.ra"), 255u);
}

TEST_F(UsbKeyTest, InAnAlarmsBrowserTheTitleNamesTheAlarmAndAFileOffersValidate) {
  Mount(key);
  usb.Enter(0);
  usb.SetAlarmMode(1, 2);
  b.tool.texts["KERNEL_CONFIGURATION_ALARM_AUDIO_SOURCE_TITLE"] = "Alarm %d source";
  b.tool.texts["KERNEL_BROWSER_USB_TITLE"] = "USB";
  b.tool.texts["KERNEL_IHM_VALIDATE"] = "OK";
  b.display.Drain();
  usb.Draw();
  auto shows = [&](const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  std::vector<std::string> lines = b.display.Trace();
  EXPECT_TRUE(shows(lines, "'Alarm 2 source: USB'"));
  SelectRow(key + "/Album");
  usb.OnKeyUp(0, 0);
  b.display.Drain();
  usb.OnKeyDown(0, 0);  // the bar follows the selection: a folder
  EXPECT_FALSE(shows(b.display.Trace(), "'OK'"));
  SelectRow(key + "/x.wav");
  usb.OnKeyUp(0, 0);
  b.display.Drain();
  usb.OnKeyDown(0, 0);
  EXPECT_TRUE(shows(b.display.Trace(), "'OK'"));
}

// A key whose folder holds thousands of links into a long chain of links
// through a deep folder: the list, and the next file when one ends, each
// walk what a few resolves may (counted as passes through the deepest
// folder), so that the controller goes on answering keys. The links cost
// more than a path can name, so they get no row; the list says it was cut.
TEST_F(UsbKeyTest, AHostileLinkChainIsListedAndPlayedOnWithinABudget) {
  const std::string chain = key + "/Chain";
  ASSERT_EQ(mkdir(chain.c_str(), 0755), 0);
  const std::string deepest = LinkChainKey::Make(chain);
  constexpr int kRootLinks = 3990;
  for (int i = 0; i < kRootLinks; i++) {
    const std::string name = chain + "/r" + std::to_string(10000 + i) + ".mp3";
    ASSERT_EQ(symlink("L1", name.c_str()), 0) << name;
  }
  OpenWatch passes(deepest);
  ASSERT_TRUE(passes.Ok());
  // A few dozen passes, where a pass for each link of the folder would be
  // thousands (and one resolve to the chain's end 39 of them).
  constexpr int kFewPasses = 40;

  Mount(key);
  usb.ListDirectory(chain.c_str(), "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"d", "song*"}));
  EXPECT_EQ(usb.folderCut, 1);
  int walked = passes.TimesOpened();
  EXPECT_TRUE(walked >= 0 && walked <= kFewPasses) << walked;

  b.play.Enter(0);
  const std::string song = chain + "/song.mp3";
  ASSERT_TRUE(b.play.PlayFile(TMAString("song"), song.c_str(), true, false));
  b.audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  b.audio.Frames();
  b.audio.Send(AudioLink::EncodeStopped());  // its end: the only file follows itself
  EXPECT_TRUE(b.play.IsPlaying());
  EXPECT_STREQ(b.play.FilePath().GetString(), song.c_str());
  walked = passes.TimesOpened();
  EXPECT_TRUE(walked >= 0 && walked <= kFewPasses) << walked;
}

// The next file is found past the rows the list keeps: a file the list
// never showed, played from elsewhere (the play screen's own choice, an
// alarm), still has its next, and the last file wraps to the first.
TEST_F(UsbKeyTest, TheNextFileIsFoundPastTheListsCap) {
  const std::string many = key + "/Many";
  ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
  for (int i = 0; i < TBrisvalKernelKeyFolder::kMaxRows + 5; i++)
    std::ofstream(many + "/t" + std::to_string(i) + ".mp3") << "x";
  // The folder's own order, as the system gives it.
  std::vector<std::string> order;
  DIR* dir = opendir(many.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') order.push_back(many + "/" + entry->d_name);
  closedir(dir);
  ASSERT_EQ(order.size(), static_cast<size_t>(TBrisvalKernelKeyFolder::kMaxRows + 5));

  Mount(key);
  b.play.Enter(0);
  const size_t beyond = TBrisvalKernelKeyFolder::kMaxRows + 2;
  const struct {
    size_t playing;
    size_t next;
  } cases[] = {{beyond, beyond + 1}, {order.size() - 1, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(b.play.PlayFile(TMAString("t"), order[c.playing].c_str(), true, false));
    b.audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
    b.audio.Send(AudioLink::EncodeStopped());
    EXPECT_TRUE(b.play.IsPlaying()) << order[c.playing];
    EXPECT_EQ(b.play.FilePath().GetString(), order[c.next]) << order[c.playing];
  }
}

// The key's own folder swapped for a link off the key after the plug,
// before its list is drawn or while a folder of it is read: the list, its
// folders and the next file are read from the folder that was plugged, and
// nothing where the link leads is opened. The place the link leads to holds
// the key's names too, so that only the folder held open stands between
// the list and the files there.
TEST_F(UsbKeyTest, TheKeysOwnFolderSwappedForALinkChangesNothing) {
  const std::string outside = box.Path("outside");
  for (const char* f : {"Album/a.wav", "Album/secret.mp3", "Many/secret.mp3", "secret.mp3"})
    box.Write("outside/" + std::string(f), "x");
  constexpr int kLinks = 1000;  // a listing long enough to be swapped under
  box.MakeFolders({"key/Many"});
  for (int i = 0; i < kLinks; i++)
    ASSERT_EQ(symlink("../Album/a.wav", (key + "/Many/l" + std::to_string(i) + ".mp3").c_str()), 0);
  const std::string plugged = box.Path("plugged");
  auto swap = [&] {
    return rename(key.c_str(), plugged.c_str()) == 0 && symlink(outside.c_str(), key.c_str()) == 0;
  };
  const std::vector<std::string> keyRows = {".hidden", "Album", "Many", "Song*", "in",
                                            "talk*",   "tun*",  "x*"};
  OpenWatch watchOutside(outside), watchAlbum(outside + "/Album"), watchMany(outside + "/Many");
  ASSERT_TRUE(watchOutside.Ok() && watchAlbum.Ok() && watchMany.Ok());

  // Swapped before the list is drawn.
  Mount(key);
  ASSERT_TRUE(swap());
  usb.Enter(0);
  usb.Draw();
  EXPECT_EQ(Rows(), keyRows);
  usb.ListDirectory((key + "/Album").c_str(), "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Sub", "a*"}));
  b.play.Enter(0);
  ASSERT_TRUE(b.play.PlayFile(TMAString("a"), (key + "/Album/a.wav").c_str(), true, false));
  b.audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  b.audio.Send(AudioLink::EncodeStopped());  // its end: the folder's only file follows itself
  EXPECT_TRUE(b.play.IsPlaying());
  EXPECT_STREQ(b.play.FilePath().GetString(), (key + "/Album/a.wav").c_str());
  b.play.Stop();

  // Swapped while a folder is read.
  ASSERT_EQ(unlink(key.c_str()), 0);
  ASSERT_EQ(rename(plugged.c_str(), key.c_str()), 0);
  Mount(key);
  // The swap is made as soon as the listing opens the folder it reads.
  const int events = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(events, 0);
  ASSERT_GE(inotify_add_watch(events, (key + "/Many").c_str(), IN_OPEN), 0);
  bool swapped = false;
  std::thread swapper([&] {
    pollfd ready = {events, POLLIN, 0};
    if (poll(&ready, 1, 60000) == 1) swapped = swap();
  });
  usb.ListDirectory((key + "/Many").c_str(), "");
  swapper.join();
  close(events);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(usb.rows.count, kLinks);
  usb.ListDirectory(key.c_str(), "");
  EXPECT_EQ(Rows(), keyRows);

  for (OpenWatch* watch : {&watchOutside, &watchAlbum, &watchMany}) {
    EXPECT_EQ(watch->TimesOpened(), 0);
    EXPECT_EQ(watch->FilesOpened(), std::vector<std::string>{});
  }
  for (const std::string& line : b.display.Trace())
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(UsbKeyTest, AMissingKeyFolderGivesAnEmptyList) {
  Mount(box.Path("gone"));
  usb.Draw();
  EXPECT_EQ(usb.rows.count, 0);
  usb.OnKeySelect(0, 0);
  EXPECT_TRUE(choices.chosen.empty());
}

}  // namespace
