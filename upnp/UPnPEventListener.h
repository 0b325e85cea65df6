#pragma once
// The root of the renderer's class tree: whatever the device callback hands
// an action or a subscription request to (the device, then the service the
// request names). The request types are the UPnP library's.
//
// Threading: called on a UPnP library thread under the main object's
// renderer mutex, one request at a time.

#include <upnp.h>

class UPnPEventListener {
 public:
  virtual void OnActionRequest(UpnpActionRequest* request) = 0;
  virtual void OnSubscriptionRequest(const UpnpSubscriptionRequest* request) = 0;
  virtual ~UPnPEventListener() = default;
};
