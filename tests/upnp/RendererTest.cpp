// The renderer's services driven as the UPnP library drives them, with a
// fake controller answering (or not) over the socket pair.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "UPnPTestSupport.h"
#include "framework/links/UPnPLink.h"
#include "upnp/AVTransportService.h"
#include "upnp/ConnectionManagerService.h"
#include "upnp/DocumentHelpers.h"
#include "upnp/RenderingControlService.h"

using namespace UPnPLink;
using std::chrono::milliseconds;

namespace {

// These are the ids and types every ActionRequest below is addressed to. A wrong service id is
// answered with 401, as the "unknown service" row shows.
constexpr const char* AVT_ID = AVTransportService::kServiceId;
constexpr const char* AVT_TYPE = AVTransportService::kServiceType;
constexpr const char* RCS_ID = RenderingControlService::kServiceId;
constexpr const char* RCS_TYPE = RenderingControlService::kServiceType;
constexpr const char* CMS_ID = ConnectionManagerService::kServiceId;
constexpr const char* CMS_TYPE = ConnectionManagerService::kServiceType;

// The controller answers GetVolume with B = volume.
auto VolumeAnswer(uint8_t volume) {
  // The volume is captured by value so the handler outlives the call that made it. Frames other
  // than the GetVolume request get no answer.
  return [volume](UPnPFixture& f, const SeenFrame& seen) {
    if (seen.command == BV_IPC_UPNP_TYPE_DMR_GET_VOLUME) f.Send(EncodeVolumeAnswer(volume));
  };
}

// Answers only the position-info request, with track 1, duration 00:03:20 and elapsed 00:00:07
// beside the given title and artist. Later tests check those exact strings.
auto PositionAnswer(const std::string& title, const std::string& artist) {
  return [=](UPnPFixture& f, const SeenFrame& seen) {
    if (seen.command != BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO) return;
    PositionInfoAnswer p;
    p.track = 1;
    p.duration = "00:03:20";
    p.title = title;
    p.artist = artist;
    p.elapsed = "00:00:07";
    f.Send(EncodePositionInfo(p));
  };
}

TEST(Renderer, GetVolumeIsAnsweredFromTheController) {
  UPnPFixture f;
  ActionRequest a(RCS_ID, RCS_TYPE, "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}});
  std::vector<SeenFrame> seen = f.Run(a, VolumeAnswer(42));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, BV_IPC_UPNP_TYPE_DMR_GET_VOLUME);
  // Exactly one six-byte frame goes out for GetVolume.
  EXPECT_EQ(seen[0].Size(), 6u);
  EXPECT_EQ(a.ErrCode(), 0);
  EXPECT_EQ(a.Output("CurrentVolume"), "42");
  // The answer is also kept in the RenderingControl state, not only returned as the action's
  // output.
  EXPECT_EQ(f.upnp.Renderer().RenderingControl().Get(RenderingControlService::Var::Volume), "42");
}

TEST(Renderer, VolumeOutOfRangeFromTheControllerIsAFault) {
  UPnPFixture f;
  ActionRequest a(RCS_ID, RCS_TYPE, "GetVolume", {{"InstanceID", "0"}});
  // 150 lies above the 0..100 range that SetVolume accepts (101 gives 601). A controller answer
  // outside it turns into fault 501 with no result.
  f.Run(a, VolumeAnswer(150));
  EXPECT_FALSE(a.HasResult());
  EXPECT_EQ(a.ErrCode(), 501);
}

TEST(Renderer, SilentControllerFaultsAtTheLimitAndALateAnswerIsDropped) {
  // A 200 ms answer limit lets the unanswered GetVolume end on its own, well inside the test.
  UPnPFixture f(milliseconds(200));
  const auto t0 = std::chrono::steady_clock::now();
  {
    ActionRequest a(RCS_ID, RCS_TYPE, "GetVolume", {{"InstanceID", "0"}});
    // No handler is given, so the fake controller never answers.
    f.Run(a);
    const auto took = std::chrono::steady_clock::now() - t0;
    // Ended by its own limit (the fixture's bound is a minute), not before it.
    EXPECT_FALSE(f.timedOut);
    // The bound sits a little under 200 ms, so the check only proves the wait was not cut short.
    EXPECT_GE(took, milliseconds(190));
    EXPECT_FALSE(a.HasResult());
    EXPECT_EQ(a.ErrCode(), 501);
  }
  // The request is gone; the late answer must not be written anywhere
  // (AddressSanitizer would see a write into the freed request).
  f.Send(EncodeVolumeAnswer(30));
  // The volume is still 5, so the late answer of 30 was dropped rather than applied.
  EXPECT_EQ(f.upnp.Renderer().RenderingControl().Get(RenderingControlService::Var::Volume), "5");
}

// The answer limit is longer than the fixture waits for the action: an
// action that ends ended by the close or the stop, however slow the machine.
TEST(Renderer, AClosedConnectionOrAStackStopEndsTheWait) {
  // Case 0 closes the controller's end of the socket pair; case 1 releases the renderer's answer
  // wait. Either way the action must end with fault 501 before the fixture gives up.
  for (int how = 0; how < 2; ++how) {
    // A two-minute limit ensures that only the close or the release can end the wait.
    UPnPFixture f(milliseconds(120000));
    ActionRequest a(AVT_ID, AVT_TYPE, "GetTransportInfo", {{"InstanceID", "0"}});
    f.Run(a, [how](UPnPFixture& fx, const SeenFrame& seen) {
      if (seen.command != BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO) return;
      if (how == 0)
        fx.client.Close();
      else
        fx.upnp.AnswerWait().Release();
    });
    EXPECT_FALSE(f.timedOut) << how;
    EXPECT_EQ(a.ErrCode(), 501) << how;
  }
}

TEST(Renderer, TransportInfoAndSettingsAnswers) {
  UPnPFixture f;
  ActionRequest info(AVT_ID, AVT_TYPE, "GetTransportInfo", {{"InstanceID", "0"}});
  f.Run(info, [](UPnPFixture& fx, const SeenFrame& seen) {
    if (seen.command == BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO) {
      TransportInfoAnswer t;
      t.state = kPlayerPaused;
      t.status = 1;
      t.speed = "1";
      fx.Send(EncodeTransportInfo(t));
    }
  });
  // The paused state maps to PAUSED_PLAYBACK, and status 1 maps to ERROR_OCCURED.
  EXPECT_EQ(info.Output("CurrentTransportState"), "PAUSED_PLAYBACK");
  EXPECT_EQ(info.Output("CurrentTransportStatus"), "ERROR_OCCURED");
  EXPECT_EQ(info.Output("CurrentSpeed"), "1");

  // Paused: Play asks the controller to resume with the pause request.
  ActionRequest play(AVT_ID, AVT_TYPE, "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
  // The paused state learnt from the answer above decides this frame. It only carries over because
  // the same fixture is reused.
  std::vector<SeenFrame> seen = f.Run(play);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, BV_IPC_UPNP_TYPE_DMR_PAUSE);

  ActionRequest settings(AVT_ID, AVT_TYPE, "GetTransportSettings", {{"InstanceID", "0"}});
  f.Run(settings, [](UPnPFixture& fx, const SeenFrame& seen) {
    if (seen.command == BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS)
      fx.Send(EncodeTransportSettings(3));
  });
  // Play mode 3 maps to REPEAT_ALL. Recording quality is reported as NOT_IMPLEMENTED.
  EXPECT_EQ(settings.Output("PlayMode"), "REPEAT_ALL");
  EXPECT_EQ(settings.Output("RecQualityMode"), "NOT_IMPLEMENTED");
}

// The TrackMetaData built from the controller's display texts parses and
// carries them escaped, in UTF-8.
TEST(Renderer, BuiltTrackMetaDataIsWellFormedUtf8) {
  UPnPFixture f;
  ActionRequest media(AVT_ID, AVT_TYPE, "GetMediaInfo", {{"InstanceID", "0"}});
  f.Run(media);
  EXPECT_EQ(media.Output("MediaDuration"), "") << "before any position answer";

  ActionRequest pos(AVT_ID, AVT_TYPE, "GetPositionInfo", {{"InstanceID", "0"}});
  // The title holds XML special characters and the artist a Latin-1 byte E9. The built metadata
  // must escape the first and turn the second into C3 A9.
  f.Run(pos, PositionAnswer("News & <Weather>", "Caf\xE9 Radio"));
  EXPECT_EQ(pos.Output("Track"), "1");
  EXPECT_EQ(pos.Output("TrackDuration"), "00:03:20");
  EXPECT_EQ(pos.Output("RelTime"), "00:00:07");
  // AbsTime repeats RelTime, and RelCount is the fixed 2147483647.
  EXPECT_EQ(pos.Output("AbsTime"), "00:00:07");
  EXPECT_EQ(pos.Output("RelCount"), "2147483647");
  const std::string didl = pos.Output("TrackMetaData");
  // ixmlParseBuffer returns null on malformed XML, so the ASSERT proves the built document is well
  // formed. The document is freed once its texts are checked.
  IXML_Document* doc = ixmlParseBuffer(didl.c_str());
  ASSERT_NE(doc, nullptr) << didl;
  EXPECT_EQ(DocumentHelpers::DocumentItemText(doc, "dc:title").value_or("?"), "News & <Weather>");
  EXPECT_EQ(DocumentHelpers::DocumentItemText(doc, "dc:creator").value_or("?"),
            "Caf\xC3\xA9 Radio");
  ixmlDocument_free(doc);

  ActionRequest media2(AVT_ID, AVT_TYPE, "GetMediaInfo", {{"InstanceID", "0"}});
  f.Run(media2);
  // The duration from the earlier position answer is kept and reported by GetMediaInfo.
  EXPECT_EQ(media2.Output("MediaDuration"), "00:03:20");

  // A track number 0 leaves the last one.
  ActionRequest pos2(AVT_ID, AVT_TYPE, "GetPositionInfo", {{"InstanceID", "0"}});
  f.Run(pos2, [](UPnPFixture& fx, const SeenFrame& seen) {
    if (seen.command == BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO) {
      PositionInfoAnswer p;
      // Every field of this answer is left at its default.
      fx.Send(EncodePositionInfo(p));
    }
  });
  EXPECT_EQ(pos2.Output("Track"), "1");
}

// Replaces <, >, & and " with entities, the way an action argument carries XML as text.
// Apostrophes pass through unchanged.
std::string Escaped(const std::string& xml) {
  std::string out;
  for (char c : xml) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

TEST(Renderer, SetAVTransportURIRelaysUriTitleAndArtist) {
  UPnPFixture f;
  const std::string didl =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\" parentID=\"0\" "
      "restricted=\"1\"><dc:title>Song</dc:title><dc:creator>Composer</dc:creator></item>"
      "</DIDL-Lite>";
  ActionRequest set(AVT_ID, AVT_TYPE, "SetAVTransportURI",
                    {{"InstanceID", "0"},
                     {"CurrentURI", "http://192.168.1.9:8200/a.mp3"},
                     {"CurrentURIMetaData", Escaped(didl)}});
  std::vector<SeenFrame> seen = f.Run(set);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, BV_IPC_UPNP_TYPE_DMR_SET_URI);
  // The SET_URI frame is 1286 bytes: a 1024-byte URI field at offset 0, a 128-byte title at 1024
  // and a 128-byte artist at 1152. Those fields end at 1280, and six more bytes follow.
  EXPECT_EQ(seen[0].Size(), 1286u);
  EXPECT_EQ(seen[0].Text(0, 1024), "http://192.168.1.9:8200/a.mp3");
  EXPECT_EQ(seen[0].Text(1024, 128), "Song");
  EXPECT_EQ(seen[0].Text(1152, 128), "Composer") << "dc:creator when upnp:artist is missing";
  EXPECT_TRUE(set.HasResult());

  // The control point's metadata, not a built document, is the track's.
  ActionRequest pos(AVT_ID, AVT_TYPE, "GetPositionInfo", {{"InstanceID", "0"}});
  f.Run(pos, PositionAnswer("Other", "Else"));
  // TrackMetaData is the control point's DIDL, unescaped, byte for byte, even though the position
  // answer names another title.
  EXPECT_EQ(pos.Output("TrackMetaData"), didl);
  EXPECT_EQ(pos.Output("TrackURI"), "http://192.168.1.9:8200/a.mp3");

  // The user starts something else: the metadata is dropped and built anew.
  AVTransportService& avt = f.upnp.Renderer().AVTransport();
  // A status notice with a URI the renderer did not set drops the stored metadata. UriSet turns
  // false and the current track URI follows the notice.
  f.Send(EncodeRendererStatus(kPlayerPlaying, "http://radio.test/live"));
  EXPECT_FALSE(avt.UriSet());
  EXPECT_EQ(avt.Get(AVTransportService::Var::CurrentTrackURI), "http://radio.test/live");
  ActionRequest pos2(AVT_ID, AVT_TYPE, "GetPositionInfo", {{"InstanceID", "0"}});
  f.Run(pos2, PositionAnswer("Live", "Station"));
  // The metadata is built again from the position answer, so the new title appears.
  EXPECT_NE(pos2.Output("TrackMetaData").find("<dc:title>Live</dc:title>"), std::string::npos);

  // UTF-8 from the control point reaches the controller in Latin-1.
  const std::string utf8 =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"1\" parentID=\"0\" "
      "restricted=\"1\"><dc:title>J\xC3\xB3ga \xE2\x82\xAC</dc:title>"
      "<upnp:artist>Bj\xC3\xB6rk</upnp:artist></item></DIDL-Lite>";
  ActionRequest set8(AVT_ID, AVT_TYPE, "SetAVTransportURI",
                     {{"InstanceID", "0"},
                      {"CurrentURI", "http://192.168.1.9:8200/b.mp3"},
                      {"CurrentURIMetaData", Escaped(utf8)}});
  std::vector<SeenFrame> seen8 = f.Run(set8);
  ASSERT_EQ(seen8.size(), 1u);
  // The title's C3 B3 becomes F3. The euro sign has no Latin-1 byte and is sent as '?', unlike the
  // low-byte cut of Utf8ToLatin1.
  EXPECT_EQ(seen8[0].Text(1024, 128), "J\xF3ga ?");
  // The artist is taken from upnp:artist, with C3 B6 becoming F6.
  EXPECT_EQ(seen8[0].Text(1152, 128), "Bj\xF6rk");
}

TEST(Renderer, StatusNoticeMakesAnEscapedLastChange) {
  UPnPFixture f;
  AVTransportService& avt = f.upnp.Renderer().AVTransport();
  f.Send(EncodeRendererStatus(kPlayerPlaying, "http://radio.test/a"));
  // The paused notice with an empty URI changes only TransportState and keeps the earlier URI.
  f.Send(EncodeRendererStatus(kPlayerPaused, ""));
  EXPECT_EQ(avt.Get(AVTransportService::Var::TransportState), "PAUSED_PLAYBACK");
  const std::string doc = avt.Get(AVTransportService::Var::LastChange);
  // LastChange holds only the variable that changed, inside an Event for instance 0.
  EXPECT_EQ(doc,
            "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
            "<TransportState val=\"PAUSED_PLAYBACK\"/></InstanceID></Event>");
  std::vector<std::string> names, values;
  avt.EventedValues(names, values);
  ASSERT_EQ(names, std::vector<std::string>{"LastChange"});
  // LastChange is the only evented AVTransport variable, and its value is the document escaped
  // once more.
  EXPECT_EQ(values[0], Escaped(doc)) << "the event carries the document as text";

  // A resume keeps the URI; a notice with B other than 1 or an unknown
  // state changes nothing.
  f.Send(EncodeRendererStatus(kPlayerPlaying, "http://other.test/"));
  // The playing notice carries a different URI, yet the stored one stays.
  EXPECT_EQ(avt.Get(AVTransportService::Var::CurrentTrackURI), "http://radio.test/a");
  ControlFrameWriter odd = EncodeRendererStatus(kPlayerStopped, "");
  // B is set to 2, so this stopped notice is ignored.
  odd.SetArgB(2);
  f.Send(odd);
  // State 7 is not a known state, so this notice is ignored as well, leaving PLAYING.
  f.Send(EncodeRendererStatus(7, ""));
  EXPECT_EQ(avt.Get(AVTransportService::Var::TransportState), "PLAYING");
  // A status whose URI fills its whole field is read one byte short.
  f.Send(EncodeRendererStatus(kPlayerStopped, ""));
  // The frame has six header bytes set by hand, then a 1024-byte URI field filled with 'u' and no
  // NUL.
  std::vector<uint8_t> full(6 + 1024, 'u');
  full[0] = kPlayerPlaying;
  full[1] = 1;
  full[2] = BV_IPC_UPNP_TYPE_DMR_STATUS;
  full[3] = 6;
  full[4] = 0x00;
  full[5] = 0x04;
  f.Send(full.data(), full.size());
  // With no NUL in the field, only 1023 bytes are taken and the last one is lost.
  EXPECT_EQ(avt.Get(AVTransportService::Var::CurrentTrackURI).size(), 1023u);
}

// Argument checks: what each request sends to the controller and how it
// is answered.
TEST(Renderer, ArgumentChecks) {
  const std::string tooLong = "http://h/" + std::string(1020, 'a');
  // Each row drives a fresh fixture with no controller handler. Mute sends B 0 for "true" and
  // "YES" and B 1 for "0", and a missing or unreadable value sends nothing and gets 402. Volume
  // accepts 0..100, gives 601 for 101 and -1, and 402 for non-numbers. Preset 8 is sent, while 9
  // or a missing number is answered without sending. SetAVTransportURI refuses a missing,
  // over-long, loopback or file URI with 402, but sends a URI without metadata.
  const struct {
    const char* what;
    const char* service;
    const char* type;
    const char* action;
    std::vector<std::pair<std::string, std::string>> args;
    int command;  // -1: nothing sent
    int b;
    int err;  // 0: a response
  } cases[] = {
      {"mute true", RCS_ID, RCS_TYPE, "SetMute", {{"DesiredMute", "true"}}, 0x3e, 0, 0},
      {"mute 0", RCS_ID, RCS_TYPE, "SetMute", {{"DesiredMute", "0"}}, 0x3e, 1, 0},
      {"mute YES", RCS_ID, RCS_TYPE, "SetMute", {{"DesiredMute", "YES"}}, 0x3e, 0, 0},
      {"mute missing", RCS_ID, RCS_TYPE, "SetMute", {}, -1, 0, 402},
      {"mute maybe", RCS_ID, RCS_TYPE, "SetMute", {{"DesiredMute", "maybe"}}, -1, 0, 402},
      {"volume 100", RCS_ID, RCS_TYPE, "SetVolume", {{"DesiredVolume", "100"}}, 0x3c, 100, 0},
      {"volume 0", RCS_ID, RCS_TYPE, "SetVolume", {{"DesiredVolume", "0"}}, 0x3c, 0, 0},
      {"volume 101", RCS_ID, RCS_TYPE, "SetVolume", {{"DesiredVolume", "101"}}, -1, 0, 601},
      {"volume -1", RCS_ID, RCS_TYPE, "SetVolume", {{"DesiredVolume", "-1"}}, -1, 0, 601},
      {"volume 5x", RCS_ID, RCS_TYPE, "SetVolume", {{"DesiredVolume", "5x"}}, -1, 0, 402},
      {"volume missing", RCS_ID, RCS_TYPE, "SetVolume", {}, -1, 0, 402},
      {"preset 8",
       RCS_ID,
       RCS_TYPE,
       "PlayRadioPresetNumber",
       {{"RadioPresetNumber", "8"}},
       0x4c,
       8,
       0},
      {"preset 9",
       RCS_ID,
       RCS_TYPE,
       "PlayRadioPresetNumber",
       {{"RadioPresetNumber", "9"}},
       -1,
       0,
       0},
      {"preset missing", RCS_ID, RCS_TYPE, "PlayRadioPresetNumber", {}, -1, 0, 0},
      {"bookmark", RCS_ID, RCS_TYPE, "AddTrackToBookmarks", {}, 0x4e, 0, 0},
      {"volume dB", RCS_ID, RCS_TYPE, "GetVolumeDB", {}, -1, 0, 501},
      {"select preset",
       RCS_ID,
       RCS_TYPE,
       "SelectPreset",
       {{"PresetName", "FactoryDefaults"}},
       -1,
       0,
       0},
      {"unknown action", RCS_ID, RCS_TYPE, "Dance", {}, -1, 0, 401},
      {"unknown service", "urn:upnp-org:serviceId:Nope", RCS_TYPE, "GetVolume", {}, -1, 0, 401},
      {"stop", AVT_ID, AVT_TYPE, "Stop", {}, 0x34, 0, 0},
      {"play", AVT_ID, AVT_TYPE, "Play", {}, 0x30, 0, 0},
      {"seek", AVT_ID, AVT_TYPE, "Seek", {{"Unit", "REL_TIME"}, {"Target", "0:01:00"}}, 0x36, 0, 0},
      {"next", AVT_ID, AVT_TYPE, "Next", {}, 0x38, 0, 0},
      {"previous", AVT_ID, AVT_TYPE, "Previous", {}, 0x3a, 0, 0},
      {"pause", AVT_ID, AVT_TYPE, "Pause", {}, 0x32, 0, 0},
      {"play mode", AVT_ID, AVT_TYPE, "SetPlayMode", {{"NewPlayMode", "SHUFFLE"}}, -1, 0, 0},
      {"uri missing", AVT_ID, AVT_TYPE, "SetAVTransportURI", {}, -1, 0, 402},
      {"uri too long",
       AVT_ID,
       AVT_TYPE,
       "SetAVTransportURI",
       {{"CurrentURI", tooLong}},
       -1,
       0,
       402},
      {"uri to loopback",
       AVT_ID,
       AVT_TYPE,
       "SetAVTransportURI",
       {{"CurrentURI", "http://127.0.0.1:2001/"}},
       -1,
       0,
       402},
      {"uri of a file",
       AVT_ID,
       AVT_TYPE,
       "SetAVTransportURI",
       {{"CurrentURI", "file:///root/data/sav/BrisvalSetup.ini"}},
       -1,
       0,
       402},
      {"uri without metadata",
       AVT_ID,
       AVT_TYPE,
       "SetAVTransportURI",
       {{"CurrentURI", "mms://10.1.1.1/x"}},
       0x4a,
       0,
       0},
  };
  for (const auto& c : cases) {
    // A new fixture per row keeps state from one row out of the next.
    UPnPFixture f;
    ActionRequest a(c.service, c.type, c.action, c.args);
    std::vector<SeenFrame> seen = f.Run(a);
    if (c.command < 0) {
      EXPECT_TRUE(seen.empty()) << c.what;
    } else {
      ASSERT_EQ(seen.size(), 1u) << c.what;
      EXPECT_EQ(seen[0].command, c.command) << c.what;
      EXPECT_EQ(seen[0].b, c.b) << c.what;
    }
    EXPECT_EQ(a.ErrCode(), c.err) << c.what;
    // Every row either answers or faults: it has a result exactly when err is 0.
    EXPECT_EQ(a.HasResult(), c.err == 0) << c.what;
  }
}

TEST(Renderer, KeptValueActions) {
  UPnPFixture f;
  ActionRequest proto(CMS_ID, CMS_TYPE, "GetProtocolInfo", {});
  f.Run(proto);
  EXPECT_EQ(proto.Output("Source"), "");
  // The renderer offers no source protocols, and Sink is the fixed kSinkProtocolInfo.
  EXPECT_EQ(proto.Output("Sink"), ConnectionManagerService::kSinkProtocolInfo);

  ActionRequest info(CMS_ID, CMS_TYPE, "GetCurrentConnectionInfo", {{"ConnectionID", "0"}});
  f.Run(info);
  EXPECT_EQ(info.Output("ProtocolInfo"), "http-get:*:mp3:*");
  // GetCurrentConnectionInfo reports fixed values for the connection.
  EXPECT_EQ(info.Output("PeerConnectionID"), "-1");
  EXPECT_EQ(info.Output("Direction"), "Input");

  ActionRequest presets(RCS_ID, RCS_TYPE, "ListPresets", {{"InstanceID", "0"}});
  f.Run(presets);
  EXPECT_EQ(presets.Output("CurrentPresetNameList"), "FactoryDefaults");

  ActionRequest actions(AVT_ID, AVT_TYPE, "GetCurrentTransportActions", {{"InstanceID", "0"}});
  f.Run(actions);
  EXPECT_EQ(actions.Output("Actions"), "Play,Stop,Pause,Seek,Next,Previous");

  std::vector<std::string> names, values;
  f.upnp.Renderer().ConnectionManager().EventedValues(names, values);
  EXPECT_EQ(names, (std::vector<std::string>{"SourceProtocolInfo", "SinkProtocolInfo",
                                             "CurrentConnectionIDs"}));
  // All three evented ConnectionManager variables are empty, SinkProtocolInfo included, even
  // though GetProtocolInfo fills Sink.
  EXPECT_EQ(values, (std::vector<std::string>{"", "", ""}));
}

// Actions are served one at a time: while GetVolume waits for the
// controller, a Stop waits for the renderer and goes out after the answer.
TEST(Renderer, ActionsWaitForTheOneThatWaitsForTheController) {
  // An answer limit far beyond the test: GetVolume waits for the answer.
  UPnPFixture f(milliseconds(120000));
  ActionRequest volume(RCS_ID, RCS_TYPE, "GetVolume", {{"InstanceID", "0"}});
  ActionRequest stop(AVT_ID, AVT_TYPE, "Stop", {{"InstanceID", "0"}});
  std::atomic<int> done{0};
  // GetVolume runs on its own thread because OnDeviceEvent blocks until the controller answers.
  // done counts the actions that have returned.
  std::thread first([&] {
    f.upnp.OnDeviceEvent(UPNP_CONTROL_ACTION_REQUEST, volume.get());
    ++done;
  });
  std::vector<SeenFrame> seen;
  // Runs the stack loop for the given span and collects every frame sent. Frames reach seen only
  // through this pump.
  auto pump = [&](milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      f.upnp.RunOnce();
      for (SeenFrame& fr : f.Frames()) seen.push_back(fr);
    }
  };
  // Pumps until there are n frames, for at most a minute.
  auto pump_until = [&](size_t n) {
    const auto end = std::chrono::steady_clock::now() + milliseconds(60000);
    while (seen.size() < n && std::chrono::steady_clock::now() < end) pump(milliseconds(10));
  };
  pump_until(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, BV_IPC_UPNP_TYPE_DMR_GET_VOLUME);
  // Stop starts only after GetVolume's frame is seen, which fixes the order in which the two
  // actions arrive.
  std::thread second([&] {
    f.upnp.OnDeviceEvent(UPNP_CONTROL_ACTION_REQUEST, stop.get());
    ++done;
  });
  // For 150 ms of pumping with Stop pending, no second frame may appear while GetVolume still
  // waits.
  pump(milliseconds(150));
  EXPECT_EQ(seen.size(), 1u) << "Stop went out while GetVolume waited";
  // The answer of 9 lets GetVolume finish, and only then can Stop go out.
  f.Send(EncodeVolumeAnswer(9));
  const auto end = std::chrono::steady_clock::now() + milliseconds(60000);
  while (done < 2 && std::chrono::steady_clock::now() < end) pump(milliseconds(10));
  // Releasing the wait wakes any action still blocked, so the joins below cannot hang if the loop
  // above gave up.
  f.upnp.AnswerWait().Release();
  first.join();
  second.join();
  pump_until(2);
  // A little more pumping catches any extra frame, so the count of exactly two is checked.
  pump(milliseconds(20));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].command, BV_IPC_UPNP_TYPE_DMR_STOP);
  EXPECT_EQ(volume.Output("CurrentVolume"), "9");
  EXPECT_TRUE(stop.HasResult());
}

TEST(Renderer, MuteAnswer) {
  UPnPFixture f;
  ActionRequest a(RCS_ID, RCS_TYPE, "GetMute", {{"Channel", "Master"}});
  f.Run(a, [](UPnPFixture& fx, const SeenFrame& seen) {
    if (seen.command == BV_IPC_UPNP_TYPE_DMR_GET_MUTE) fx.Send(EncodeMuteAnswer(true));
  });
  // A true mute answer comes out as "1".
  EXPECT_EQ(a.Output("CurrentMute"), "1");
}

}  // namespace
