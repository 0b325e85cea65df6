#pragma once
// The renderer's ConnectionManager:1 service, answered from constants: the
// device is an HTTP sink with one fixed connection (id 0).
//
// Threading: actions on a UPnP library thread (renderer mutex); nothing it
// keeps changes.

#include <cstddef>

#include "upnp/TBrisvalUPnPService.h"

class ConnectionManagerService : public TBrisvalUPnPService {
 public:
  static constexpr const char* kServiceId = "urn:upnp-org:serviceId:ConnectionManagerServiceID";
  static constexpr const char* kServiceType = "urn:schemas-upnp-org:service:ConnectionManager:1";
  static constexpr const char* kSinkProtocolInfo =
      "http-get:*:audio/x-ms-wma:*,http-get:*:audio/x-mpegurl:*,http-get:*:audio/x-mpeg:*,"
      "http-get:*:audio/mpeg:*,http-get:*:audio/lpcm:*";
  static constexpr const char* kConnectionProtocolInfo = "http-get:*:mp3:*";

  enum class Var : size_t {
    SourceProtocolInfo,
    SinkProtocolInfo,
    CurrentConnectionIDs,
    A_ARG_TYPE_ConnectionStatus,
    A_ARG_TYPE_ConnectionManager,
    A_ARG_TYPE_Direction,
    A_ARG_TYPE_ProtocolInfo,
    A_ARG_TYPE_ConnectionID,
    A_ARG_TYPE_AVTransportID,
    A_ARG_TYPE_RcsID,
    Count
  };
  static const UPnPStateTable kTable;

  explicit ConnectionManagerService(TBrisvalUPnPAVMediaRenderer* owner);

  void HandleAction(UpnpActionRequest* request) override;
};
