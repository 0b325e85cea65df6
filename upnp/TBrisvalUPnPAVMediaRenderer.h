#pragma once
// The MediaRenderer device: routes the UPnP library's action and
// subscription requests to the service they name, and turns what the
// services ask of the player into requests to the controller through the
// DMR listener (the main object). It plays nothing itself.
//
// Its UDN is rewritten from the device's MAC address at every stack start;
// its device handle is written when the root device is registered and is
// -1 while the stack is not running.
//
// Threading: HandleEvent and the renderer operations run on UPnP library
// threads under the main object's renderer mutex; SetUdn, SetDeviceHandle
// and the services' answer operations on the main thread. The UDN and the
// handle are guarded by a lock of their own.

#include <mutex>
#include <string>

#include <upnp.h>

#include "upnp/AVTransportService.h"
#include "upnp/ConnectionManagerService.h"
#include "upnp/RenderingControlService.h"
#include "upnp/UPnPAVMediaRenderer.h"

class TBrisvalUPnPDMRListener;

class TBrisvalUPnPAVMediaRenderer : public UPnPAVMediaRenderer {
 public:
  static constexpr const char* kDeviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
  static constexpr const char* kInitialUdn = "uuid:000000000000";
  static constexpr int kAdvertisementSeconds = 1800;

  TBrisvalUPnPAVMediaRenderer();
  ~TBrisvalUPnPAVMediaRenderer() override = default;
  TBrisvalUPnPAVMediaRenderer(const TBrisvalUPnPAVMediaRenderer&) = delete;
  TBrisvalUPnPAVMediaRenderer& operator=(const TBrisvalUPnPAVMediaRenderer&) = delete;

  // An action request (UPNP_CONTROL_ACTION_REQUEST) or a subscription
  // request (UPNP_EVENT_SUBSCRIPTION_REQUEST); other events are ignored.
  int HandleEvent(Upnp_EventType type, const void* event);
  void OnActionRequest(UpnpActionRequest* request) override;
  void OnSubscriptionRequest(const UpnpSubscriptionRequest* request) override;
  // UpnpSendAdvertisement with the device handle; its result.
  int SendAdvertisement();

  // Renderer operations, forwarded to the DMR listener (false without one).
  bool SetAVTransportURI(const std::string& uri, const std::string& title,
                         const std::string& artist) override;
  bool GetTransportInfo() override;
  bool GetPositionInfo() override;
  bool GetTransportSettings() override;
  bool Stop() override;
  bool Play() override;
  bool Seek() override;
  bool Next() override;
  bool Previous() override;
  bool Pause() override;
  void SetPlayMode() override {}
  bool GetMute() override;
  bool SetMute(bool mute) override;
  bool GetVolume() override;
  bool SetVolume(int volume) override;
  bool PlayRadioPreset(int preset);
  bool AddTrackToBookmarks();

  std::string Udn() const;
  void SetUdn(const std::string& udn);
  int DeviceHandle() const;
  void SetDeviceHandle(int handle);
  // The main object, which puts the requests on the UPnP link.
  void SetDMRListener(TBrisvalUPnPDMRListener* listener) { dmrListener = listener; }

  AVTransportService& AVTransport() { return avTransport; }
  ConnectionManagerService& ConnectionManager() { return connectionManager; }
  RenderingControlService& RenderingControl() { return renderingControl; }

 private:
  // The service whose id this is, or null.
  TBrisvalUPnPService* ServiceFor(const char* serviceId);

  mutable std::mutex idLock;
  std::string udn = kInitialUdn;
  int deviceHandle = -1;
  TBrisvalUPnPDMRListener* dmrListener = nullptr;
  // Created in this order, destroyed in the reverse one.
  AVTransportService avTransport;
  ConnectionManagerService connectionManager;
  RenderingControlService renderingControl;
};
