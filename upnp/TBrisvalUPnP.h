#pragma once
// The UPnP program's main object: the server of the UPnP link (one
// controller at a time) and its one select loop, the renderer device
// with its three services, the media-server browser, and the UPnP stack,
// started when the controller reports the network up and stopped when it
// reports it down.
//
// It bridges two worlds. UPnP actions arrive on the library's threads, one
// at a time under the renderer mutex; those that need the controller put a
// request on the link and wait, at most the answer limit, while the main
// thread reads the controller's answer and writes it into the waiting action
// (TBrisvalUPnPAnswerWait). Browse requests go the other way: the main
// thread runs them and writes the reply.
//
// The stack binds to the interface or IPv4 address named by the
// environment variable BRISVAL_UPNP_INTERFACE when it is set (host builds;
// tests pin it to an interface of their private network namespace),
// otherwise to the first interface the library finds.
//
// Threading: Run and everything it calls on the main thread; the device
// and control-point callbacks on library threads. Frames to the controller
// are written whole under the send lock from any thread; the controller
// connection pointer is guarded by the same lock.

#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include <upnp.h>

#include "framework/links/ControlFrameWriter.h"
#include "framework/links/ReceiveQueue.h"
#include "framework/links/UPnPLink.h"
#include "framework/net/TMAEntRetry.h"
#include "platform/PlatformIdentity.h"
#include "upnp/TBrisvalUPnPAVMediaController.h"
#include "upnp/TBrisvalUPnPAVMediaRenderer.h"
#include "upnp/TBrisvalUPnPAnswerWait.h"
#include "upnp/TBrisvalUPnPDMRListener.h"
#include "upnp/TBrisvalUPnPKernelListener.h"

class PlatformClock;
class PlatformStopSignal;
class TMAEntClient;
class TMAEntServer;

class TBrisvalUPnP : public TBrisvalUPnPKernelListener, public TBrisvalUPnPDMRListener {
 public:
  struct Options {
    uint16_t port = UPnPLink::kDefaultPort;
    std::string descriptionDir = "/root/data/conf/upnp";  // the web server root
    std::string descriptionFile = "devicedesc.xml";
    std::string macFile = PlatformIdentity::kMacFile;
    std::string bindTo;  // interface name or IPv4 address; "" for the library's choice
    std::chrono::milliseconds answerLimit{3000};
    int initTries = 11;
    std::chrono::milliseconds initRetryPause{2000};
  };
  static constexpr int kLoopTimeoutMs = 5;
  // The largest SOAP request the device's web server reads: an action with a
  // 1,024-byte URI and generous metadata fits many times over, and the
  // library's XML parser, whose cost grows with the square of a body's
  // nesting, never gets a body that could keep a library thread for long.
  static constexpr size_t kMaxContentLength = 32768;
  // Event subscriptions held per service, and the longest one granted.
  static constexpr int kMaxSubscriptions = 16;
  static constexpr int kMaxSubscriptionSeconds = 1800;
  static constexpr const char* kDefaultMac = "000000000000";

  TBrisvalUPnP(PlatformClock& clock, PlatformStopSignal& stop, Options options);
  ~TBrisvalUPnP();
  TBrisvalUPnP(const TBrisvalUPnP&) = delete;
  TBrisvalUPnP& operator=(const TBrisvalUPnP&) = delete;

  // The options of the program: the defaults and BRISVAL_UPNP_INTERFACE.
  static Options ProgramOptions();

  // Serves until a stop is requested. The stack is left as it is (StopUPnP
  // after). The loop sleeps until a descriptor is readable, the next listen
  // or start attempt is due, or a stop signal comes: SIGTERM and SIGINT are blocked
  // on this thread (and so on every thread it starts, the library's too)
  // except inside the loop's wait, so a stop is never missed between the
  // check and the wait.
  void Run();
  // The first try to open the link server; true when listening.
  bool Start();
  // One pass of the loop: while the link server is not listening it tries
  // again once a second, and while the stack has not started after a
  // network-up notice it tries again every initRetryPause, at most initTries
  // times (the platform clock's monotonic time); the link is served between
  // the tries.
  // RunOnce waits at most kLoopTimeoutMs (for callers that pump it).
  void RunOnce() { RunOnce(kLoopTimeoutMs * 1000L, nullptr); }

  // One try: 0 when the stack runs with the renderer registered and
  // advertised and the control point started; the error otherwise, the
  // stack then down.
  int StartUPnP();
  // Tries left of the stack's start (0 when it runs or was given up).
  int StartTriesLeft() const { return startTriesLeft; }
  // Releases a waiting action, unregisters the control point and the root
  // device and finishes the stack; nothing when it does not run.
  void StopUPnP();
  bool Started() const { return started != 0; }

  int UpdateDeviceDescription();
  // The 12 hexadecimal digits of a MAC address file ("aa:bb:cc:dd:ee:ff",
  // letter case kept); kDefaultMac when it cannot be read or is malformed.
  static std::string ReadMacAddress(const std::string& path);
  // Rewrites the serialNumber and UDN of the description at path (written
  // to a temporary file, then renamed over it); 0, or 1 on any failure
  // (the old file then stays).
  static int SetDescriptionIds(const std::string& serialNumber, const std::string& udn,
                               const std::string& path);

  // Library callbacks, reached through the cookie.
  int OnDeviceEvent(Upnp_EventType type, const void* event);
  int OnControlPointEvent(Upnp_EventType type, const void* event);

  // TBrisvalUPnPKernelListener.
  void OnAccept(TMAEntServer* server, TMAEntClient* client) override;
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;
  void NotifyNewServer() override;
  void DropInput(int count) override { queue.Consume(count); }
  void AppendInput(const char* bytes, int count) override { queue.Append(bytes, count); }
  void ProcessData(const ControlFrameView& frame) override;

  // TBrisvalUPnPDMRListener.
  bool DMRSetAVTransportURI(const std::string& uri, const std::string& title,
                            const std::string& artist) override;
  bool DMRPlay() override { return SendSimpleKernelMsg(0, 0, UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY); }
  bool DMRPause() override {
    return SendSimpleKernelMsg(0, 0, UPnPLink::BV_IPC_UPNP_TYPE_DMR_PAUSE);
  }
  bool DMRStop() override { return SendSimpleKernelMsg(0, 0, UPnPLink::BV_IPC_UPNP_TYPE_DMR_STOP); }
  bool DMRSeek() override { return SendSimpleKernelMsg(0, 0, UPnPLink::BV_IPC_UPNP_TYPE_DMR_SEEK); }
  bool DMRNext() override { return SendSimpleKernelMsg(0, 0, UPnPLink::BV_IPC_UPNP_TYPE_DMR_NEXT); }
  bool DMRPrevious() override {
    return SendSimpleKernelMsg(0, 0, UPnPLink::BV_IPC_UPNP_TYPE_DMR_PREVIOUS);
  }
  bool DMRGetVolume() override;
  bool DMRSetVolume(int volume) override;
  bool DMRGetMute() override;
  bool DMRSetMute(bool mute) override;
  bool DMRGetTransportInfo() override;
  bool DMRGetPositionInfo() override;
  bool DMRGetTransportSettings() override;
  bool DMRPlayRadioPreset(int preset) override;
  bool DMRAddTrackToBookmarks() override;

  // Frames to the controller.
  bool SendSimpleKernelMsg(uint8_t a, uint8_t b, uint8_t command);
  bool SendAndWaitAnswer(uint8_t a, uint8_t b, uint8_t command, uint8_t answerCommand);
  void SendBrowseReply(uint16_t status, const UPnPLink::BrowsePage& page);

  TBrisvalUPnPAVMediaRenderer& Renderer() { return renderer; }
  TBrisvalUPnPAVMediaController& Browser() { return browser; }
  TBrisvalUPnPAnswerWait& AnswerWait() { return answerWait; }
  TMAEntServer* LinkServer() { return server; }
  bool HasController();

 private:
  bool SendFrame(const ControlFrameWriter& frame);
  int InitStack();
  // The name of the interface that holds address; empty when none does.
  static std::string InterfaceOfAddress(const in_addr& address);
  bool TryListen();
  // One pass waiting at most waitUs (negative: until something happens)
  // with the signal mask `waitMask` during the wait (null: the thread's own).
  void RunOnce(long waitUs, const sigset_t* waitMask);
  // Unregisters what is registered and finishes the stack.
  void TearDown();
  void OnNetworkState(uint8_t b);
  // A due try of the stack's start, from the loop.
  void TryStartStack();
  void ProcessBrowsing(const ControlFrameView& frame);

  PlatformStopSignal& stop;
  Options options;
  TMAEntRetry listenRetry;
  TMAEntRetry startRetry;
  int startTriesLeft = 0;
  TBrisvalUPnPAVMediaController browser;
  TBrisvalUPnPAVMediaRenderer renderer;
  std::mutex rendererMutex;
  uint8_t started = 0;   // the stack really runs
  bool stackUp = false;  // UpnpInit succeeded and UpnpFinish is still due
  TBrisvalUPnPAnswerWait answerWait;
  TMAEntServer* server;
  fd_set masterSet;
  std::mutex sendLock;
  TMAEntClient* controller = nullptr;
  ReceiveQueue queue;
};
