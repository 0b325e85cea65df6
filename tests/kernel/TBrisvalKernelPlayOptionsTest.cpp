#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlayTestBench.h"
#include "framework/links/CacheLink.h"
#include "framework/text/TMAIniFile.h"
#include "platform/ConfinedRoot.h"
#include "tests/support/TestSandbox.h"

namespace {

using Options = TBrisvalKernelPlayOptions;
using Overlay = TBrisvalKernelPlayOptions::Overlay;

constexpr int64_t kSecond = 1000000;

std::string Service(const std::string& body) {
  return "<Brisval Version=\"1.5.0\">" + body + "</Brisval>";
}

// A station of the radio service: stream type 1 (live) unless told.
std::string Station(int id, int playMode = 0, int authProfile = 0, int streamType = 1,
                    const std::string& bookmarks = "") {
  return Service(
      "<Menu MenuID=\"" + std::to_string(id) + "\" Title=\"Station " + std::to_string(id) +
      "\" IconID=\"5\" BackMenuID=\"12\" IsCachable=\"1\"><Asset Type=\"1\" PlayMode=\"" +
      std::to_string(playMode) + "\" ReloadMenuID=\"77\" AuthProfile=\"" +
      std::to_string(authProfile) + "\"><AudioStream><StreamType>" + std::to_string(streamType) +
      "</StreamType><StreamURLs><StreamURL>http://a/</StreamURL></StreamURLs>"
      "</AudioStream>" +
      bookmarks + "</Asset></Menu>");
}

class OptionsTest : public PlayTest {
 protected:
  OptionsTest() {
    play.Options().SetEqualiserFile((dir + "/BrisvalEqualisor.ini").c_str());
    play.Options().SetAlarmsFile((dir + "/BrisvalAlarms.ini").c_str());
    play.Options().LoadEqualiser();
    play.Enter(0);
    Drain();
  }
  void Drain() {
    audio.Drain();
    cacheLink.Drain();
    upnpLink.Drain();
    display.Drain();
    tool.calls.clear();
  }
  void Pass() {
    display.Drain();
    fd_set none;
    FD_ZERO(&none);
    play.HandleFds(none);
  }
  // The values of the list on screen, in order from the selected one.
  std::vector<intptr_t> ListValues() {
    std::vector<intptr_t> values;
    const intptr_t first = play.GetSelectedListValue();
    do {
      values.push_back(play.GetSelectedListValue());
      play.SelectNextListItem();
    } while (play.GetSelectedListValue() != first && values.size() < 20);
    return values;
  }
  // Moves the selection of the list on screen to value with Down keys.
  void SelectWithDown(intptr_t value) {
    for (int i = 0; i < 20 && play.GetSelectedListValue() != value; i++) {
      play.OnKeyDown(0, 0);
      display.Drain();
    }
    ASSERT_EQ(play.GetSelectedListValue(), value);
  }
  // The EQUALIZER values sent to the engine since the last call.
  std::vector<int> Equalizer() {
    std::vector<int> out;
    for (const auto& f : audio.Frames())
      if (f[2] == AudioLink::BV_IPC_AUDIO_TYPE_EQUALIZER) out.push_back(f[0]);
    return out;
  }
  std::vector<std::vector<uint8_t>> AudioOf(uint8_t command) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : audio.Frames())
      if (f[2] == command) out.push_back(f);
    return out;
  }

  // A scratch folder for the settings files, named by its real path.
  TestSandbox box{"brisval-options", TestSandbox::RootVariable::kKeep};
  std::string dir = box.Root();
};

TEST_F(OptionsTest, TheOptionsListDependsOnTheItemKind) {
  const std::string root = getenv("BRISVAL_ROOT") != nullptr ? getenv("BRISVAL_ROOT") : "";
  struct Case {
    const char* name;
    std::vector<intptr_t> values;
  } cases[] = {
      {"radio",
       {Options::kOptionEqualiser, Options::kOptionAlarm1, Options::kOptionAlarm2,
        Options::kOptionSleep, Options::kOptionEconomy}},
      {"radio-skip",
       {Options::kOptionSkip, Options::kOptionEqualiser, Options::kOptionAlarm1,
        Options::kOptionAlarm2, Options::kOptionSleep, Options::kOptionEconomy}},
      {"file",
       {Options::kOptionSeek, Options::kOptionEqualiser, Options::kOptionAlarm1,
        Options::kOptionAlarm2, Options::kOptionSleep, Options::kOptionEconomy}},
      {"media-server",
       {Options::kOptionNextMedia, Options::kOptionPreviousMedia, Options::kOptionEqualiser,
        Options::kOptionSleep, Options::kOptionEconomy}},
      {"renderer",
       {Options::kOptionNextMedia, Options::kOptionPreviousMedia, Options::kOptionEqualiser,
        Options::kOptionSleep, Options::kOptionEconomy}},
  };
  for (const Case& c : cases) {
    const std::string kind = c.name;
    if (kind == "radio") play.PlayStreamDocument(TMAString(Station(21).c_str()), false);
    if (kind == "radio-skip") play.PlayStreamDocument(TMAString(Station(22, 2, 1).c_str()), false);
    if (kind == "file") play.PlayFile(TMAString("Song"), TMAString("/mnt/usb/a.mp3"), true, false);
    if (kind == "media-server" || kind == "renderer")
      play.PlayUrl(TMAString("Track"), TMAString(("http://10.0.0.2/" + kind).c_str()),
                   TMAString(""), false, kind == "renderer");
    display.Drain();
    play.OnKeyRight(0, 0);
    EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kOptions) << kind;
    EXPECT_EQ(ListValues(), c.values) << kind;
    // Closed by itself 4 s after the last key.
    clock.Advance(3 * kSecond);
    play.OnKeyDown(0, 0);
    clock.Advance(4 * kSecond);
    Pass();
    EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kOptions) << kind;
    clock.Advance(kSecond);
    Pass();
    EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kNone) << kind;
    EXPECT_EQ(play.layout, TBrisvalKernelIHMBuilder::kLayoutMenu) << kind;
  }
}

TEST_F(OptionsTest, EqualiserPresetsAreHeardAtOnceSavedBySelectAndRestoredByLeft) {
  play.PlayStreamDocument(TMAString(Station(21).c_str()), false);
  Drain();
  play.OnKeyRight(0, 0);
  SelectWithDown(Options::kOptionEqualiser);
  play.OnKeyRight(0, 0);
  ASSERT_EQ(play.Options().CurrentOverlay(), Overlay::kPresetList);
  EXPECT_EQ(play.GetSelectedListValue(), 0);  // automatic
  Equalizer();
  // Up from automatic wraps to club, heard at once (engine value 6).
  play.OnKeyUp(0, 0);
  EXPECT_EQ(play.GetSelectedListValue(), 6);
  EXPECT_EQ(Equalizer(), std::vector<int>{6});
  // Left: the saved preset (automatic: the asset's own, else flat) again.
  play.OnKeyLeft(0, 0);
  EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kNone);
  EXPECT_EQ(play.Preset(), 0);
  EXPECT_EQ(Equalizer(), std::vector<int>{1});

  // Rock chosen and saved.
  play.Options().ShowPresetList();
  for (int i = 0; i < 5; i++) play.OnKeyDown(0, 0);
  EXPECT_EQ(Equalizer(), (std::vector<int>{1, 2, 3, 4, 5}));
  tool.calls.clear();
  play.OnKeySelect(0, 0);
  EXPECT_EQ(tool.calls,
            std::vector<std::string>{"ShowPopup 1 1 <KERNEL_PLAY_EQUALISATOR_SUCCESS>"});
  EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kNone);
  {
    TMAIniFile saved(play.Options().EqualiserFile(), true);
    EXPECT_EQ(saved.ReadInt("Equalisor", "Preset"), 5);
    EXPECT_STREQ(saved.ReadString("Equalisor", "3D").GetString(), "0");
  }
  // Reopened on the saved preset; the next start sends it with the volume.
  play.Options().ShowPresetList();
  EXPECT_EQ(play.GetSelectedListValue(), 5);
  TBrisvalKernelPlay next{&display.client, &audio.client, &cache, &upnp, &tool, &clock};
  next.Options().SetEqualiserFile(play.Options().EqualiserFile());
  next.Options().LoadEqualiser();
  audio.Drain();
  next.AddFds(audio.master);
  EXPECT_EQ(Equalizer(), std::vector<int>{5});
  audio.client.listener = &play;

  // A file that cannot be written is said so; a value no preset has reads as automatic.
  play.Options().SetEqualiserFile("/nonexistent/dir/BrisvalEqualisor.ini");
  play.Options().ShowPresetList();
  tool.calls.clear();
  play.OnKeySelect(0, 0);
  EXPECT_EQ(tool.calls,
            std::vector<std::string>{"ShowPopup 3 1 <KERNEL_PLAY_EQUALISATOR_NOT_SAVED>"});
  {
    std::ofstream bad((dir + "/BrisvalEqualisor.ini").c_str());
    bad << "[Equalisor]\nPreset=9\n3D=1\n";
  }
  play.Options().SetEqualiserFile((dir + "/BrisvalEqualisor.ini").c_str());
  play.Options().LoadEqualiser();
  EXPECT_EQ(play.Preset(), 0);
  EXPECT_EQ(play.Options().Value3D(), 1);
}

TEST_F(OptionsTest, SleepTimerInputConfirmationAndStandbyOnTheMonotonicClock) {
  play.PlayStreamDocument(TMAString(Station(21).c_str()), false);
  play.OnKeyRight(0, 0);
  SelectWithDown(Options::kOptionSleep);
  play.OnKeyRight(0, 0);
  ASSERT_EQ(play.Options().CurrentOverlay(), Overlay::kSleepMenu);
  play.OnKeyRight(0, 0);  // set-up
  ASSERT_EQ(play.Options().CurrentOverlay(), Overlay::kSleepInput);
  EXPECT_EQ(tool.Count("SetVolumeTarget on"), 1);
  // 60 -> 90 -> 5 (the steps wrap) -> 90 -> 60 -> 45 -> 30 -> 15, keys and volume keys alike.
  play.OnKeyUp(0, 0);
  play.OnVolumeUp(0, 0);
  play.OnKeyDown(0, 0);
  play.OnVolumeDown(0, 0);
  for (int i = 0; i < 3; i++) play.OnKeyDown(0, 0);
  EXPECT_EQ(play.GetInputNumber(0), 15);
  play.OnKeySelect(0, 0);
  EXPECT_EQ(play.Options().SleepMinutes(), 15);
  EXPECT_EQ(tool.Count("SetVolumeTarget off"), 1);
  ASSERT_EQ(play.Options().CurrentOverlay(), Overlay::kSleepConfirm);
  EXPECT_EQ(play.GetSelectedListValue(), 1);  // yes
  play.OnKeySelect(0, 0);
  EXPECT_TRUE(play.Options().SleepTimerRunning());
  EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kNone);

  // Another screen is current, the item stops and the wall clock is set
  // back: standby 900 s after the confirmation all the same.
  play.Leave();
  play.AfterLeave();
  play.Stop();
  clock.SetNow(int64_t(1136073600) * kSecond);
  tool.calls.clear();
  const int64_t endUs = clock.MonotonicUs() + 900 * kSecond - 1;
  clock.Advance(900 * kSecond - 1);
  tool.wakeAt = 0;
  Pass();
  EXPECT_EQ(tool.Count("EnterStandby"), 0);
  EXPECT_EQ(tool.wakeAt, endUs + 1);  // the loop's sleep ends there
  clock.Advance(1);
  Pass();
  EXPECT_EQ(tool.Count("EnterStandby"), 1);
  EXPECT_FALSE(play.Options().SleepTimerRunning());

  // NO clears a running timer; the activation list then opens on NO.
  play.Enter(0);
  // A timer set through the activation list (it opens on NO while none runs).
  play.OnKeyRight(0, 0);
  SelectWithDown(Options::kOptionSleep);
  play.OnKeyRight(0, 0);
  play.OnKeyDown(0, 0);
  play.OnKeyRight(0, 0);  // activation
  ASSERT_EQ(play.GetSelectedListValue(), 2);
  play.OnKeyUp(0, 0);
  play.OnKeyRight(0, 0);
  ASSERT_TRUE(play.Options().SleepTimerRunning());
  play.OnKeyRight(0, 0);
  SelectWithDown(Options::kOptionSleep);
  play.OnKeyRight(0, 0);
  play.OnKeyDown(0, 0);
  play.OnKeyRight(0, 0);  // activation
  ASSERT_EQ(play.Options().CurrentOverlay(), Overlay::kSleepConfirm);
  EXPECT_EQ(play.GetSelectedListValue(), 1);  // a timer runs: yes first
  play.OnKeyDown(0, 0);
  play.OnKeyRight(0, 0);
  EXPECT_FALSE(play.Options().SleepTimerRunning());
  // Left in the input cancels and gives the volume keys back.
  play.OnKeyRight(0, 0);
  SelectWithDown(Options::kOptionSleep);
  play.OnKeyRight(0, 0);
  play.OnKeyRight(0, 0);
  tool.calls.clear();
  play.OnKeyLeft(0, 0);
  EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kNone);
  EXPECT_EQ(tool.Count("SetVolumeTarget off"), 1);
}

// A file of 0:02:00 in a key's folder with a second file.
class SeekTest : public OptionsTest {
 protected:
  SeekTest() {
    for (const char* name : {"a.mp3", "b.mp3"}) box.Write(name, "");
    file = dir + "/a.mp3";
    EXPECT_TRUE(key.Open(dir));
    play.SetUsbKeyMount(&key);
  }
  void Start(int position) {
    play.PlayFile(TMAString(""), TMAString(file.c_str()), true, false);
    audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
    audio.Send(AudioLink::EncodePosition(AudioLink::kPositionRunning, position, 120));
    Drain();
  }
  // The engine pauses and tells where it holds.
  void Held(int position) {
    audio.Send(AudioLink::EncodePosition(AudioLink::kPositionHeld, position, 120));
  }
  ConfinedRoot key;
  std::string file;
};

TEST_F(SeekTest, AStepSentHalfASecondAfterTheLastKeyAndTheEndGoesToTheNextFile) {
  const char* root = getenv("BRISVAL_ROOT");
  if (root != nullptr && *root != '\0') GTEST_SKIP() << "runs outside a sandbox";
  // A long Left at 0:00:05: paused, held, one step back to 0:00:00.
  Start(5);
  const int64_t keyUs = clock.MonotonicUs();
  play.OnKeyLeft(1, 0);
  EXPECT_TRUE(play.Options().InSeekMode());
  EXPECT_EQ(AudioOf(AudioLink::BV_IPC_AUDIO_TYPE_PAUSE).size(), 1u);
  Held(5);
  clock.Advance(Options::kSeekSendUs);
  tool.wakeAt = 0;
  Pass();
  EXPECT_TRUE(AudioOf(AudioLink::BV_IPC_AUDIO_TYPE_SEEK).empty());  // not yet
  // The loop is woken for the send, the first microsecond past the half second.
  EXPECT_EQ(tool.wakeAt, keyUs + Options::kSeekSendUs + 1);
  clock.Advance(1);
  Pass();
  auto frames = audio.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][2], AudioLink::BV_IPC_AUDIO_TYPE_SEEK);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].begin() + 6, frames[0].end()),
            (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(frames[1][2], AudioLink::BV_IPC_AUDIO_TYPE_PAUSE);  // resumed
  // Playing again, seek mode ends 7 s after the last key.
  clock.Advance(6 * kSecond);
  tool.wakeAt = 0;
  Pass();
  EXPECT_TRUE(play.Options().InSeekMode());
  EXPECT_EQ(tool.wakeAt, keyUs + 7 * kSecond + 1);
  clock.Advance(kSecond);
  Pass();
  EXPECT_FALSE(play.Options().InSeekMode());

  // Two Right keys from 0:01:35 in seek mode: +10 +10, one seek to 0:01:55.
  Start(95);
  play.OnKeyRight(1, 0);
  Held(95);  // the long Right's own step: 0:01:45
  play.OnKeyRight(0, 0);
  clock.Advance(Options::kSeekSendUs / 2);
  Pass();
  EXPECT_TRUE(AudioOf(AudioLink::BV_IPC_AUDIO_TYPE_SEEK).empty());
  clock.Advance(Options::kSeekSendUs);
  Pass();
  frames = AudioOf(AudioLink::BV_IPC_AUDIO_TYPE_SEEK);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(frames[0].begin() + 6, frames[0].end()),
            (std::vector<uint8_t>{0, 1, 55}));

  // A long Right at 0:01:55 of 0:02:00: capped at the end, the next file
  // starts instead of a seek.
  play.Options().CloseAll();
  Start(115);
  play.OnKeyRight(1, 0);
  Held(115);
  clock.Advance(Options::kSeekSendUs + 1);
  Pass();
  EXPECT_TRUE(AudioOf(AudioLink::BV_IPC_AUDIO_TYPE_SEEK).empty());
  EXPECT_FALSE(play.Options().InSeekMode());
  EXPECT_STREQ(play.FilePath().GetString(), (dir + "/b.mp3").c_str());
  EXPECT_TRUE(play.IsPlaying());
}

TEST_F(OptionsTest, TheFavouriteKeyAsksTheCacheOnlyWithATitleAndShowsTheAnswer) {
  play.PlayStreamDocument(TMAString(Station(21).c_str()), false);
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  audio.Send(AudioLink::EncodeStatus("Buffering"));
  Drain();
  // Only status texts: the four lines for 4 s, nothing asked.
  play.OnKeyFav(0, 0);
  EXPECT_TRUE(cacheLink.Frames().empty());
  std::string shown;
  for (const auto& line : display.Trace()) shown += line + "\n";
  EXPECT_NE(shown.find("NO_META_DATA_4"), std::string::npos) << shown;
  audio.Send(AudioLink::EncodeTitle("Artist - Song"));
  shown.clear();
  for (const auto& line : display.Trace()) shown += line + "\n";
  EXPECT_EQ(shown.find("Artist - Song"), std::string::npos) << shown;  // the lines stay
  clock.Advance(5 * kSecond);
  fd_set none;
  FD_ZERO(&none);
  play.HandleFds(none);
  shown.clear();
  for (const auto& line : display.Trace()) shown += line + "\n";
  EXPECT_NE(shown.find("Artist - Song"), std::string::npos) << shown;  // the main display

  // With a stream title: the cache is asked, with the position.
  clock.Advance(30 * kSecond);
  tool.calls.clear();
  play.OnKeyFav(0, 0);
  EXPECT_EQ(tool.calls, std::vector<std::string>{"ShowPopup 4 3 <KERNEL_PLAY_FAVOURITE_ADD>"});
  const auto requests = cacheLink.Frames();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][2], CacheLink::BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ);
  CacheLink::FavouritePayload sent;
  ASSERT_TRUE(CacheLink::DecodeAddFavourite(KernelLinkPair::View(requests[0]), sent));
  EXPECT_EQ(sent.menuID, 21u);
  EXPECT_EQ(sent.metaData, "Artist - Song");
  // The answer: the popup closes and the added screen shows the saved line.
  display.Drain();
  cacheLink.Send(
      CacheLink::EncodeAnswer(requests[0][1], Service("<Favourites><Favourite FavouriteID=\"1\" "
                                                      "Title=\"x\"/></Favourites>")));
  EXPECT_EQ(tool.Count("ClosePopup"), 1);
  shown.clear();
  for (const auto& line : display.Trace()) shown += line + "\n";
  EXPECT_NE(shown.find("'Artist - Song'"), std::string::npos) << shown;
  EXPECT_NE(shown.find("FAVOURITE_ADDED2"), std::string::npos) << shown;

  // Files have no favourites.
  play.PlayFile(TMAString("Song"), TMAString("/mnt/usb/a.mp3"), true, false);
  cacheLink.Drain();
  play.OnKeyFav(0, 0);
  EXPECT_TRUE(cacheLink.Frames().empty());
}

TEST_F(OptionsTest, ATransactionCannotCaptureHomeOrLeft) {
  play.PlayStreamDocument(TMAString(Station(21).c_str()), false);
  const uint8_t id = cache.RequestMenu(&play, 700);
  cacheLink.Send(CacheLink::EncodeAnswer(
      id, Service("<Transaction TransactionID=\"9\" MenuID=\"700\" BackMenuID=\"0\"><Screen "
                  "Title=\"Pay\"><TextLines><TextLine Position=\"1\">One</TextLine></TextLines>"
                  "</Screen><Buttons>"
                  "<Button Type=\"2\" Button=\"0\" Mode=\"3\" /><Button Type=\"1\" Button=\"12\" "
                  "Mode=\"3\" ExtraData=\"left\" /><Button Type=\"1\" Button=\"14\" Mode=\"1\" "
                  "ExtraData=\"ok\" /></Buttons></Transaction>")));
  ASSERT_TRUE(play.Options().TransactionShown());
  EXPECT_EQ(tool.Count("EnableKeyFilter on"), 1);
  cacheLink.Drain();
  EXPECT_FALSE(play.FilterKey(9, 1));   // Home
  EXPECT_FALSE(play.FilterKey(14, 1));  // Left
  EXPECT_TRUE(cacheLink.Frames().empty());
  EXPECT_TRUE(play.Options().TransactionShown());
  // A key the document may take: Select asks for the next screen.
  EXPECT_TRUE(play.FilterKey(15, 1));
  CacheLink::TransactionPayload next;
  const auto requests = cacheLink.Frames();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(CacheLink::DecodeTransaction(KernelLinkPair::View(requests[0]), next));
  EXPECT_EQ(next.extraData, "ok");
  EXPECT_FALSE(play.Options().TransactionShown());
}

TEST_F(OptionsTest, TheAlarmSourceIsSavedAndAFailedWriteIsSaidSo) {
  struct Case {
    bool radio;
    int alarm;
    bool writable;
    const char* popup;
  } cases[] = {
      {true, 2, true, "ShowPopup 1 1 <KERNEL_CONFIGURATION_ALARM_SOURCE_SAVED>"},
      {false, 1, true, "ShowPopup 1 1 <KERNEL_CONFIGURATION_ALARM_SOURCE_SAVED>"},
      {false, 1, false, "ShowPopup 3 1 <KERNEL_CONFIGURATION_ALARM_SOURCE_NOT_SAVED>"},
  };
  for (const Case& c : cases) {
    if (c.radio)
      play.PlayStreamDocument(TMAString(Station(21).c_str()), false);
    else
      play.PlayFile(TMAString("Song"), TMAString("/mnt/usb/a.mp3"), true, false);
    play.Options().SetAlarmsFile(c.writable ? (dir + "/BrisvalAlarms.ini").c_str()
                                            : "/nonexistent/BrisvalAlarms.ini");
    play.OnKeyRight(0, 0);
    SelectWithDown(c.alarm);
    tool.calls.clear();
    play.OnKeyRight(0, 0);
    EXPECT_EQ(tool.calls, std::vector<std::string>{c.popup});
    EXPECT_EQ(play.Options().CurrentOverlay(), Overlay::kNone);
    if (!c.writable) continue;
    TMAIniFile file(play.Options().AlarmsFile(), true);
    const char* section = c.alarm == 1 ? "Alarm1" : "Alarm2";
    EXPECT_STREQ(file.ReadString(section, "Type").GetString(), c.radio ? "radio" : "file");
    EXPECT_STREQ(file.ReadString(section, c.radio ? "Radio" : "File").GetString(),
                 c.radio ? "21" : "/mnt/usb/a.mp3");
    EXPECT_STREQ(file.ReadString(section, "Title").GetString(), c.radio ? "Station 21" : "Song");
  }
}

TEST_F(OptionsTest, ABookmarkActionShowsItsTitleWhileItsTimeLastsAndGoesWithTheFavourite) {
  const std::string bookmarks =
      "<BookmarkActions><BookmarkAction BeginTime=\"10\" EndTime=\"20\" ExtraData=\"b1\" "
      "ShowUser=\"1\" ShowUserTitle=\"Now: the news\" AddInContextualMenu=\"1\" "
      "ContextualMenuTitle=\"Keep the news\"/></BookmarkActions>";
  play.PlayStreamDocument(TMAString(Station(21, 0, 0, 1, bookmarks).c_str()), false);
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  audio.Send(AudioLink::EncodePosition(AudioLink::kPositionRunning, 5, 0));
  EXPECT_FALSE(play.Options().BookmarkActive());
  EXPECT_EQ(play.Options().BookmarkNextChange(), 10u);
  // The wall clock is set meanwhile: the positions follow the monotonic one.
  clock.SetNow(int64_t(1136073600) * kSecond);
  clock.Advance(5 * kSecond);
  Pass();
  EXPECT_TRUE(play.Options().BookmarkActive());
  EXPECT_STREQ(play.Options().SecondRow().GetString(), "Now: the news");
  play.OnKeyRight(0, 0);
  const std::vector<intptr_t> values = ListValues();
  EXPECT_EQ(values.front(), Options::kOptionBookmark);
  play.OnKeyLeft(0, 0);
  cacheLink.Drain();
  play.OnKeyFav(0, 0);  // no stream title, but an action: asked
  const auto requests = cacheLink.Frames();
  ASSERT_EQ(requests.size(), 1u);
  CacheLink::FavouritePayload sent;
  ASSERT_TRUE(CacheLink::DecodeAddFavourite(KernelLinkPair::View(requests[0]), sent));
  EXPECT_EQ(sent.extraData, "b1");
  EXPECT_EQ(sent.listenStartTime, 10u);
  clock.Advance(10 * kSecond);
  Pass();
  EXPECT_FALSE(play.Options().BookmarkActive());
}

}  // namespace
