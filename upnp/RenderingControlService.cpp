/*
 * Answers the RenderingControl actions a UPnP control point sends. HandleAction dispatches on the
 * action name, checks arguments with ParseBoolean and ParseInteger, and passes volume, mute and
 * preset requests to the owning renderer. A Get action only starts a request to the owner; the
 * value comes back later through OnGetVolumeResp or OnGetMuteResp, which store the text in the
 * state table and add it as the action's output. The table kRows is indexed by Var, so row order
 * and enum order have to agree.
 */
#include "upnp/RenderingControlService.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "upnp/TBrisvalUPnPAVMediaRenderer.h"

namespace {

using V = RenderingControlService::Var;

// name, data type, initial value, evented, allowed values, range
constexpr UPnPStateVariable kRows[] = {
    {"PresetNameList", "string", "FactoryDefaults", false, "", ""},
    {"LastChange", "string", "", true, "", ""},
    {"Mute", "boolean", "0", false, "", ""},
    {"Volume", "ui2", "5", false, "", "0..100"},
    {"VolumeDB", "i2", "0", false, "", ""},
    {"A_ARG_TYPE_Channel", "string", "Master", false, "Master", ""},
    {"A_ARG_TYPE_InstanceID", "ui4", "0", false, "", ""},
    {"A_ARG_TYPE_PresetName", "string", "FactoryDefaults", false, "FactoryDefaults", ""},
    {"A_ARG_TYPE_RadioPresetNumber", "ui1", "1", false, "", ""},
};
// Only the count is checked; a row moved out of the Var order would still compile, and Get would
// then read the wrong row.
static_assert(sizeof kRows / sizeof kRows[0] == static_cast<size_t>(V::Count),
              "one row per variable");

}  // namespace

const UPnPStateTable RenderingControlService::kTable = {kRows, sizeof kRows / sizeof kRows[0]};

RenderingControlService::RenderingControlService(TBrisvalUPnPAVMediaRenderer* owner)
    : TBrisvalUPnPService(owner, kServiceId, kServiceType, kTable) {}

// strcasecmp ignores case, so "TRUE" and "No" pass, while "2" or "on" give nullopt.
std::optional<bool> RenderingControlService::ParseBoolean(const std::string& text) {
  const char* t = text.c_str();
  if (strcasecmp(t, "1") == 0 || strcasecmp(t, "true") == 0 || strcasecmp(t, "yes") == 0)
    return true;
  if (strcasecmp(t, "0") == 0 || strcasecmp(t, "false") == 0 || strcasecmp(t, "no") == 0)
    return false;
  return std::nullopt;
}

std::optional<long> RenderingControlService::ParseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  // Checked by hand because strtol alone would take " 5" or "12abc" as 5 and 12; a lone sign was
  // already refused just above.
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  // errno is cleared because strtol only sets it on failure; "99999999999999999999" then ends in
  // ERANGE and nullopt.
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

void RenderingControlService::HandleAction(UpnpActionRequest*) {
  const std::string name = ActionName();
  if (name == "ListPresets") {
    // Both outputs are kept texts that no action changes, "0" and "FactoryDefaults" from the
    // table.
    AddOutput("InstanceID", Get(V::A_ARG_TYPE_InstanceID));
    AddOutput("CurrentPresetNameList", Get(V::PresetNameList));
  } else if (name == "SelectPreset") {
    AddEmptyResponse();
  } else if (name == "GetMute") {
    owner->GetMute();  // the answer adds CurrentMute
  } else if (name == "SetMute") {
    SetMute();
  } else if (name == "GetVolume") {
    owner->GetVolume();  // the answer adds CurrentVolume
  } else if (name == "SetVolume") {
    SetVolume();
  } else if (name == "GetVolumeDB") {
    // No decibel scale: left without a result (a fault).
  } else if (name == "SetVolumeDB") {
    AddEmptyResponse();
  } else if (name == "PlayRadioPresetNumber") {
    PlayRadioPresetNumber();
  } else if (name == "AddTrackToBookmarks") {
    AddEmptyResponse();
    // The empty response is added before the owner is asked, so the reply does not depend on the
    // bookmark request.
    owner->AddTrackToBookmarks();
  } else {
    Fault(kInvalidAction, "Invalid Action");
  }
}

void RenderingControlService::SetMute() {
  const std::optional<std::string> desired = Argument("DesiredMute");
  // A missing argument and an unreadable one both end in Invalid Args.
  const std::optional<bool> mute = desired ? ParseBoolean(*desired) : std::nullopt;
  if (!mute) {
    Fault(kInvalidArgs, "Invalid Args");
    return;
  }
  owner->SetMute(*mute);
  AddEmptyResponse();
}

void RenderingControlService::SetVolume() {
  const std::optional<std::string> desired = Argument("DesiredVolume");
  const std::optional<long> volume = desired ? ParseInteger(*desired) : std::nullopt;
  if (!volume) {
    Fault(kInvalidArgs, "Invalid Args");
    return;
  }
  // A readable value out of range gets its own fault: "150" or "-1" lands here, whereas "abc"
  // failed above.
  if (*volume < kMinVolume || *volume > kMaxVolume) {
    Fault(kArgumentOutOfRange, "Argument Value Out of Range");
    return;
  }
  // The range check has already held the value to 0..100, so it fits the int the owner takes.
  owner->SetVolume(static_cast<int>(*volume));
  AddEmptyResponse();
}

void RenderingControlService::PlayRadioPresetNumber() {
  // The control point is answered first, whatever the preset.
  AddEmptyResponse();
  const std::optional<std::string> text = Argument("RadioPresetNumber");
  if (!text) {
    std::printf("RenderingControlService::PlayRadioPresetNumber() preset String NULL\n");
    return;
  }
  const std::optional<long> preset = ParseInteger(*text);
  // Presets count from 1, so "0" and "9" are refused; they are only logged, since the control
  // point already has its reply.
  if (!preset || *preset < 1 || *preset > kPresetCount) {
    std::printf("RenderingControlService::PlayRadioPresetNumber() bad preset number\n");
    return;
  }
  owner->PlayRadioPreset(static_cast<int>(*preset));
}

void RenderingControlService::OnGetVolumeResp(int volume) {
  // An answer out of range leaves the kept volume unchanged and adds no CurrentVolume output.
  if (volume < kMinVolume || volume > kMaxVolume) {
    std::printf("[BrisvalDMR] RCS::OnGetVolumeResp() Erreur Valeur volume\n");
    return;
  }
  const std::string text = std::to_string(volume);
  SetValue(static_cast<size_t>(V::Volume), text);
  AddOutput("CurrentVolume", text);
}

void RenderingControlService::OnGetMuteResp(bool muted) {
  const std::string text = muted ? "1" : "0";
  SetValue(static_cast<size_t>(V::Mute), text);
  AddOutput("CurrentMute", text);
}
