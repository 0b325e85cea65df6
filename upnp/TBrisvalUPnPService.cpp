/*
 * Base of each renderer service: it keeps the service's state values under stateLock, accepts
 * subscriptions and sends events with the evented values XML-escaped, and passes one action
 * request at a time to the derived HandleAction. OnActionRequest stores the request in pending
 * only while HandleAction runs, so Argument, AddOutput, AddEmptyResponse and Fault act on that
 * request and do nothing once pending is null again. An answer is either built into the request's
 * ActionResult document or replaced by an error code and text.
 */
#include "upnp/TBrisvalUPnPService.h"

#include <cstdio>
#include <cstring>

#include <upnptools.h>

#include "upnp/DocumentHelpers.h"
#include "upnp/TBrisvalUPnPAVMediaRenderer.h"
#include "upnp/XmlText.h"

namespace {

// The returned pointers point into texts, so texts must outlive the vector and stay unchanged
// while the library reads them.
std::vector<const char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(t.c_str());
  return out;
}

}  // namespace

TBrisvalUPnPService::TBrisvalUPnPService(TBrisvalUPnPAVMediaRenderer* owner, const char* serviceId,
                                         const char* serviceType, UPnPStateTable table)
    : owner(owner), state(table), serviceId(serviceId), serviceType(serviceType) {}

void TBrisvalUPnPService::OnActionRequest(UpnpActionRequest* request) {
  pending = request;
  HandleAction(request);
  // Neither a result document nor an error code means the handler did not answer; fault 501 is
  // then set so the library never replies with nothing, while a handler that already faulted keeps
  // its own code.
  if (!UpnpActionRequest_get_ActionResult(request) &&
      UpnpActionRequest_get_ErrCode(request) == UPNP_E_SUCCESS)
    Fault(kActionFailed, "Action Failed");
  pending = nullptr;
}

void TBrisvalUPnPService::HandleSubscription(const UpnpSubscriptionRequest* request) {
  const char* udn = UpnpSubscriptionRequest_get_UDN_cstr(request);
  const char* sid = UpnpSubscriptionRequest_get_ServiceId_cstr(request);
  const std::string deviceUdn = owner->Udn();
  // A request with a null UDN or service id, or one naming another device or service, returns
  // without any call to the library, so it is not accepted.
  if (!udn || !sid || deviceUdn != udn || std::strcmp(sid, serviceId) != 0) return;
  std::vector<std::string> names, values;
  EventedValues(names, values);
  // names and values stay in scope until UpnpAcceptSubscription returns, which keeps the pointers
  // in n and v valid.
  std::vector<const char*> n = Pointers(names), v = Pointers(values);
  const int rc = UpnpAcceptSubscription(owner->DeviceHandle(), deviceUdn.c_str(), serviceId,
                                        n.data(), v.data(), static_cast<int>(n.size()),
                                        UpnpSubscriptionRequest_get_SID_cstr(request));
  if (rc != UPNP_E_SUCCESS)
    std::printf("[BrisvalDMR] HandleSubscription unable to subscribe device\n");
}

std::string TBrisvalUPnPService::Value(size_t index) const {
  std::lock_guard<std::mutex> guard(stateLock);
  return state.Get(index);
}

void TBrisvalUPnPService::SetValue(size_t index, const std::string& value) {
  std::lock_guard<std::mutex> guard(stateLock);
  state.Set(index, value);
}

void TBrisvalUPnPService::EventedValues(std::vector<std::string>& names,
                                        std::vector<std::string>& values) const {
  names.clear();
  values.clear();
  // The lock covers the whole walk, so every value sent comes from one consistent state; it is
  // released on return, before any library call.
  std::lock_guard<std::mutex> guard(stateLock);
  const UPnPStateTable& t = state.Table();
  for (size_t i = 0; i < t.count; ++i) {
    // Rows that are not evented are skipped, so positions in names do not match table row indices.
    if (!t.rows[i].evented) continue;
    names.emplace_back(t.rows[i].name);
    values.push_back(XmlText::Escape(state.Get(i)));
  }
}

int TBrisvalUPnPService::SendEvent() {
  const int handle = owner->DeviceHandle();
  // A negative handle means the device is not registered; success is returned so callers treat it
  // as nothing to do.
  if (handle < 0) return UPNP_E_SUCCESS;  // not registered: nobody to tell
  std::vector<std::string> names, values;
  EventedValues(names, values);
  std::vector<const char*> n = Pointers(names), v = Pointers(values);
  const std::string udn = owner->Udn();
  // EventedValues has already released the state lock, so UpnpNotify runs without it.
  return UpnpNotify(handle, udn.c_str(), serviceId, n.data(), v.data(), static_cast<int>(n.size()));
}

const char* TBrisvalUPnPService::ActionName() const {
  const char* name = pending ? UpnpActionRequest_get_ActionName_cstr(pending) : nullptr;
  // Gives "" instead of null between actions or when the library has no name, so the result can be
  // passed on or compared directly.
  return name ? name : "";
}

std::optional<std::string> TBrisvalUPnPService::Argument(const char* name) const {
  if (!pending) return std::nullopt;
  // Without a pending request there is nothing to read, so no argument is found.
  return DocumentHelpers::FindElementText(UpnpActionRequest_get_ActionRequest(pending), name, true);
}

void TBrisvalUPnPService::AddOutput(const char* name, const std::string& value) {
  if (!pending) return;
  IXML_Document* result = UpnpActionRequest_get_ActionResult(pending);
  // UpnpAddToActionResponse creates the response document when result is null and appends the
  // argument; the possibly new pointer is stored back so later outputs go into the same document.
  UpnpAddToActionResponse(&result, ActionName(), serviceType, name, value.c_str());
  UpnpActionRequest_set_ActionResult(pending, result);
}

void TBrisvalUPnPService::AddEmptyResponse() {
  if (!pending) return;
  IXML_Document* result = UpnpActionRequest_get_ActionResult(pending);
  // A null name and value create only the action's empty response element.
  UpnpAddToActionResponse(&result, ActionName(), serviceType, nullptr, nullptr);
  UpnpActionRequest_set_ActionResult(pending, result);
}

void TBrisvalUPnPService::Fault(int code, const char* text) {
  if (!pending) return;
  // A partly built output document is freed and cleared first, so the fault never goes out
  // alongside a result.
  if (IXML_Document* result = UpnpActionRequest_get_ActionResult(pending)) {
    ixmlDocument_free(result);
    UpnpActionRequest_set_ActionResult(pending, nullptr);
  }
  UpnpActionRequest_set_ErrCode(pending, code);
  UpnpActionRequest_strcpy_ErrStr(pending, text);
}
