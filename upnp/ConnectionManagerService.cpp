/*
 * Answers the three ConnectionManager actions from fixed strings through the base service's output
 * calls; only the action name is read, not the request, and nothing is stored between calls.
 */
#include "upnp/ConnectionManagerService.h"

namespace {

using V = ConnectionManagerService::Var;

// name, data type, initial value, evented, allowed values, range. The three
// evented variables go to subscribers empty; GetProtocolInfo gives the sink
// list.
constexpr UPnPStateVariable kRows[] = {
    {"SourceProtocolInfo", "string", "", true, "", ""},
    {"SinkProtocolInfo", "string", "", true, "", ""},
    {"CurrentConnectionIDs", "string", "", true, "", ""},
    {"A_ARG_TYPE_ConnectionStatus", "string", "OK", false,
     "OK,ContentFormatMismatch,InsufficientBandwidth,UnreliableChannel,Unknown", ""},
    {"A_ARG_TYPE_ConnectionManager", "string", "", false, "", ""},
    {"A_ARG_TYPE_Direction", "string", "Input", false, "Input,Output", ""},
    {"A_ARG_TYPE_ProtocolInfo", "string", "", false, "", ""},
    {"A_ARG_TYPE_ConnectionID", "i4", "0", false, "", ""},
    {"A_ARG_TYPE_AVTransportID", "i4", "0", false, "", ""},
    {"A_ARG_TYPE_RcsID", "i4", "0", false, "", ""},
};
// One row per Var value, so a row added without its enum entry, or the reverse, fails to compile.
static_assert(sizeof kRows / sizeof kRows[0] == static_cast<size_t>(V::Count),
              "one row per variable");

}  // namespace

const UPnPStateTable ConnectionManagerService::kTable = {kRows, sizeof kRows / sizeof kRows[0]};

ConnectionManagerService::ConnectionManagerService(TBrisvalUPnPAVMediaRenderer* owner)
    : TBrisvalUPnPService(owner, kServiceId, kServiceType, kTable) {}

void ConnectionManagerService::HandleAction(UpnpActionRequest*) {
  const std::string name = ActionName();
  if (name == "GetProtocolInfo") {
    AddOutput("Source", "");
    // Source stays empty because the device only receives; the sink list names the audio types it
    // accepts over HTTP.
    AddOutput("Sink", kSinkProtocolInfo);
  } else if (name == "GetCurrentConnectionIDs") {
    AddOutput("ConnectionIDs", "0");
  } else if (name == "GetCurrentConnectionInfo") {
    // Describes the single fixed connection 0, with no peer (id -1) and input direction, whatever
    // connection was asked about.
    AddOutput("RcsID", "0");
    AddOutput("AVTransportID", "0");
    AddOutput("ProtocolInfo", kConnectionProtocolInfo);
    AddOutput("PeerConnectionManager", "");
    AddOutput("PeerConnectionID", "-1");
    AddOutput("Direction", "Input");
    AddOutput("Status", "OK");
  } else {
    // Any other action name gets the invalid-action fault and no outputs.
    Fault(kInvalidAction, "Invalid Action");
  }
}
