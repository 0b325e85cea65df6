/*
 * Implements the renderer's AVTransport UPnP service: a table of state variables, the dispatch of
 * incoming actions, and handlers for the controller's answers and the player's status changes.
 * Actions answered from kept variables get their outputs at once. GetTransportInfo,
 * GetPositionInfo and GetTransportSettings go to the owner, and the matching On...Resp method
 * updates the variables and adds the outputs. The handlers read and write the variables and the
 * uriSet/metaDataGiven flags while holding stateLock, and they add outputs or send the event only
 * after releasing it. LastChange is the only evented variable.
 */
#include "upnp/AVTransportService.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <ixml.h>
#include <upnp.h>
#include <upnptools.h>

#include "framework/text/CharsetConversion.h"
#include "upnp/DocumentHelpers.h"
#include "upnp/PlayableUri.h"
#include "upnp/TBrisvalUPnPAVMediaRenderer.h"
#include "upnp/XmlText.h"

namespace {

using V = AVTransportService::Var;

// name, data type, initial value, evented, allowed values, range
constexpr UPnPStateVariable kRows[] = {
    {"TransportState", "string", "STOPPED", false,
     "STOPPED,PLAYING,PAUSED_PLAYBACK,TRANSITIONING,NO_MEDIA_PRESENT", ""},
    {"TransportStatus", "string", "OK", false, "OK,ERROR_OCCURED", ""},
    {"PlaybackStorageMedium", "string", "NONE", false, "NONE,NETWORK,UNKNOWN", ""},
    {"RecordStorageMedium", "string", "NOT_IMPLEMENTED", false, "NOT_IMPLEMENTED", ""},
    {"PossiblePlaybackStorageMedia", "string", "NOT_IMPLEMENTED", false, "", ""},
    {"PossibleRecordStorageMedia", "string", "NOT_IMPLEMENTED", false, "", ""},
    {"CurrentPlayMode", "string", "NORMAL", false, "NORMAL,SHUFFLE,REPEAT_ONE,REPEAT_ALL", ""},
    {"TransportPlaySpeed", "string", "1", false, "1", ""},
    {"RecordMediumWriteStatus", "string", "NOT_IMPLEMENTED", false, "NOT_IMPLEMENTED", ""},
    {"CurrentRecordQualityMode", "string", "NOT_IMPLEMENTED", false, "NOT_IMPLEMENTED", ""},
    {"PossibleRecordQualityModes", "string", "NOT_IMPLEMENTED", false, "", ""},
    {"NumberOfTracks", "ui4", "0", false, "", ""},
    {"CurrentTrack", "ui4", "0", false, "", ""},
    {"CurrentTrackDuration", "string", "", false, "", ""},
    {"CurrentMediaDuration", "string", "", false, "", ""},
    {"CurrentTrackMetaData", "string", "", false, "", ""},
    {"CurrentTrackURI", "string", "", false, "", ""},
    {"CurrentTransportActions", "string", "Play,Stop,Pause,Seek,Next,Previous", false, "", ""},
    {"AVTransportURI", "string", "", false, "", ""},
    {"AVTransportURIMetaData", "string", "", false, "", ""},
    {"NextAVTransportURI", "string", "NOT_IMPLEMENTED", false, "", ""},
    {"NextAVTransportURIMetaData", "string", "NOT_IMPLEMENTED", false, "", ""},
    {"RelativeTimePosition", "string", "NOT_IMPLEMENTED", false, "", ""},
    {"AbsoluteTimePosition", "string", "", false, "", ""},
    {"RelativeCounterPosition", "i4", "2147483647", false, "", ""},
    {"AbsoluteCounterPosition", "i4", "2147483647", false, "", ""},
    {"LastChange", "string", "", true, "", ""},
    {"A_ARG_TYPE_SeekMode", "string", "REL_TIME", false, "REL_TIME,TRACK_NR", ""},
    {"A_ARG_TYPE_SeekTarget", "string", "", false, "", ""},
    {"A_ARG_TYPE_InstanceID", "ui4", "0", false, "", ""},
};
// The assert checks only that the counts agree, not that each row sits at its Var's position.
static_assert(sizeof kRows / sizeof kRows[0] == static_cast<size_t>(V::Count),
              "one row per variable");

// Maps the controller's play-mode byte to its text; any other value gives nullptr, and
// OnGetTransportSettingsResp then keeps the previous CurrentPlayMode.
const char* PlayModeText(uint8_t mode) {
  switch (mode) {
    case 0: return "NORMAL";
    case 1: return "SHUFFLE";
    case 2: return "REPEAT_ONE";
    case 3: return "REPEAT_ALL";
    default: return nullptr;
  }
}

}  // namespace

const UPnPStateTable AVTransportService::kTable = {kRows, sizeof kRows / sizeof kRows[0]};

AVTransportService::AVTransportService(TBrisvalUPnPAVMediaRenderer* owner)
    : TBrisvalUPnPService(owner, kServiceId, kServiceType, kTable) {}

// The flag is read under stateLock because SetAVTransportURI and OnPlayerStatusChange change it.
bool AVTransportService::UriSet() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return uriSet != 0;
}

bool AVTransportService::MetaDataGiven() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return metaDataGiven != 0;
}

// names and vars are parallel arrays of count entries. The values are copied under stateLock and
// added after it is released, so AddOutput runs without the lock and the outputs form one
// snapshot.
void AVTransportService::AddKeptOutputs(const char* const* names, const Var* vars, size_t count) {
  std::vector<std::string> values;
  {
    std::lock_guard<std::mutex> guard(stateLock);
    for (size_t i = 0; i < count; ++i) values.push_back(Raw(vars[i]));
  }
  for (size_t i = 0; i < count; ++i) AddOutput(names[i], values[i]);
}

// Dispatches on the action name, and an unknown name gets the invalid-action fault. The three
// owner queries add no response here; their outputs come from OnGetTransportInfoResp,
// OnGetPositionInfoResp and OnGetTransportSettingsResp.
void AVTransportService::HandleAction(UpnpActionRequest*) {
  const std::string name = ActionName();
  if (name == "SetAVTransportURI") {
    SetAVTransportURI();
  } else if (name == "GetMediaInfo") {
    static constexpr const char* kNames[] = {
        "NrTracks",        "MediaDuration", "CurrentURI",   "CurrentURIMetaData", "NextURI",
        "NextURIMetaData", "PlayMedium",    "RecordMedium", "WriteStatus"};
    static constexpr Var kVars[] = {
        V::NumberOfTracks,         V::CurrentMediaDuration, V::AVTransportURI,
        V::AVTransportURIMetaData, V::NextAVTransportURI,   V::NextAVTransportURIMetaData,
        V::PlaybackStorageMedium,  V::RecordStorageMedium,  V::RecordMediumWriteStatus};
    // The count must equal the length of both arrays above, because AddKeptOutputs reads that many
    // entries from each.
    AddKeptOutputs(kNames, kVars, 9);
  } else if (name == "GetTransportInfo") {
    owner->GetTransportInfo();  // the answer adds the outputs
  } else if (name == "GetPositionInfo") {
    owner->GetPositionInfo();
  } else if (name == "GetDeviceCapabilities") {
    static constexpr const char* kNames[] = {"PlayMedia", "RecMedia", "RecQualityModes"};
    static constexpr Var kVars[] = {V::PossiblePlaybackStorageMedia, V::PossibleRecordStorageMedia,
                                    V::PossibleRecordQualityModes};
    AddKeptOutputs(kNames, kVars, 3);
  } else if (name == "GetTransportSettings") {
    owner->GetTransportSettings();
  } else if (name == "GetCurrentTransportActions") {
    static constexpr const char* kNames[] = {"Actions"};
    static constexpr Var kVars[] = {V::CurrentTransportActions};
    AddKeptOutputs(kNames, kVars, 1);
  } else if (name == "Stop") {
    owner->Stop();
    AddEmptyResponse();
  } else if (name == "Play") {
    // The controller takes a pause request while paused as resume.
    if (Get(V::TransportState) == "PAUSED_PLAYBACK")
      owner->Pause();
    else
      owner->Play();
    AddEmptyResponse();
  } else if (name == "Seek") {
    owner->Seek();
    AddEmptyResponse();
  } else if (name == "Next") {
    owner->Next();
    AddEmptyResponse();
  } else if (name == "Previous") {
    owner->Previous();
    AddEmptyResponse();
  } else if (name == "Pause") {
    owner->Pause();
    AddEmptyResponse();
  } else if (name == "SetPlayMode") {
    owner->SetPlayMode();
    AddEmptyResponse();
  } else {
    Fault(kInvalidAction, "Invalid Action");
  }
}

// A missing, overlong or unplayable URI is refused with the invalid-args fault before anything
// changes. Otherwise the URI is stored as both AVTransportURI and CurrentTrackURI, the title and
// artist are taken from the DIDL metadata and handed to the owner, and the metadata text is
// stored.
void AVTransportService::SetAVTransportURI() {
  const std::optional<std::string> uri = Argument("CurrentURI");
  if (!uri) {
    std::printf("[BrisvalDMR] SetAVTransportURI Error current URI NULL\n");
    Fault(kInvalidArgs, "Invalid Args");
    return;
  }
  if (uri->size() > kMaxUriLength) {
    std::printf("[BrisvalDMR] SetAVTransportURI Error URI too long\n");
    Fault(kInvalidArgs, "Invalid Args");
    return;
  }
  // When the library has no server address, IsPlayableUri gets an empty string instead of null.
  const char* own = UpnpGetServerIpAddress();
  if (!IsPlayableUri(*uri, own != nullptr ? own : "")) {
    std::printf("[BrisvalDMR] SetAVTransportURI Error URI refused\n");
    Fault(kInvalidArgs, "Invalid Args");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(stateLock);
    uriSet = 1;
    Set(V::AVTransportURI, *uri);
    Set(V::CurrentTrackURI, *uri);
  }

  std::string title, artist;
  // given stays true whenever the metadata parsed and held a title or an artist, even if both were
  // too long to keep; only then is the metadata text stored.
  bool given = true;
  const std::optional<std::string> meta = Argument("CurrentURIMetaData");
  if (meta && meta->size() <= kMaxMetaDataLength) {
    std::optional<std::string> t, a;
    // A buffer that does not parse leaves t and a empty, which ends with given false.
    if (IXML_Document* didl = ixmlParseBuffer(meta->c_str())) {
      t = DocumentHelpers::DocumentItemText(didl, "dc:title");
      a = DocumentHelpers::DocumentItemText(didl, "upnp:artist");
      // The artist falls back to dc:creator when there is no upnp:artist element.
      if (!a) a = DocumentHelpers::DocumentItemText(didl, "dc:creator");
      ixmlDocument_free(didl);
    }
    if (t && a) {
      // Both tags are kept or neither: one over kMaxTagLength drops the other as well.
      if (t->size() <= kMaxTagLength && a->size() <= kMaxTagLength) {
        title = *t;
        artist = *a;
      }
    } else if (t) {
      std::printf("BrisvalDMR] SetAVTransportURI Artist NULL\n");
      if (t->size() <= kMaxTagLength) title = *t;
    } else if (a) {
      std::printf("BrisvalDMR] SetAVTransportURI Title NULL\n");
      if (a->size() <= kMaxTagLength) artist = *a;
    } else {
      std::printf("BrisvalDMR] SetAVTransportURI Title and Artist NULL\n");
      given = false;
    }
  } else {
    // A missing metadata argument, or one over kMaxMetaDataLength, counts as no metadata, and the
    // stored metadata is cleared below.
    given = false;
  }

  // Control points send UTF-8; the controller and the LCD work in Latin-1,
  // as for the titles of the media-server browser.
  owner->SetAVTransportURI(*uri, Utf8ToLatin1(title), Utf8ToLatin1(artist));

  {
    // Example: metadata with only dc:title gives given true, so the whole text is stored in both
    // metadata variables and OnGetPositionInfoResp no longer replaces it.
    std::lock_guard<std::mutex> guard(stateLock);
    metaDataGiven = given ? 1 : 0;
    Set(V::AVTransportURIMetaData, given ? *meta : std::string());
    Set(V::CurrentTrackMetaData, given ? *meta : std::string());
  }
  AddEmptyResponse();
}

// A state outside the three known values, or a status other than 0 or 1, keeps the previous value,
// while the speed is always copied; the outputs report the values as they stand after the update.
void AVTransportService::OnGetTransportInfoResp(const UPnPLink::TransportInfoAnswer& answer) {
  std::string stateText, statusText, speed;
  {
    std::lock_guard<std::mutex> guard(stateLock);
    switch (answer.state) {
      case UPnPLink::kPlayerStopped: Set(V::TransportState, "STOPPED"); break;
      case UPnPLink::kPlayerPlaying: Set(V::TransportState, "PLAYING"); break;
      case UPnPLink::kPlayerPaused: Set(V::TransportState, "PAUSED_PLAYBACK"); break;
      default: break;
    }
    if (answer.status == 0) Set(V::TransportStatus, "OK");
    if (answer.status == 1) Set(V::TransportStatus, "ERROR_OCCURED");
    Set(V::TransportPlaySpeed, answer.speed);
    stateText = Raw(V::TransportState);
    statusText = Raw(V::TransportStatus);
    speed = Raw(V::TransportPlaySpeed);
  }
  AddOutput("CurrentTransportState", stateText);
  AddOutput("CurrentTransportStatus", statusText);
  AddOutput("CurrentSpeed", speed);
}

// RecQualityMode always reports the kept CurrentRecordQualityMode, which nothing in this service
// changes.
void AVTransportService::OnGetTransportSettingsResp(uint8_t playMode) {
  std::string mode, quality;
  {
    std::lock_guard<std::mutex> guard(stateLock);
    if (const char* text = PlayModeText(playMode)) Set(V::CurrentPlayMode, text);
    mode = Raw(V::CurrentPlayMode);
    quality = Raw(V::CurrentRecordQualityMode);
  }
  AddOutput("PlayMode", mode);
  AddOutput("RecQualityMode", quality);
}

// Updates the kept position variables and reports eight of them; a track number of 0 keeps the
// previous CurrentTrack.
void AVTransportService::OnGetPositionInfoResp(const UPnPLink::PositionInfoAnswer& answer) {
  static constexpr const char* kNames[] = {"Track",   "TrackDuration", "TrackMetaData", "TrackURI",
                                           "RelTime", "AbsTime",       "RelCount",      "AbsCount"};
  static constexpr Var kVars[] = {V::CurrentTrack,
                                  V::CurrentTrackDuration,
                                  V::CurrentTrackMetaData,
                                  V::CurrentTrackURI,
                                  V::RelativeTimePosition,
                                  V::AbsoluteTimePosition,
                                  V::RelativeCounterPosition,
                                  V::AbsoluteCounterPosition};
  {
    std::lock_guard<std::mutex> guard(stateLock);
    if (answer.track > 0) Set(V::CurrentTrack, std::to_string(answer.track));
    // The media is the one track and the absolute position the relative one.
    Set(V::CurrentTrackDuration, answer.duration);
    Set(V::CurrentMediaDuration, answer.duration);
    Set(V::RelativeTimePosition, answer.elapsed);
    Set(V::AbsoluteTimePosition, answer.elapsed);
    // Unless a control point set the URI and also gave metadata, each answer rebuilds the metadata
    // from the controller's title and artist and puts it in both metadata variables.
    if (!(uriSet && metaDataGiven)) {
      const std::string didl = BuildTrackMetaData(answer.title, answer.artist);
      Set(V::CurrentTrackMetaData, didl);
      Set(V::AVTransportURIMetaData, didl);
    }
  }
  AddKeptOutputs(kNames, kVars, 8);
}

// b must equal kRendererStatusB, and a must be stopped, paused or playing; any other value is
// logged and changes no variable and sends no event.
void AVTransportService::OnPlayerStatusChange(uint8_t a, uint8_t b, const std::string& uri) {
  if (b != UPnPLink::kRendererStatusB) {
    std::printf("[BrisvalDMR] OnPlayerStatusChange() Unknown DMR State var\n");
    return;
  }
  const char* newState;
  switch (a) {
    case UPnPLink::kPlayerStopped: newState = "STOPPED"; break;
    case UPnPLink::kPlayerPaused: newState = "PAUSED_PLAYBACK"; break;
    case UPnPLink::kPlayerPlaying: newState = "PLAYING"; break;
    default: std::printf("[BrisvalDMR] OnPlayerStatusChange() Unknown DMR Status\n"); return;
  }
  {
    std::lock_guard<std::mutex> guard(stateLock);
    // Example: PLAYING after PAUSED_PLAYBACK is a resume and leaves the URIs alone; PLAYING after
    // STOPPED stores the player's uri as both URI variables.
    if (a == UPnPLink::kPlayerPlaying && Raw(V::TransportState) != "PAUSED_PLAYBACK") {
      // A start rather than a resume: a URI other than the control point's
      // means the user started something else, whose metadata we lack.
      if (uriSet && uri != Raw(V::CurrentTrackURI)) {
        uriSet = 0;
        metaDataGiven = 0;
        Set(V::AVTransportURIMetaData, "");
        Set(V::CurrentTrackMetaData, "");
      }
      Set(V::CurrentTrackURI, uri);
      Set(V::AVTransportURI, uri);
    }
    Set(V::TransportState, newState);
    // Because LastChange is the only evented row, each status change sends an event that holds
    // just the new TransportState.
    Set(V::LastChange, BuildLastChange(newState));
  }
  // The event is sent after stateLock is released; a failed send is only logged, and the variables
  // keep the new state.
  const int rc = SendEvent();
  if (rc != UPNP_E_SUCCESS)
    std::printf("[BrisvalDMR] OnPlayerStatusChange() notification not sent : %s\n",
                UpnpGetErrorMessage(rc));
}

// Builds a one-item DIDL-Lite document with fixed item and parent ids; the title and artist pass
// through XmlText::ToUtf8 and Escape, and the artist is written as dc:creator.
std::string AVTransportService::BuildTrackMetaData(const std::string& title,
                                                   const std::string& artist) {
  return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
         "<item id=\"X\" parentID=\"Y\" restricted=\"1\"><dc:title>" +
         XmlText::Escape(XmlText::ToUtf8(title)) + "</dc:title><dc:creator>" +
         XmlText::Escape(XmlText::ToUtf8(artist)) +
         "</dc:creator><upnp:class>object.item.audioItem</upnp:class></item></DIDL-Lite>";
}

// The event always names instance 0, and the state text is escaped like any other text.
std::string AVTransportService::BuildLastChange(const std::string& transportState) {
  return "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
         "<TransportState val=\"" +
         XmlText::Escape(transportState) + "\"/></InstanceID></Event>";
}
