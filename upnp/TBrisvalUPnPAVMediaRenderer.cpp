/*
 * Routes each library event to the matching service and forwards each renderer operation to the
 * DMR listener. HandleEvent splits events into action and subscription requests. ServiceFor then
 * matches the request's service id against the three services. An action for an unknown service
 * gets an error code and text set on the request, while an unknown subscription is only logged.
 * The UDN and device handle are read and written under idLock, so main-thread writes do not race
 * with reads on library threads.
 */
#include "upnp/TBrisvalUPnPAVMediaRenderer.h"

#include <cstdio>
#include <cstring>

#include "upnp/TBrisvalUPnPDMRListener.h"

TBrisvalUPnPAVMediaRenderer::TBrisvalUPnPAVMediaRenderer()
    : avTransport(this), connectionManager(this), renderingControl(this) {}

int TBrisvalUPnPAVMediaRenderer::HandleEvent(Upnp_EventType type, const void* event) {
  // A null event is ignored and still returns 0, the same as any event type not handled below.
  if (!event) return 0;
  if (type == UPNP_CONTROL_ACTION_REQUEST) {
    // The library hands the request as const but expects the device to fill
    // in its result.
    OnActionRequest(const_cast<UpnpActionRequest*>(static_cast<const UpnpActionRequest*>(event)));
  } else if (type == UPNP_EVENT_SUBSCRIPTION_REQUEST) {
    OnSubscriptionRequest(static_cast<const UpnpSubscriptionRequest*>(event));
  }
  return 0;
}

TBrisvalUPnPService* TBrisvalUPnPAVMediaRenderer::ServiceFor(const char* serviceId) {
  // A null id yields null, so the caller reports a bad service instead of passing null to strcmp.
  if (!serviceId) return nullptr;
  // Matching is exact and case sensitive, tried in the order rendering control, connection
  // manager, AV transport; the first match wins.
  if (std::strcmp(serviceId, renderingControl.ServiceId()) == 0) return &renderingControl;
  if (std::strcmp(serviceId, connectionManager.ServiceId()) == 0) return &connectionManager;
  if (std::strcmp(serviceId, avTransport.ServiceId()) == 0) return &avTransport;
  return nullptr;
}

void TBrisvalUPnPAVMediaRenderer::OnActionRequest(UpnpActionRequest* request) {
  TBrisvalUPnPService* service = ServiceFor(UpnpActionRequest_get_ServiceID_cstr(request));
  if (!service) {
    std::printf("[BrisvalDMR] Bad service in Action request\n");
    // No service sees this request; the error code and text set on it are what the library returns
    // to the caller.
    UpnpActionRequest_set_ErrCode(request, TBrisvalUPnPService::kInvalidAction);
    UpnpActionRequest_strcpy_ErrStr(request, "Invalid Service");
    return;
  }
  service->OnActionRequest(request);
}

void TBrisvalUPnPAVMediaRenderer::OnSubscriptionRequest(const UpnpSubscriptionRequest* request) {
  TBrisvalUPnPService* service = ServiceFor(UpnpSubscriptionRequest_get_ServiceId_cstr(request));
  if (!service) {
    std::printf("[BrisvalDMR] Bad service in subscription request\n");
    // An unmatched subscription is only logged and the request is left as it came.
    return;
  }
  service->OnSubscriptionRequest(request);
}

int TBrisvalUPnPAVMediaRenderer::SendAdvertisement() {
  // DeviceHandle takes idLock, so a handle set concurrently on the main thread is read whole; the
  // advertisement lasts kAdvertisementSeconds, 1800 s.
  const int rc = UpnpSendAdvertisement(DeviceHandle(), kAdvertisementSeconds);
  if (rc != UPNP_E_SUCCESS) std::printf("[BrisvalUPnP] Error sending advertisement%d", rc);
  return rc;
}

bool TBrisvalUPnPAVMediaRenderer::SetAVTransportURI(const std::string& uri,
                                                    const std::string& title,
                                                    const std::string& artist) {
  // Short-circuit: with no listener set nothing is sent and false is returned; otherwise the
  // listener's result is passed through unchanged.
  return dmrListener && dmrListener->DMRSetAVTransportURI(uri, title, artist);
}
bool TBrisvalUPnPAVMediaRenderer::GetTransportInfo() {
  return dmrListener && dmrListener->DMRGetTransportInfo();
}
bool TBrisvalUPnPAVMediaRenderer::GetPositionInfo() {
  return dmrListener && dmrListener->DMRGetPositionInfo();
}
bool TBrisvalUPnPAVMediaRenderer::GetTransportSettings() {
  return dmrListener && dmrListener->DMRGetTransportSettings();
}
bool TBrisvalUPnPAVMediaRenderer::Stop() { return dmrListener && dmrListener->DMRStop(); }
bool TBrisvalUPnPAVMediaRenderer::Play() { return dmrListener && dmrListener->DMRPlay(); }
bool TBrisvalUPnPAVMediaRenderer::Seek() { return dmrListener && dmrListener->DMRSeek(); }
bool TBrisvalUPnPAVMediaRenderer::Next() { return dmrListener && dmrListener->DMRNext(); }
bool TBrisvalUPnPAVMediaRenderer::Previous() { return dmrListener && dmrListener->DMRPrevious(); }
bool TBrisvalUPnPAVMediaRenderer::Pause() { return dmrListener && dmrListener->DMRPause(); }
bool TBrisvalUPnPAVMediaRenderer::GetMute() { return dmrListener && dmrListener->DMRGetMute(); }
bool TBrisvalUPnPAVMediaRenderer::SetMute(bool mute) {
  return dmrListener && dmrListener->DMRSetMute(mute);
}
bool TBrisvalUPnPAVMediaRenderer::GetVolume() { return dmrListener && dmrListener->DMRGetVolume(); }
bool TBrisvalUPnPAVMediaRenderer::SetVolume(int volume) {
  return dmrListener && dmrListener->DMRSetVolume(volume);
}
bool TBrisvalUPnPAVMediaRenderer::PlayRadioPreset(int preset) {
  return dmrListener && dmrListener->DMRPlayRadioPreset(preset);
}
bool TBrisvalUPnPAVMediaRenderer::AddTrackToBookmarks() {
  return dmrListener && dmrListener->DMRAddTrackToBookmarks();
}

std::string TBrisvalUPnPAVMediaRenderer::Udn() const {
  // The string is copied out under the lock, so the caller gets a consistent value even if SetUdn
  // rewrites it meanwhile.
  std::lock_guard<std::mutex> guard(idLock);
  return udn;
}

void TBrisvalUPnPAVMediaRenderer::SetUdn(const std::string& value) {
  std::lock_guard<std::mutex> guard(idLock);
  udn = value;
}

int TBrisvalUPnPAVMediaRenderer::DeviceHandle() const {
  std::lock_guard<std::mutex> guard(idLock);
  return deviceHandle;
}

void TBrisvalUPnPAVMediaRenderer::SetDeviceHandle(int handle) {
  std::lock_guard<std::mutex> guard(idLock);
  deviceHandle = handle;
}
