#pragma once
// The common base of the renderer's three services: identity, state values
// described by a table, subscription acceptance, the pending action request
// and the ways an action is answered.
//
// An action is always answered: with its output arguments, with an empty
// response, or with a UPnP fault. A handler that adds nothing (an unknown
// name, no answer from the controller, an answer out of range) leaves the
// request without a result, and the base then answers fault 501 (Action
// Failed) itself; the UPnP library must never send a response without a
// document.
//
// Evented values go out as the text content of GENA properties. The
// library copies them into the event document as they are, so they are
// XML-escaped here (LastChange is an XML document itself).
//
// Threading: actions and subscriptions arrive on UPnP library threads, one
// at a time (the renderer mutex). Answers from the controller and status
// notices arrive on the main thread. The state values are guarded by the
// state lock, which is never held while the renderer waits for the
// controller nor while the library is called.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "upnp/TBrisvalUPnPStateValues.h"
#include "upnp/UPnPEventListener.h"

class TBrisvalUPnPAVMediaRenderer;

class TBrisvalUPnPService : public UPnPEventListener {
 public:
  // UPnP fault codes the services answer with.
  static constexpr int kInvalidAction = 401;
  static constexpr int kInvalidArgs = 402;
  static constexpr int kActionFailed = 501;
  static constexpr int kArgumentOutOfRange = 601;

  TBrisvalUPnPService(TBrisvalUPnPAVMediaRenderer* owner, const char* serviceId,
                      const char* serviceType, UPnPStateTable table);
  ~TBrisvalUPnPService() override = default;

  // Makes request the pending one, runs HandleAction, and answers fault 501
  // when the handler left the request without a result; the request is no
  // longer pending afterwards.
  void OnActionRequest(UpnpActionRequest* request) override;
  void OnSubscriptionRequest(const UpnpSubscriptionRequest* request) override {
    HandleSubscription(request);
  }
  // Accepts a subscription for this device's UDN and this service's id with
  // the current evented values; another UDN or service id is left
  // unanswered.
  virtual void HandleSubscription(const UpnpSubscriptionRequest* request);
  virtual void HandleAction(UpnpActionRequest* request) = 0;

  const char* ServiceId() const { return serviceId; }
  const char* ServiceType() const { return serviceType; }
  // A copy of a state value.
  std::string Value(size_t index) const;
  // The evented variables' names and their values as they go out (escaped).
  void EventedValues(std::vector<std::string>& names, std::vector<std::string>& values) const;
  const UPnPStateTable& Table() const { return state.Table(); }
  // The request being handled (null between actions).
  UpnpActionRequest* Pending() const { return pending; }

 protected:
  void SetValue(size_t index, const std::string& value);
  // The pending action's name and input arguments.
  const char* ActionName() const;
  std::optional<std::string> Argument(const char* name) const;
  // Answers of the pending action.
  void AddOutput(const char* name, const std::string& value);
  void AddEmptyResponse();
  void Fault(int code, const char* text);
  // Sends the current evented values to the subscribers; the library's
  // result (0 when sent or when the stack is not running).
  int SendEvent();

  TBrisvalUPnPAVMediaRenderer* owner;
  mutable std::mutex stateLock;
  TBrisvalUPnPStateValues state;

 private:
  const char* serviceId;
  const char* serviceType;
  UpnpActionRequest* pending = nullptr;
};
