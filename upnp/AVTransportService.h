#pragma once
// The renderer's AVTransport:1 service (one transport instance; InstanceID
// is not read). Answers from kept values, forwards what concerns the player
// to the controller, writes the controller's answers into the waiting
// action, and turns the controller's player-state notices into LastChange
// events.
//
// A URI a control point gives is passed on only when it may be played
// (IsPlayableUri): it reaches the audio engine, which connects to it.
//
// Threading: actions on a UPnP library thread (renderer mutex); answers
// (On...Resp, inside the answer wait's lock) and notices on the main thread.
// The values and the two flags are under the state lock.

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/links/UPnPLink.h"
#include "upnp/TBrisvalUPnPService.h"

class AVTransportService : public TBrisvalUPnPService {
 public:
  static constexpr const char* kServiceId = "urn:upnp-org:serviceId:AVTransportServiceID";
  static constexpr const char* kServiceType = "urn:schemas-upnp-org:service:AVTransport:1";
  static constexpr size_t kMaxUriLength = 1023;
  static constexpr size_t kMaxMetaDataLength = 2047;
  static constexpr size_t kMaxTagLength = 127;

  // The state variables, in the order of the table.
  enum class Var : size_t {
    TransportState,
    TransportStatus,
    PlaybackStorageMedium,
    RecordStorageMedium,
    PossiblePlaybackStorageMedia,
    PossibleRecordStorageMedia,
    CurrentPlayMode,
    TransportPlaySpeed,
    RecordMediumWriteStatus,
    CurrentRecordQualityMode,
    PossibleRecordQualityModes,
    NumberOfTracks,
    CurrentTrack,
    CurrentTrackDuration,
    CurrentMediaDuration,
    CurrentTrackMetaData,
    CurrentTrackURI,
    CurrentTransportActions,
    AVTransportURI,
    AVTransportURIMetaData,
    NextAVTransportURI,
    NextAVTransportURIMetaData,
    RelativeTimePosition,
    AbsoluteTimePosition,
    RelativeCounterPosition,
    AbsoluteCounterPosition,
    LastChange,
    A_ARG_TYPE_SeekMode,
    A_ARG_TYPE_SeekTarget,
    A_ARG_TYPE_InstanceID,
    Count
  };
  static const UPnPStateTable kTable;

  explicit AVTransportService(TBrisvalUPnPAVMediaRenderer* owner);

  void HandleAction(UpnpActionRequest* request) override;

  // The controller's answers, applied to the pending action.
  void OnGetTransportInfoResp(const UPnPLink::TransportInfoAnswer& answer);
  void OnGetTransportSettingsResp(uint8_t playMode);
  void OnGetPositionInfoResp(const UPnPLink::PositionInfoAnswer& answer);
  // The controller's player-state notice (A = state, B, the URI played).
  void OnPlayerStatusChange(uint8_t a, uint8_t b, const std::string& uri);

  std::string Get(Var v) const { return Value(static_cast<size_t>(v)); }
  bool UriSet() const;
  bool MetaDataGiven() const;

  // The DIDL-Lite of a track from the controller's display texts: escaped,
  // UTF-8, well-formed.
  static std::string BuildTrackMetaData(const std::string& title, const std::string& artist);
  // The LastChange event document of a transport state.
  static std::string BuildLastChange(const std::string& transportState);

 private:
  void Set(Var v, const std::string& value) { state.Set(static_cast<size_t>(v), value); }
  const std::string& Raw(Var v) const { return state.Get(static_cast<size_t>(v)); }
  void SetAVTransportURI();
  void AddKeptOutputs(const char* const* names, const Var* vars, size_t count);

  uint8_t uriSet = 0;
  uint8_t metaDataGiven = 0;
};
