#pragma once
// The UPnP program's main object with a fake controller on a socket pair,
// and UPnP action requests built as the library would hand them to the
// device callback.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ixml.h>
#include <upnp.h>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameWriter.h"
#include "framework/net/TMAEntClient.h"
#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"
#include "upnp/TBrisvalUPnP.h"

// One frame as the fake controller read it.
struct SeenFrame {
  uint8_t a = 0, b = 0, command = 0;
  std::vector<uint8_t> payload;
  size_t Size() const { return ControlFrame::kHeaderSize + payload.size(); }
  std::string Text(size_t offset, size_t width) const {
    std::string s;
    for (size_t i = offset; i < offset + width && i < payload.size() && payload[i]; ++i)
      s += static_cast<char>(payload[i]);
    return s;
  }
};

// A UPnP action request: its name, service, arguments and, once handled,
// its result or fault.
class ActionRequest {
 public:
  ActionRequest(const char* serviceId, const char* serviceType, const char* action,
                const std::vector<std::pair<std::string, std::string>>& args,
                const char* udn = "uuid:000000000000") {
    request = UpnpActionRequest_new();
    UpnpActionRequest_strcpy_ActionName(request, action);
    UpnpActionRequest_strcpy_ServiceID(request, serviceId);
    UpnpActionRequest_strcpy_DevUDN(request, udn);
    std::string xml = std::string("<u:") + action + " xmlns:u=\"" + serviceType + "\">";
    for (const auto& a : args) xml += "<" + a.first + ">" + a.second + "</" + a.first + ">";
    xml += std::string("</u:") + action + ">";
    UpnpActionRequest_set_ActionRequest(request, ixmlParseBuffer(xml.c_str()));
  }
  ~ActionRequest() {
    if (IXML_Document* d = UpnpActionRequest_get_ActionRequest(request)) ixmlDocument_free(d);
    if (IXML_Document* d = UpnpActionRequest_get_ActionResult(request)) ixmlDocument_free(d);
    UpnpActionRequest_delete(request);
  }
  ActionRequest(const ActionRequest&) = delete;
  ActionRequest& operator=(const ActionRequest&) = delete;

  UpnpActionRequest* get() { return request; }
  int ErrCode() const { return UpnpActionRequest_get_ErrCode(request); }
  bool HasResult() const { return UpnpActionRequest_get_ActionResult(request) != nullptr; }
  // The result document as text ("" without one).
  std::string Result() const {
    IXML_Document* d = UpnpActionRequest_get_ActionResult(request);
    if (!d) return "";
    DOMString s = ixmlPrintNode(reinterpret_cast<IXML_Node*>(d));
    std::string out = s ? s : "";
    ixmlFreeDOMString(s);
    return out;
  }
  // The text of one output argument (nullopt-like: "<none>").
  std::string Output(const char* name) const {
    IXML_Document* d = UpnpActionRequest_get_ActionResult(request);
    if (!d) return "<none>";
    IXML_NodeList* list = ixmlDocument_getElementsByTagName(d, name);
    if (!list) return "<none>";
    IXML_Node* e = ixmlNodeList_item(list, 0);
    ixmlNodeList_free(list);
    IXML_Node* t = e ? ixmlNode_getFirstChild(e) : nullptr;
    const char* v = t ? ixmlNode_getNodeValue(t) : nullptr;
    return e ? std::string(v ? v : "") : "<none>";
  }

 private:
  UpnpActionRequest* request;
};

class UPnPFixture {
 public:
  explicit UPnPFixture(std::chrono::milliseconds answerLimit = std::chrono::milliseconds(3000))
      : UPnPFixture(Options(answerLimit)) {}
  explicit UPnPFixture(const TBrisvalUPnP::Options& options) : upnp(clock, stop, options) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::perror("socketpair");
    client.fd = sv[0];
    client.connected = 1;
    peer = sv[1];
    fcntl(peer, F_SETFL, O_NONBLOCK);
    upnp.OnAccept(upnp.LinkServer(), &client);
  }
  ~UPnPFixture() {
    client.Close();
    close(peer);
  }

  static TBrisvalUPnP::Options Options(std::chrono::milliseconds limit) {
    TBrisvalUPnP::Options o;
    o.answerLimit = limit;
    return o;
  }

  // The controller writes bytes; the main loop reads them in one pass.
  void Send(const void* data, size_t n) {
    ssize_t w = write(peer, data, n);
    (void)w;
    upnp.RunOnce();
  }
  void Send(const ControlFrameWriter& f) { Send(f.Data(), f.Size()); }

  // Every whole frame written to the controller so far.
  std::vector<SeenFrame> Frames() {
    uint8_t buf[65536];
    ssize_t n;
    while ((n = read(peer, buf, sizeof buf)) > 0) pending.insert(pending.end(), buf, buf + n);
    std::vector<SeenFrame> out;
    size_t off = 0;
    while (pending.size() - off >= ControlFrame::kHeaderSize) {
      const size_t len = LoadU16LE(pending.data() + off + 4);
      if (pending.size() - off < ControlFrame::kHeaderSize + len) break;
      SeenFrame f;
      f.a = pending[off];
      f.b = pending[off + 1];
      f.command = pending[off + 2];
      f.payload.assign(pending.begin() + off + 6, pending.begin() + off + 6 + len);
      out.push_back(std::move(f));
      off += ControlFrame::kHeaderSize + len;
    }
    pending.erase(pending.begin(), pending.begin() + off);
    return out;
  }

  // Runs the action as a library thread would while the main loop turns and
  // the controller answers each request with answer(frame) (or nothing).
  // Bounded: a hang fails instead of stalling.
  template <typename Answer>
  std::vector<SeenFrame> Run(ActionRequest& action, Answer answer,
                             std::chrono::milliseconds bound = std::chrono::milliseconds(60000)) {
    std::atomic<bool> done{false};
    std::thread library([&] {
      upnp.OnDeviceEvent(UPNP_CONTROL_ACTION_REQUEST, action.get());
      done = true;
    });
    std::vector<SeenFrame> seen;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done && std::chrono::steady_clock::now() < end) {
      upnp.RunOnce();
      for (SeenFrame& f : Frames()) {
        seen.push_back(f);
        answer(*this, f);
      }
    }
    timedOut = !done;
    if (!done) upnp.AnswerWait().Release();  // let the thread go before joining
    library.join();
    for (SeenFrame& f : Frames()) seen.push_back(f);
    return seen;
  }
  std::vector<SeenFrame> Run(ActionRequest& action) {
    return Run(action, [](UPnPFixture&, const SeenFrame&) {});
  }

  FakeClock clock;
  PlatformStopSignal stop;
  TBrisvalUPnP upnp;
  TMAEntClient client;
  int peer = -1;
  bool timedOut = false;

 private:
  std::vector<uint8_t> pending;
};
