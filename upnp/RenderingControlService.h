#pragma once
// The renderer's RenderingControl:1 service: volume and mute pass between
// UPnP control points and the controller, which owns them (the kept texts
// only remember its last answers), plus two actions of the device's own:
// PlayRadioPresetNumber (one of the eight radio presets) and
// AddTrackToBookmarks (the current station into the favourites).
//
// Threading: actions on a UPnP library thread (renderer mutex); the answers
// on the main thread inside the answer wait's lock; values under the state
// lock.

#include <cstddef>
#include <optional>
#include <string>

#include "upnp/TBrisvalUPnPService.h"

class RenderingControlService : public TBrisvalUPnPService {
 public:
  static constexpr const char* kServiceId = "urn:upnp-org:serviceId:RenderingControlServiceID";
  static constexpr const char* kServiceType = "urn:schemas-upnp-org:service:RenderingControl:1";
  static constexpr int kMinVolume = 0;
  static constexpr int kMaxVolume = 100;
  static constexpr int kPresetCount = 8;

  enum class Var : size_t {
    PresetNameList,
    LastChange,
    Mute,
    Volume,
    VolumeDB,
    A_ARG_TYPE_Channel,
    A_ARG_TYPE_InstanceID,
    A_ARG_TYPE_PresetName,
    A_ARG_TYPE_RadioPresetNumber,
    Count
  };
  static const UPnPStateTable kTable;

  explicit RenderingControlService(TBrisvalUPnPAVMediaRenderer* owner);

  void HandleAction(UpnpActionRequest* request) override;

  // The controller's answers, applied to the pending action.
  void OnGetVolumeResp(int volume);
  void OnGetMuteResp(bool muted);

  std::string Get(Var v) const { return Value(static_cast<size_t>(v)); }

  // A UPnP boolean: "1", "true", "yes" / "0", "false", "no" (any case);
  // nullopt for anything else.
  static std::optional<bool> ParseBoolean(const std::string& text);
  // A whole decimal integer (optional sign, digits only); nullopt otherwise.
  static std::optional<long> ParseInteger(const std::string& text);

 private:
  void SetMute();
  void SetVolume();
  void PlayRadioPresetNumber();
};
