/*
 * Drives the playback kernel through the PlayTest fixture. Bytes sent on the fake audio, cache and
 * UPnP links reach the player as the engine's, cache's and renderer's messages. Each link's
 * Frames, Trace and Drain show what the player sent back, while the fake clock and tool record
 * time and calls. Most tests start an item with a PlayUrl, PlayFile or Play…Stream call, clear the
 * links with Drain, send one event, then read both the player's state and the frames it produced.
 * Service and ServiceAsset build the documents the cache answers with, so menu and station numbers
 * refer to them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlayTestBench.h"
#include "framework/links/AudioLink.h"
#include "framework/links/CacheLink.h"
#include "framework/links/UPnPLink.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "platform/ConfinedRoot.h"
#include "platform/FakeClock.h"
#include "tests/support/HostileTitles.h"
#include "tests/support/TestSandbox.h"

namespace {

using ItemKind = TBrisvalKernelPlayback::ItemKind;

// Wraps a body in the service document's root element; every menu and asset the cache answers with
// in these tests goes through it.
std::string Service(const std::string& body) {
  return "<Brisval Version=\"1.5.0\">" + body + "</Brisval>";
}

// A station of menu 12; play mode 2 reloads menu 12 itself. stream: more
// elements of its audio stream.
std::string ServiceAsset(int id, int playMode, int authProfile = 0,
                         const std::string& stream = "") {
  // Builds one cachable station menu whose back menu is 12, the ServiceMenu list. The ReloadMenuID
  // attribute is added only for play mode 2, and the stream text goes inside AudioStream ahead of
  // its single StreamURL. For example, a stream of <StreamType>1</StreamType> is what makes the
  // live stream tested further down.
  return Service(
      "<Menu MenuID=\"" + std::to_string(id) + "\" Title=\"Station " + std::to_string(id) +
      "\" IconID=\"5\" BackMenuID=\"12\" IsCachable=\"1\"><Asset Type=\"1\" PlayMode=\"" +
      std::to_string(playMode) + (playMode == 2 ? "\" ReloadMenuID=\"12" : "") +
      "\" AuthProfile=\"" + std::to_string(authProfile) + "\"><AudioStream>" + stream +
      "<StreamURLs><StreamURL>http://a/</StreamURL>"
      "</StreamURLs></AudioStream></Asset></Menu>");
}

// Feeds the engine's byte stream in uneven pieces: a title and a status frame whole with two bytes
// of a position frame, then five more bytes, then the rest. The player must act on each frame
// once, and only when all its bytes are there.
TEST_F(PlayTest, AudioEventsSplitAndMergedAreEachHandledOnceAndWhole) {
  play.PlayUrl(TMAString("Song"), TMAString("http://127.0.0.1/a.mp3"), TMAString(""), false, false);
  audio.Drain();
  const ControlFrameWriter title = AudioLink::EncodeTitle("Stream title");
  const ControlFrameWriter status = AudioLink::EncodeStatus("Buffering");
  const ControlFrameWriter position =
      AudioLink::EncodePosition(AudioLink::kPositionRunning, 3723, 4000);
  std::vector<uint8_t> bytes(title.Data(), title.Data() + title.Size());
  bytes.insert(bytes.end(), status.Data(), status.Data() + status.Size());
  bytes.insert(bytes.end(), position.Data(), position.Data() + 2);
  audio.Send(bytes);  // two whole frames and the start of a third
  // The status came after the title in the same read, so it is the second line shown, and the line
  // is not marked as taken from the title.
  EXPECT_STREQ(play.SecondLine().GetString(), "Buffering");
  EXPECT_FALSE(play.LineFromTitle());
  EXPECT_FALSE(play.PositionKnown());
  // Seven of the position frame's bytes are now in; the position stays unknown until the last
  // piece completes it.
  audio.Send(position.Data() + 2, 5);
  EXPECT_FALSE(play.PositionKnown());
  audio.Send(position.Data() + 7, position.Size() - 7);
  EXPECT_TRUE(play.PositionKnown());
  // The start time is derived back from the reported elapsed seconds: 3723 s before now. The
  // duration of 4000 s splits into 1 h, 6 min and 40 s, which the next check adds back up.
  EXPECT_EQ(play.StartTime(), clock.Time() - 3723);
  EXPECT_EQ(play.Duration()[0] * 3600 + play.Duration()[1] * 60 + play.Duration()[2], 4000);

  // A title without its NUL is read to the payload's end and no further.
  audio.Send(
      std::vector<uint8_t>{0, 0, AudioLink::BV_IPC_AUDIO_TYPE_TITLE, 2, 3, 0, 'A', 'B', 'C'});
  // The payload holds only A, B and C, so the shown line ends after three characters although no
  // terminator follows.
  EXPECT_STREQ(play.SecondLine().GetString(), "ABC");

  // A position event too short for its six bytes is not read.
  play.Stop();  // the position is unknown again
  audio.Send(std::vector<uint8_t>{0, 1, AudioLink::BV_IPC_AUDIO_TYPE_POSITION, 2, 3, 0, 1, 2, 3});
  // Stop cleared the earlier position, so only reading this three-byte payload could make the
  // position known again.
  EXPECT_FALSE(play.PositionKnown());
}

// The engine's ASSET report must reach the cache link byte for byte, and its connected URL must
// become a renderer status frame in the playing state.
TEST_F(PlayTest, ListeningStatisticsReachTheCacheUnchangedAndTheConnectedUrlTheRenderer) {
  AudioLink::AssetReport report;
  report.serviceStreamId = 0x01020304;
  report.urlIndex = 2;
  report.result = 404;
  report.seconds = 77;
  audio.Send(AudioLink::EncodeAsset(report));
  const auto relayed = cacheLink.Frames();
  ASSERT_EQ(relayed.size(), 1u);
  // Six header bytes, then sixteen payload bytes holding the four fields as little-endian 32-bit
  // values: 0x01020304 as 4 3 2 1, the URL index 2, the result 404 as 0x94 0x01, and 77 seconds.
  const std::vector<uint8_t> expected = {0,  0,  CacheLink::BV_IPC_CACHE_TYPE_ASSET,
                                         4,  16, 0,
                                         4,  3,  2,
                                         1,  2,  0,
                                         0,  0,  0x94,
                                         1,  0,  0,
                                         77, 0,  0,
                                         0};
  EXPECT_EQ(relayed[0], expected);

  audio.Send(AudioLink::EncodeConnectedUrl("http://radio.example/live"));
  const auto status = upnpLink.Frames();
  ASSERT_EQ(status.size(), 1u);
  UPnPLink::RendererStatus decoded;
  // Decoding checks that the frame is a well-formed renderer status before its state and URI are
  // compared.
  ASSERT_TRUE(UPnPLink::DecodeRendererStatus(KernelLinkPair::View(status[0]), decoded));
  EXPECT_EQ(status[0][2], UPnPLink::BV_IPC_UPNP_TYPE_DMR_STATUS);
  EXPECT_EQ(decoded.state, UPnPLink::kPlayerPlaying);
  EXPECT_EQ(decoded.uri, "http://radio.example/live");

  // A short ASSET event is not relayed.
  audio.Send(std::vector<uint8_t>{0, 0, AudioLink::BV_IPC_AUDIO_TYPE_ASSET, 2, 4, 0, 1, 2, 3, 4});
  // Four payload bytes are fewer than the sixteen of a full report, so nothing is relayed to the
  // cache.
  EXPECT_TRUE(cacheLink.Frames().empty());
}

// Renderer volumes in percent become the player's levels 1 to 30, and each set must send exactly
// that level to the engine; level queries are answered back in percent.
TEST_F(PlayTest, RendererVolumeMapping) {
  const struct {
    int percent;
    int level;
  } set[] = {{0, 1}, {50, 16}, {97, 30}, {100, 30}};
  // Zero percent still gives level 1, and both 97 and 100 percent reach the top level 30.
  for (const auto& c : set) {
    Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_VOLUME, static_cast<uint8_t>(c.percent));
    EXPECT_EQ(play.Level(), c.level) << c.percent;
    EXPECT_EQ(Volumes(), std::vector<int>{c.level}) << c.percent;
  }
  const struct {
    int level;
    int percent;
  } get[] = {{1, 3}, {19, 63}, {30, 100}};
  // The answer's percent travels in byte 1 of the frame; level 1 reads back as 3 percent, 19 as 63
  // and 30 as 100.
  for (const auto& c : get) {
    play.SetLevel(c.level);
    Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_VOLUME);
    const auto answers = upnpLink.Frames();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0][2], UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_VOLUME_RES);
    EXPECT_EQ(answers[0][1], c.percent) << c.level;
  }

  // Mute sends level 1 once; the level itself survives.
  play.SetLevel(19);
  // Discards the volume sent by SetLevel, so the next read holds only what mute sends.
  Volumes();
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_MUTE, UPnPLink::kMuteOn);
  EXPECT_EQ(Volumes(), std::vector<int>{1});
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_MUTE);
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_VOLUME);
  // Both queries are answered from stored state: mute is reported on, and the volume query still
  // gives b3f, which is 63, the percent of level 19 rather than of the muted 1.
  EXPECT_EQ(upnpLink.Trace(), (std::vector<std::string>{"43 a0 b1 len0", "41 a0 b3f len0"}));
}

// An asset's volume adjustment is applied to every level set while it plays. Volume-up presses
// that follow one another quickly step by two instead of one.
TEST_F(PlayTest, VolumeValueWithTheAssetAdjustmentAndQuickRepeat) {
  const struct {
    int level;
    uint8_t adjustment;
    int sent;
  } cases[] = {{10, 0x98, 7}, {2, 0xB8, 2}, {1, 0xB8, 1}, {28, 0x28, 30}, {5, 0xA0, 2}};
  for (const auto& c : cases) {
    // The adjustment comes with the playing asset; the level is set then.
    play.Stop();
    const std::string asset = ServiceAsset(
        21, 0, 0, "<VolumeAdjustment>" + std::to_string(c.adjustment) + "</VolumeAdjustment>");
    ASSERT_TRUE(play.PlayStreamDocument(TMAString(asset.c_str()), false));
    ASSERT_EQ(play.VolumeAdjustment(), c.adjustment);
    Volumes();
    play.SetLevel(c.level);
    // Among the cases, level 28 with 0x28 reaches the top of 30, and level 1 with 0xB8 stays at 1.
    EXPECT_EQ(Volumes(), std::vector<int>{c.sent}) << c.level << " " << int(c.adjustment);
  }
  play.Stop();  // no asset, no adjustment
  play.SetLevel(19);
  Volumes();
  // Presses 300 ms apart count as slow: 19 becomes 20, 21, 22.
  for (int i = 0; i < 3; ++i) {
    clock.Advance(300000);
    play.VolumeUp();
  }
  EXPECT_EQ(Volumes(), (std::vector<int>{20, 21, 22}));
  play.SetLevel(19);
  Volumes();
  clock.Advance(300000);
  // After a slow first press (20), the next two come 100 ms apart and count as quick, so the
  // levels go to 22 and then 24.
  for (int i = 0; i < 3; ++i) {
    play.VolumeUp();
    clock.Advance(100000);
  }
  EXPECT_EQ(Volumes(), (std::vector<int>{20, 22, 24}));
  play.SetLevel(30);
  Volumes();
  // At the top level of 30, a further press sends the engine nothing.
  play.VolumeUp();
  EXPECT_TRUE(Volumes().empty());
}

TEST_F(PlayTest, AUrlTooLongForTheAudioLinkIsRefusedNotCut) {
  // The prefix is 17 characters, so this URL is 317 long.
  const std::string longUrl = "http://127.0.0.1/" + std::string(300, 'x');
  EXPECT_FALSE(
      play.PlayUrl(TMAString("T"), TMAString(longUrl.c_str()), TMAString(""), false, false));
  EXPECT_FALSE(play.IsPlaying());
  for (const auto& line : audio.Trace()) EXPECT_NE(line.substr(0, 2), "14") << line;
  // The refusal is also reported over the UPnP link as its last frame.
  EXPECT_EQ(upnpLink.Trace().back(), "4b a0 b1 len1024");

  // 17 prefix characters plus 238 make exactly 255, and that URL is accepted.
  const std::string fits = "http://127.0.0.1/" + std::string(255 - 17, 'y');
  EXPECT_TRUE(play.PlayUrl(TMAString("T"), TMAString(fits.c_str()), TMAString(""), false, false));
  const auto frames = audio.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()[2], AudioLink::BV_IPC_AUDIO_TYPE_PLAY_URL);
  // The URL follows the six header bytes and must read back, as a terminated string, equal to the
  // whole input.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames.back().data() + 6)), fits);
}

// A renderer SET_URI only stores the address and its metadata; the following PLAY starts it as a
// renderer item.
TEST_F(PlayTest, RendererSetUriThenPlayStartsTheUri) {
  SetUri("http://127.0.0.1:8000/song.mp3", "Song", "Band");
  EXPECT_FALSE(play.IsPlaying());  // nothing played: only stored
  EXPECT_TRUE(audio.Frames().empty());
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY);
  const auto frames = audio.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][2], AudioLink::BV_IPC_AUDIO_TYPE_PLAY_URL);
  EXPECT_EQ(play.Kind(), ItemKind::kRendererUrl);
  // The item title comes from the artist, Band, while the song title is kept as the extra line.
  EXPECT_STREQ(play.ItemTitle().GetString(), "Band");
  EXPECT_STREQ(play.Extra().GetString(), "Song");

  // Transport state and position answers follow the play screen.
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  // Drops the frames the start produced, so only the transport answer is read.
  upnpLink.Drain();
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO);
  UPnPLink::TransportInfoAnswer info;
  auto answers = upnpLink.Frames();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(UPnPLink::DecodeTransportInfo(KernelLinkPair::View(answers[0]), info));
  EXPECT_EQ(info.state, UPnPLink::kPlayerPlaying);
  EXPECT_EQ(info.speed, "1");

  // Elapsed 62 s at the report plus 5 s of clock gives 67 s, shown as 00:01:07; the duration of
  // 180 s is 00:03:00.
  audio.Send(AudioLink::EncodePosition(AudioLink::kPositionRunning, 62, 180));
  clock.Advance(5 * 1000000);
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO);
  answers = upnpLink.Frames();
  ASSERT_EQ(answers.size(), 1u);
  UPnPLink::PositionInfoAnswer position;
  ASSERT_TRUE(UPnPLink::DecodePositionInfo(KernelLinkPair::View(answers[0]), position));
  EXPECT_EQ(position.duration, "00:03:00");
  EXPECT_EQ(position.elapsed, "00:01:07");
  EXPECT_EQ(position.artist, "Band");
  EXPECT_EQ(position.uri, "http://127.0.0.1:8000/song.mp3");
}

// While an alarm sound plays, the renderer's STOP, PLAY and SET_URI must neither stop it nor send
// anything to the engine.
TEST_F(PlayTest, ARingingAlarmIsNotSilencedByTheRenderer) {
  play.PlayFile(TMAString("Alarm"), TMAString("/beep"), false, true);
  audio.Drain();
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_STOP);
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY);
  SetUri("http://127.0.0.1/other.mp3");
  EXPECT_TRUE(play.IsPlaying());
  EXPECT_TRUE(play.IsAlarmSound());
  EXPECT_TRUE(audio.Frames().empty());
  // Outside an alarm the same STOP stops.
  play.EndAlarm();
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_STOP);
  EXPECT_FALSE(play.IsPlaying());
}

// Renderer and media-server frames whose payload is shorter than their fixed record must be
// dropped without changing the chosen item.
TEST_F(PlayTest, PeerDataShorterThanItsRecordIsIgnored) {
  play.PlayFile(TMAString("File"), TMAString("/mnt/usb/a.mp3"), true, false);
  audio.Drain();
  // SET_URI with half its record, PLAY_ITEM_RES with none.
  ControlFrameWriter shortUri = UPnPLink::EncodeFrame(UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_URI);
  // The 600-byte text field alone falls short of the record, so neither the chosen kind nor the
  // stored URI may change.
  shortUri.FixedText("http://127.0.0.1/x.mp3", 600);
  Renderer(shortUri);
  EXPECT_NE(play.ChosenKind(), ItemKind::kRendererUrl);
  EXPECT_EQ(play.RendererUri().GetLength(), 0);
  // A play-item request is made so the empty answer that follows is one the player waits for; the
  // file still playing afterwards shows the answer was dropped.
  upnp.PlayingListNext(&play);
  upnpLink.Send(UPnPLink::EncodeFrame(UPnPLink::BV_IPC_UPNP_TYPE_PLAY_ITEM_RES, 0, 1));
  EXPECT_TRUE(play.IsFile());
  // Presets outside 1..8 from the renderer are refused.
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET, 9);
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET, 0);
  Renderer(UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET, 3);
  std::vector<std::string> presets;
  // Only OnPresetKey calls are kept: 9 and 0 produced none, and 3 produced exactly one.
  for (const auto& c : tool.calls)
    if (c.rfind("OnPresetKey", 0) == 0) presets.push_back(c);
  EXPECT_EQ(presets, std::vector<std::string>{"OnPresetKey 3 0"});
  // The accepted preset goes through the tool's OnPresetKey call; the player sends the engine
  // nothing for any of the three.
  EXPECT_TRUE(audio.Frames().empty());
}

// After a play-item request, an answer with the OK status plays the item's URL as a media-server
// item under its title.
TEST_F(PlayTest, PlayItemAnswerPlaysItsUrlWhenItsOkBitIsSet) {
  upnp.PlayingListNext(&play);
  UPnPLink::PlayItem item;
  item.title = "Track";
  item.url = "http://10.0.0.2/t.mp3";
  upnpLink.Send(UPnPLink::EncodePlayItem(UPnPLink::BV_IPC_UPNP_STATUS_OK, item));
  EXPECT_EQ(play.Kind(), ItemKind::kMediaServerUrl);
  EXPECT_STREQ(play.CurrentUrl().GetString(), "http://10.0.0.2/t.mp3");
  EXPECT_STREQ(play.ItemTitle().GetString(), "Track");
}

TEST_F(PlayTest, LeavingTheScreenGivesTheVolumeKeysBack) {
  play.Enter(0);
  play.TakeVolumeKeys(true);
  // Clears the calls made by Enter and TakeVolumeKeys, so only those of leaving are counted.
  tool.calls.clear();
  play.Leave();
  play.AfterLeave();
  std::vector<std::string> targets;
  for (const auto& c : tool.calls)
    if (c.rfind("SetVolumeTarget", 0) == 0) targets.push_back(c);
  EXPECT_EQ(targets, std::vector<std::string>{"SetVolumeTarget off"});
}

// A STOPPED event before any play result leaves the file where it is. After a start, each end
// moves on to another audio file of the same folder.
TEST_F(PlayTest, StoppedWithoutAStartMovesNowhereAndAStartedFileEndsInTheNextFile) {
  // The files go by their real paths: no sandbox root may map them.
  TestSandbox box("brisval-play", TestSandbox::RootVariable::kClear);
  const std::string dir = box.Root();
  // notes.txt is not audio and b.WMA has an upper-case extension, so three of the four files take
  // part.
  for (const char* name : {"a.mp3", "notes.txt", "b.WMA", "c.m4a"}) box.Write(name, "");

  const std::string first = dir + "/a.mp3";
  ConfinedRoot key;
  ASSERT_TRUE(key.Open(dir));
  // Gives the player the key mount opened on the sandbox folder.
  play.SetUsbKeyMount(&key);
  play.PlayFile(TMAString(""), TMAString(first.c_str()), true, false);
  // With an empty title, the item title is the file name without its folder or extension.
  EXPECT_STREQ(play.ItemTitle().GetString(), "a");
  audio.Send(AudioLink::EncodeStopped());  // no play result yet
  EXPECT_FALSE(play.IsPlaying());
  EXPECT_STREQ(play.FilePath().GetString(), first.c_str());

  // Three ends in a row visit every audio file once and come back.
  std::vector<std::string> seen;
  play.PlayFile(TMAString(""), TMAString(first.c_str()), true, false);
  // Each pass sends a start and then an end, so every end is that of a started file.
  for (int i = 0; i < 3; ++i) {
    audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
    audio.Send(AudioLink::EncodeStopped());
    seen.push_back(play.FilePath().GetString());
  }
  // Three ends from a.mp3 visit the two other files and return to it; sorting shows each audio
  // file came exactly once.
  EXPECT_EQ(seen.back(), first);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{dir + "/a.mp3", dir + "/b.WMA", dir + "/c.m4a"}));
}

// A key file deleted while it plays still plays to its end (the engine
// holds it open); nothing follows it then, and the screen must say that
// nothing plays: the stop icon, no position clock.
TEST_F(PlayTest, AFileGoneByItsEndShowsTheStop) {
  TestSandbox box("brisval-play", TestSandbox::RootVariable::kClear);
  const std::string path = box.Root() + "/a.mp3";
  box.Write("a.mp3", "");
  play.Enter(0);
  play.PlayFile(TMAString(""), TMAString(path.c_str()), true, false);
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  audio.Send(AudioLink::EncodePosition(AudioLink::kPositionRunning, 0, 20));
  // Removes the file while it plays, so its end finds nothing to go on to.
  ASSERT_EQ(unlink(path.c_str()), 0);
  // Drains earlier screen lines, so only what the end draws is checked.
  display.Drain();
  audio.Send(AudioLink::EncodeStopped());
  EXPECT_FALSE(play.IsPlaying());
  const std::vector<std::string> shown = display.Trace();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "18 a0 b34 '' 23"), shown.end());  // stopped
  EXPECT_NE(std::find(shown.begin(), shown.end(), "0f a3 b2 '<KERNEL_PLAY_INIT>'"), shown.end());
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const std::string& l) { return l.rfind("0f ", 0) == 0; }),
            2);  // the title and the second line, no clock row
}

// An alarm whose sound is a key file plays it with no title of its own: the
// play screen shows the file's name as the key's list shows names.
TEST_F(PlayTest, AnAlarmOfAKeyFileShowsItsNameInTheDisplaysLatin1) {
  play.Enter(0);
  // Each hostile title gives raw file-name bytes and the text they must appear as, both as the
  // item title and on the display's title line.
  for (const HostileTitle& t : kHostileTitles) {
    SCOPED_TRACE(t.what);
    const std::string path = "/mnt/usb/" + t.bytes + ".mp3";
    display.Drain();
    // Empty title, key file and alarm together: the title can come only from the file name.
    ASSERT_TRUE(play.PlayFile(TMAString(""), TMAString(path.c_str()), true, true));
    EXPECT_EQ(std::string(play.ItemTitle().GetString()), t.shown);
    const std::vector<std::string> shown = display.Trace();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "0f a3 b2 '" + t.shown + "'"), shown.end());
    // Stops before the next name, so each case starts with nothing playing.
    play.Stop();
  }
}

// The menu of the stations: 12 lists 21, 22 and 23 in that order, so 23 is last and 21 first.
std::string ServiceMenu() {
  return Service(
      "<Menu MenuID=\"12\" Title=\"Rock\" IconID=\"3\" BackMenuID=\"1\" IsCachable=\"1\"><Node>"
      "<MenuItem MenuID=\"21\" Title=\"One\" IconID=\"5\"/><MenuItem MenuID=\"22\" Title=\"Two\" "
      "IconID=\"5\"/><MenuItem MenuID=\"23\" Title=\"Three\" IconID=\"5\"/></Node></Menu>");
}

// From the last station, the user's key asks the cache for the menu and then for its first
// station. The same position reached by the item's end stops instead of wrapping.
TEST_F(PlayTest, ZappingPastTheLastServiceItemWrapsOnlyForTheUser) {
  play.Enter(0);
  ASSERT_TRUE(play.PlayMenuStream(TMAString(ServiceAsset(23, 0).c_str()), 12));
  audio.Drain();
  play.OnKeyDown(0, 0);
  // The first request is for the menu the station came from; its ID is read little-endian at byte
  // 6, just after the header.
  auto requests = cacheLink.Frames();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][2], CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ);
  EXPECT_EQ(LoadU32LE(requests[0].data() + 6), 12u);
  // The answer carries the request's byte 1 back with it.
  cacheLink.Send(CacheLink::EncodeAnswer(requests[0][1], ServiceMenu()));
  requests = cacheLink.Frames();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(LoadU32LE(requests[0].data() + 6), 21u);  // the first item
  cacheLink.Send(CacheLink::EncodeAnswer(requests[0][1], ServiceAsset(21, 0)));
  EXPECT_EQ(play.MenuID(), 21);
  EXPECT_EQ(audio.Trace().back().substr(0, 2), "01");

  // The same position reached by the end of the item stops there.
  ASSERT_TRUE(play.PlayStreamDocument(TMAString(ServiceAsset(23, 0).c_str()), false));
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  // An end after a start asks for the menu, as the key did.
  audio.Send(AudioLink::EncodeStopped());
  requests = cacheLink.Frames();
  ASSERT_EQ(requests.size(), 1u);
  cacheLink.Send(CacheLink::EncodeAnswer(requests[0][1], ServiceMenu()));
  // With 23 last, the end asks for no further station, and playback has stopped.
  EXPECT_TRUE(cacheLink.Frames().empty());
  EXPECT_FALSE(play.IsPlaying());
}

// The renderer zaps while another screen is current: the station stops at
// once, so the menu answer and the station it leads to must still be taken.
TEST_F(PlayTest, RendererZapWhileAnotherScreenIsCurrentPlaysTheNeighbouringStation) {
  // Each case plays station 22 of menu 12, then a renderer NEXT or PREVIOUS. Playback stops at
  // once, menu 12 is asked for, and the neighbour, 23 or 21, is then asked for and played.
  struct Case {
    const char* name;
    uint8_t command;
    int playMode, authProfile;
    uint32_t station;
  } const cases[] = {
      {"next", UPnPLink::BV_IPC_UPNP_TYPE_DMR_NEXT, 0, 0, 23},
      {"previous", UPnPLink::BV_IPC_UPNP_TYPE_DMR_PREVIOUS, 0, 0, 21},
      {"next skips by reload", UPnPLink::BV_IPC_UPNP_TYPE_DMR_NEXT, 2, 1, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With play mode 2 the station's reload menu is also 12, so the third case must still land on
    // 23.
    ASSERT_TRUE(
        play.PlayMenuStream(TMAString(ServiceAsset(22, c.playMode, c.authProfile).c_str()), 12));
    audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
    // Clears what the start sent, so each case counts only the zap's requests.
    audio.Drain();
    cacheLink.Drain();
    Renderer(c.command);
    EXPECT_FALSE(play.IsPlaying());
    auto requests = cacheLink.Frames();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(LoadU32LE(requests[0].data() + 6), 12u);
    cacheLink.Send(CacheLink::EncodeAnswer(requests[0][1], ServiceMenu()));
    requests = cacheLink.Frames();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(LoadU32LE(requests[0].data() + 6), c.station);
    cacheLink.Send(
        CacheLink::EncodeAnswer(requests[0][1], ServiceAsset(static_cast<int>(c.station), 0)));
    EXPECT_EQ(play.MenuID(), static_cast<int>(c.station));
    EXPECT_TRUE(play.IsPlaying());
  }
}

// A zap's menu that names no station to ask for leaves nothing awaited: a
// late answer for the play screen while another screen is current is
// dropped, not played.
TEST_F(PlayTest, AnEmptyZapMenuLeavesNoAnswerAwaited) {
  ASSERT_TRUE(play.PlayMenuStream(TMAString(ServiceAsset(22, 0).c_str()), 12));
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  cacheLink.Drain();
  // The item's end starts the zap; menu 12 is then answered with an empty node.
  audio.Send(AudioLink::EncodeStopped());  // the item ends: on to the next station
  auto requests = cacheLink.Frames();
  ASSERT_EQ(requests.size(), 1u);
  cacheLink.Send(CacheLink::EncodeAnswer(
      requests[0][1], Service("<Menu MenuID=\"12\" Title=\"Rock\" IconID=\"3\" BackMenuID=\"1\" "
                              "IsCachable=\"1\"><Node></Node></Menu>")));
  // No station can be asked for, so no request follows.
  EXPECT_TRUE(cacheLink.Frames().empty());
  // A request made directly through the cache for the play screen gets an answer that the player
  // must drop, since it awaits none.
  const uint8_t late = cache.RequestMenu(&play, 21);
  cacheLink.Drain();
  cacheLink.Send(CacheLink::EncodeAnswer(late, ServiceAsset(21, 0)));
  EXPECT_FALSE(play.IsPlaying());
}

// Pausing a live stream schedules a stop 600 s later, and resuming clears it. The stop then
// happens when HandleFds runs after that time with no descriptor ready.
TEST_F(PlayTest, APausedLiveStreamStopsAfterTenMinutesUnlessItPlaysAgain) {
  ASSERT_TRUE(play.PlayStreamDocument(
      TMAString(ServiceAsset(21, 0, 0, "<StreamType>1</StreamType>").c_str()), false));
  ASSERT_EQ(play.StreamType(), TBrisvalKernelPlayback::kStreamTypeLive);
  play.TogglePause();
  EXPECT_EQ(play.PausedStreamStopTime(), clock.Time() + 600);
  play.TogglePause();  // resumed: nothing stops it later
  EXPECT_EQ(play.PausedStreamStopTime(), 0);
  play.TogglePause();
  // 600 seconds in microseconds is exactly the scheduled time, and reaching it is enough for the
  // stop.
  clock.Advance(600LL * 1000000);
  fd_set none;
  FD_ZERO(&none);
  play.HandleFds(none);
  EXPECT_FALSE(play.IsPlaying());
}

TEST_F(PlayTest, OnlyAStartBringsThePlayScreenNotTheReconnectionOfALiveStream) {
  // The play screen is not current: the user chose a preset and went on to
  // the favourites list.
  ASSERT_TRUE(play.PlayPresetStream(TMAString(ServiceAsset(21, 0).c_str())));
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  // ShowPlay calls are counted in the tool; the preset's first start brings the play screen once.
  EXPECT_EQ(tool.Count("ShowPlay"), 1);
  // The live stream drops and the engine connects it again, reporting a
  // start once more: the user stays where they are.
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  EXPECT_EQ(tool.Count("ShowPlay"), 1);
  EXPECT_TRUE(play.IsPlaying());
  // A failed connection and a new start, or a new item, bring it again.
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultFailed));
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  // The count of 2 shows that a start after a failed connection is treated as a new one.
  EXPECT_EQ(tool.Count("ShowPlay"), 2);
  ASSERT_TRUE(play.PlayStreamDocument(TMAString(ServiceAsset(22, 0).c_str()), false));
  // A different item's start also shows the screen again.
  audio.Send(AudioLink::EncodePlayResult(AudioLink::kPlayResultStarted));
  EXPECT_EQ(tool.Count("ShowPlay"), 3);
}

}  // namespace
