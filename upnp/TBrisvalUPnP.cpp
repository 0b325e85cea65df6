/*
 * Bridges a local controller program and the UPnP stack on one main-thread loop. Run and RunOnce
 * wait on masterSet for the loopback listener and the single controller connection. The
 * controller's frames reach ProcessData: browsing requests go to the media-server browser, answers
 * go to answerWait, and network-state frames start or stop the stack, with start tries paced by
 * startRetry. The renderer's actions arrive on library threads and reach the controller through
 * the DMR methods; the Get ones block in answerWait until ProcessData delivers the matching
 * answer. controller is shared with those threads under sendLock.
 */
#include "upnp/TBrisvalUPnP.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ixml.h>
#include <upnptools.h>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntSelect.h"
#include "framework/net/TMAEntServer.h"
#include "framework/text/TMAString.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformIdentity.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformStopSignals.h"
#include "upnp/DocumentHelpers.h"

using namespace UPnPLink;

namespace {

// The cookie is the this pointer given at registration in StartUPnP, so the object must stay alive
// until TearDown has unregistered both handles.
int DeviceEventCallback(Upnp_EventType type, const void* event, void* cookie) {
  return static_cast<TBrisvalUPnP*>(cookie)->OnDeviceEvent(type, event);
}

int ControlPointEventCallback(Upnp_EventType type, const void* event, void* cookie) {
  return static_cast<TBrisvalUPnP*>(cookie)->OnControlPointEvent(type, event);
}

// The link serves the controller on the same device: loopback (or a local
// socket) only.
bool IsLocalPeer(int fd) {
  // A failure to read the peer, or an address family other than these three, refuses the
  // connection.
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  if (peer.ss_family == AF_UNIX) return true;
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// this->options names the member rather than the parameter of the same name, which the options
// initialiser moves from. initRetryPause is converted to microseconds for startRetry.
TBrisvalUPnP::TBrisvalUPnP(PlatformClock& clock, PlatformStopSignal& stop, Options options)
    : stop(stop),
      options(std::move(options)),
      listenRetry(clock),
      startRetry(clock,
                 std::chrono::duration_cast<std::chrono::microseconds>(this->options.initRetryPause)
                     .count()),
      browser(this),
      answerWait(this->options.answerLimit),
      server(new TMAEntServer) {
  FD_ZERO(&masterSet);
  renderer.SetDMRListener(this);
}

TBrisvalUPnP::~TBrisvalUPnP() {
  // The server closes its connections, which calls OnClose on this object:
  // done first, while every member is whole.
  delete server;
  server = nullptr;
}

// Only host builds read BRISVAL_UPNP_INTERFACE into bindTo; otherwise every option keeps its
// default.
TBrisvalUPnP::Options TBrisvalUPnP::ProgramOptions() {
  Options o;
#ifdef BRISVAL_HOST
  if (const char* bind = std::getenv("BRISVAL_UPNP_INTERFACE")) o.bindTo = bind;
#endif
  return o;
}

// ---- Loop.

void TBrisvalUPnP::Run() {
  // Before Start: the library's threads inherit the blocked stop signals.
  const PlatformStopSignalWindow window;
  // The set is cleared before Start, so it holds only what Start and later accepts add to it.
  FD_ZERO(&masterSet);
  Start();
  while (!stop.Requested()) RunOnce(-1, window.WaitMask());
}

bool TBrisvalUPnP::Start() {
  // A failed first listen is not an error: RunOnce calls TryListen again on each pass, paced by
  // listenRetry.
  server->listener = this;
  listenRetry.Reset();
  return TryListen();
}

bool TBrisvalUPnP::TryListen() {
  if (server->listening) return true;
  if (!listenRetry.Due() || !server->Open(TMAString("127.0.0.1"), options.port)) return false;
  server->AddToMasterSet(masterSet);
  return true;
}

void TBrisvalUPnP::RunOnce(long waitUs, const sigset_t* waitMask) {
  TryListen();
  TryStartStack();
  // No longer than until the next attempt that is due.
  const auto until = [&waitUs](long dueUs) {
    if (waitUs < 0 || dueUs < waitUs) waitUs = dueUs;
  };
  if (!server->listening) until(listenRetry.WaitUs());
  if (startTriesLeft > 0 && !started) until(startRetry.WaitUs());
  fd_set ready;
  const int n = TMAEntSelect::Wait(masterSet, ready, waitUs, waitMask);
  // Once a stop is requested, nothing ready is dispatched, and Run's loop then ends.
  if (stop.Requested()) return;
  if (n < 0) {
    // Nothing is dispatched; a descriptor closed behind its owner's back
    // leaves the set (the controller is one of the server's clients).
    fd_set lost;
    if (TMAEntSelect::DropClosed(masterSet, lost, "BrisvalUPnP") > 0) server->CloseIfLost(lost);
    return;
  }
  if (n == 0) return;  // time-out: nothing to dispatch
  server->OnReadable(ready);
  // controller is read after the server's dispatch, which can accept a new controller or close the
  // current one.
  if (controller) controller->OnReadable(ready);
}

// ---- The controller connection.

void TBrisvalUPnP::OnAccept(TMAEntServer* from, TMAEntClient* client) {
  if (from != server || !client) return;
  // Only one controller at a time: a second connection, or one not from this device, is closed at
  // once.
  if (HasController() || !IsLocalPeer(client->fd)) {
    client->Close();
    return;
  }
  client->listener = this;
  {
    std::lock_guard<std::mutex> guard(sendLock);
    // Written under sendLock because SendFrame reads it from library threads.
    controller = client;
  }
  client->AddToMasterSet(masterSet);
}

bool TBrisvalUPnP::HasController() {
  std::lock_guard<std::mutex> guard(sendLock);
  return controller != nullptr;
}

void TBrisvalUPnP::OnReceive(TMAEntClient* client, const char* data, uint16_t len) {
  // Data from a client that is no longer the controller is dropped.
  if (client != controller) return;
  AppendInput(data, len);
  queue.DrainFrames([this](const ControlFrameView& frame) { ProcessData(frame); });
}

void TBrisvalUPnP::OnClose(TMAEntClient* client) {
  if (client != controller) return;
  // The order matters. Pending input is dropped, the descriptor leaves the set, and the pointer is
  // cleared under sendLock so no library thread sends on the closed client; only then are waiting
  // threads released.
  queue.Clear();
  client->RemoveFromSet(masterSet);
  {
    std::lock_guard<std::mutex> guard(sendLock);
    controller = nullptr;
  }
  // No answer can come on a closed connection.
  answerWait.Cancel();
}

bool TBrisvalUPnP::SendFrame(const ControlFrameWriter& frame) {
  // The lock is held for the whole send, so the controller cannot be cleared mid-frame and frames
  // from two threads do not interleave.
  std::lock_guard<std::mutex> guard(sendLock);
  if (!controller) return false;
  return frame.SendTo(*controller);
}

bool TBrisvalUPnP::SendSimpleKernelMsg(uint8_t a, uint8_t b, uint8_t command) {
  const ControlFrameWriter frame = EncodeFrame(command, a, b);
  if (SendFrame(frame)) return true;
  // The log shows the frame's first four bytes read as one little-endian number.
  const uint8_t* p = frame.Data();
  std::printf("[BrisvalUPnP] SendSimpleKernelMsg() Impossible d'envoyer 0x0%x\n",
              static_cast<unsigned>(LoadU32LE(p)));
  return false;
}

bool TBrisvalUPnP::SendAndWaitAnswer(uint8_t a, uint8_t b, uint8_t command, uint8_t answerCommand) {
  // Every outcome other than Answered gives false; only a time-out is logged.
  const TBrisvalUPnPAnswerWait::Outcome outcome =
      answerWait.Wait(answerCommand, [&] { return SendSimpleKernelMsg(a, b, command); });
  if (outcome == TBrisvalUPnPAnswerWait::Outcome::TimedOut)
    std::printf("[BrisvalUPnP] no answer from the controller to 0x%02x\n", command);
  return outcome == TBrisvalUPnPAnswerWait::Outcome::Answered;
}

void TBrisvalUPnP::SendBrowseReply(uint16_t status, const BrowsePage& page) {
  if (!SendFrame(EncodeBrowsePage(status, page)))
    std::printf(
        "[BrisvalUPnP] TBrisvalUPnPAVMediaController::ProcessData() Impossible d'envoyer BROWSE "
        "Response\n");
}

void TBrisvalUPnP::NotifyNewServer() {
  if (!SendFrame(EncodeNewServerNotice()))
    std::printf(
        "[BrisvalUPnP] TBrisvalUPnP::NotifyNewServer() Impossible d'envoyer NEW SERVER NOTIF\n");
}

// ---- Renderer requests.

bool TBrisvalUPnP::DMRSetAVTransportURI(const std::string& uri, const std::string& title,
                                        const std::string& artist) {
  SetUriRequest request;
  request.uri = uri;
  request.title = title;
  request.artist = artist;
  if (SendFrame(EncodeSetUri(request))) return true;
  std::printf("[BrisvalUPnP] DMRSetAVTransportURI() Impossible d'envoyer la cmde\n");
  return false;
}

bool TBrisvalUPnP::DMRGetVolume() {
  // Blocks the calling library thread until ProcessData delivers the volume answer or answerWait's
  // limit runs out. The answer's handler adds CurrentVolume to the pending action.
  return SendAndWaitAnswer(0, 0, BV_IPC_UPNP_TYPE_DMR_GET_VOLUME,
                           BV_IPC_UPNP_TYPE_DMR_GET_VOLUME_RES);
}

bool TBrisvalUPnP::DMRSetVolume(int volume) {
  // The volume travels in one byte; RenderingControlService has already held it to 0..100.
  return SendSimpleKernelMsg(0, static_cast<uint8_t>(volume), BV_IPC_UPNP_TYPE_DMR_SET_VOLUME);
}

bool TBrisvalUPnP::DMRGetMute() {
  return SendAndWaitAnswer(0, 0, BV_IPC_UPNP_TYPE_DMR_GET_MUTE, BV_IPC_UPNP_TYPE_DMR_GET_MUTE_RES);
}

bool TBrisvalUPnP::DMRSetMute(bool mute) {
  return SendSimpleKernelMsg(0, mute ? kMuteOn : kMuteOff, BV_IPC_UPNP_TYPE_DMR_SET_MUTE);
}

bool TBrisvalUPnP::DMRGetTransportInfo() {
  return SendAndWaitAnswer(0, 0, BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO,
                           BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO_RES);
}

bool TBrisvalUPnP::DMRGetPositionInfo() {
  return SendAndWaitAnswer(0, 0, BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO,
                           BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO_RES);
}

bool TBrisvalUPnP::DMRGetTransportSettings() {
  return SendAndWaitAnswer(0, 0, BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS,
                           BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS_RES);
}

bool TBrisvalUPnP::DMRPlayRadioPreset(int preset) {
  // The preset number also travels in one byte; the service allows only 1 to 8.
  return SendSimpleKernelMsg(0, static_cast<uint8_t>(preset), BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET);
}

bool TBrisvalUPnP::DMRAddTrackToBookmarks() {
  return SendSimpleKernelMsg(0, 0, BV_IPC_UPNP_TYPE_DMR_ADD_BOOKMARK);
}

// ---- Frames from the controller.

void TBrisvalUPnP::ProcessData(const ControlFrameView& frame) {
  // Answers are decoded here on the loop thread and handed to answerWait together with their
  // command. A frame that fails to decode is dropped without any delivery.
  RenderingControlService& rcs = renderer.RenderingControl();
  AVTransportService& avt = renderer.AVTransport();
  const uint8_t command = frame.Command();
  switch (command) {
    case BV_IPC_UPNP_TYPE_SERVSRCH_REQ:
    case BV_IPC_UPNP_TYPE_SERVER_SELECT:
    case BV_IPC_UPNP_TYPE_PAGE_PREVIOUS:
    case BV_IPC_UPNP_TYPE_PAGE_NEXT:
    case BV_IPC_UPNP_TYPE_TAGS_REQ:
    case BV_IPC_UPNP_TYPE_PAGE:
    case BV_IPC_UPNP_TYPE_OPEN_ENTRY:
    case BV_IPC_UPNP_TYPE_PARENT:
    case BV_IPC_UPNP_TYPE_SEARCH:
    case BV_IPC_UPNP_TYPE_PLAYLIST_STEP:
    case BV_IPC_UPNP_TYPE_SEARCHCAPS_REQ:
    case BV_IPC_UPNP_TYPE_SORTCAPS_REQ:
    case BV_IPC_UPNP_TYPE_JUMP_REQ: ProcessBrowsing(frame); return;
    case BV_IPC_UPNP_TYPE_NETWORK_STATE: OnNetworkState(frame.ArgB()); return;
    case BV_IPC_UPNP_TYPE_NOP: return;
    case BV_IPC_UPNP_TYPE_DMR_GET_VOLUME_RES: {
      const int volume = frame.ArgB();
      answerWait.Deliver(command, [&] { rcs.OnGetVolumeResp(volume); });
      return;
    }
    case BV_IPC_UPNP_TYPE_DMR_GET_MUTE_RES: {
      // Only the byte 1 means muted; any other value reads as not muted.
      const bool muted = frame.ArgB() == 1;
      answerWait.Deliver(command, [&] { rcs.OnGetMuteResp(muted); });
      return;
    }
    case BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO_RES: {
      TransportInfoAnswer info;
      if (!DecodeTransportInfo(frame, info)) return;
      answerWait.Deliver(command, [&] { avt.OnGetTransportInfoResp(info); });
      return;
    }
    case BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS_RES: {
      uint8_t mode = 0;
      if (!DecodeTransportSettings(frame, mode)) return;
      answerWait.Deliver(command, [&] { avt.OnGetTransportSettingsResp(mode); });
      return;
    }
    case BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO_RES: {
      PositionInfoAnswer info;
      if (!DecodePositionInfo(frame, info)) return;
      answerWait.Deliver(command, [&] { avt.OnGetPositionInfoResp(info); });
      return;
    }
    case BV_IPC_UPNP_TYPE_DMR_STATUS: {
      RendererStatus status;
      if (!DecodeRendererStatus(frame, status)) return;
      // A status frame answers no request, so it updates AVTransport directly, outside answerWait.
      avt.OnPlayerStatusChange(frame.ArgA(), frame.ArgB(), status.uri);
      return;
    }
    default:
      std::printf(
          "[BrisvalUPnP] TBrisvalUPnPAVMediaController::ProcessData() Unknown Kernel command\n");
      return;
  }
}

void TBrisvalUPnP::ProcessBrowsing(const ControlFrameView& frame) {
  // b is handed to the browser as each request's one-byte argument.
  const uint8_t b = frame.ArgB();
  BrowsePage page;
  switch (frame.Command()) {
    case BV_IPC_UPNP_TYPE_SERVSRCH_REQ: {
      ServerList list;
      const uint16_t status = browser.GetServerList(list);
      if (!SendFrame(EncodeServerList(status, list)))
        std::printf(
            "[BrisvalUPnP] TBrisvalUPnPAVMediaController::ProcessData() Impossible d'envoyer "
            "BV_IPC_UPNP_TYPE_SERVSRCH_RES\n");
      return;
    }
    case BV_IPC_UPNP_TYPE_SERVER_SELECT:
      // Each browse reply carries the browser's status with the page it filled, so the controller
      // also gets an answer to a failed request.
      SendBrowseReply(browser.SelectServer(b, page), page);
      return;
    case BV_IPC_UPNP_TYPE_PAGE_PREVIOUS: SendBrowseReply(browser.PreviousPage(page), page); return;
    case BV_IPC_UPNP_TYPE_PAGE_NEXT: SendBrowseReply(browser.NextPage(page), page); return;
    case BV_IPC_UPNP_TYPE_PAGE: SendBrowseReply(browser.ListPage(b, page), page); return;
    case BV_IPC_UPNP_TYPE_PARENT: SendBrowseReply(browser.OpenParent(page), page); return;
    case BV_IPC_UPNP_TYPE_TAGS_REQ: {
      TrackTags tags;
      const uint16_t status = browser.GetTags(b, tags);
      (void)SendFrame(EncodeTrackTags(status, tags));
      return;
    }
    case BV_IPC_UPNP_TYPE_OPEN_ENTRY: {
      bool isItem = false;
      uint16_t status = BV_IPC_UPNP_STATUS_FAILED;
      PlayItem item;
      // When OpenEntry returns false, no reply at all is sent.
      if (!browser.OpenEntry(b, isItem, status, page, item)) return;
      if (!isItem) {
        SendBrowseReply(status, page);
      } else if (!SendFrame(EncodePlayItem(status, item))) {
        std::printf(
            "[BrisvalUPnP] TBrisvalUPnPAVMediaController::ProcessData() Impossible d'envoyer "
            "PLAY_ITEM_RES\n");
      }
      return;
    }
    case BV_IPC_UPNP_TYPE_SEARCH: {
      std::string text;
      if (!DecodeSearch(frame, text)) return;
      // A search kind outside kSearchTitle..kSearchTitleAnyClass never reaches the browser; it
      // gets BAD_REQUEST with the untouched page.
      const uint16_t status = (b >= kSearchTitle && b <= kSearchTitleAnyClass)
                                  ? browser.Search(b, text, page)
                                  : BV_IPC_UPNP_STATUS_BAD_REQUEST;
      SendBrowseReply(status, page);
      return;
    }
    case BV_IPC_UPNP_TYPE_PLAYLIST_STEP: {
      uint16_t status = BV_IPC_UPNP_STATUS_FAILED;
      PlayItem item;
      if (!browser.PlaylistStep(b, status, item)) return;
      if (!SendFrame(EncodePlayItem(status, item)))
        std::printf(
            "[BrisvalUPnP] TBrisvalUPnPAVMediaController::ProcessData() Impossible d'envoyer "
            "PLAY_ITEM_RES\n");
      return;
    }
    case BV_IPC_UPNP_TYPE_SEARCHCAPS_REQ: {
      Capabilities caps;
      const uint16_t status = browser.GetSearchCapabilities(caps);
      (void)SendFrame(EncodeSearchCaps(status, caps));
      return;
    }
    case BV_IPC_UPNP_TYPE_SORTCAPS_REQ: {
      Capabilities caps;
      const uint16_t status = browser.GetSortCapabilities(caps);
      (void)SendFrame(EncodeSortCaps(status, caps));
      return;
    }
    case BV_IPC_UPNP_TYPE_JUMP_REQ: {
      char symbol = 0;
      if (!DecodeJump(frame, symbol)) return;
      JumpResult result;
      const uint16_t status = browser.AlphabeticSearch(symbol, result);
      (void)SendFrame(EncodeJumpResult(status, result));
      return;
    }
    default: return;
  }
}

void TBrisvalUPnP::OnNetworkState(uint8_t b) {
  // A state byte of 0 is taken as up. A repeated up notice changes nothing while the stack is
  // started or tries are still running.
  if (b == 0 || b == kNetworkUp) {
    if (started) return;
    // The tries run from the loop: a network without a usable interface
    // must not hold the link for the tries' pauses.
    if (startTriesLeft > 0) return;
    browser.FNetworkUp = 1;
    startTriesLeft = options.initTries;
    startRetry.Reset();
    TryStartStack();
  } else if (b == kNetworkDown) {
    std::printf("[BrisvalUPnP] Network is down!\n");
    // A down notice cancels any remaining start tries; the stack is torn down only if it had
    // started.
    startTriesLeft = 0;
    if (!started) {
      browser.FNetworkUp = 0;
      return;
    }
    started = 0;
    browser.FNetworkUp = 0;
    StopUPnP();
  }
}

// ---- The UPnP stack.

int TBrisvalUPnP::InitStack() {
  // The stack is started on an interface by its name wherever it can be:
  // started on an address, the library binds its IPv6 web server to every
  // address ([::]), beyond the interface it was told.
  std::string interfaceName = options.bindTo;
  in_addr a{};
  if (!interfaceName.empty() && inet_pton(AF_INET, interfaceName.c_str(), &a) == 1) {
    interfaceName = InterfaceOfAddress(a);
    if (interfaceName.empty()) return UpnpInit(options.bindTo.c_str(), 0);
  }
  return UpnpInit2(interfaceName.empty() ? nullptr : interfaceName.c_str(), 0);
}

std::string TBrisvalUPnP::InterfaceOfAddress(const in_addr& address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string name;
  // The first IPv4 entry holding the address wins, and the loop stops once name is set. An empty
  // name means no match or a failed getifaddrs.
  for (const ifaddrs* i = list; i && name.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (in->sin_addr.s_addr == address.s_addr) name = i->ifa_name;
  }
  freeifaddrs(list);
  return name;
}

void TBrisvalUPnP::TryStartStack() {
  // Example with initTries 3: up to three starts, each once startRetry is due. A success sets
  // startTriesLeft to 0; the third failure logs and marks the network down for the browser.
  if (startTriesLeft <= 0 || started || !startRetry.Due()) return;
  --startTriesLeft;
  // Started only when the stack really runs: a failed start leaves it
  // down until the next try, or the next up notice once they are spent.
  started = StartUPnP() == 0 ? 1 : 0;
  if (started) {
    startTriesLeft = 0;
  } else if (startTriesLeft == 0) {
    std::printf("[BrisvalUPnP] the UPnP stack did not start after %d tries\n", options.initTries);
    browser.FNetworkUp = 0;
  }
}

int TBrisvalUPnP::StartUPnP() {
  // Reopened before the stack starts, because TearDown releases answerWait and library threads may
  // call the DMR Get methods once the device is registered.
  answerWait.Reopen();
  int rc = InitStack();
  if (rc != UPNP_E_SUCCESS) {
    // UpnpFinish runs even though init failed; stackUp stays false, so a later StopUPnP or
    // TearDown does not call it again.
    UpnpFinish();
    std::printf("[BrisvalUPnP] UpnpInit() Error: %d %s\n", rc, UpnpGetErrorMessage(rc));
    if (rc == UPNP_E_SOCKET_ERROR)
      std::printf(
          "[BrisvalUPnP] Check network configuration, in particular that a multicast route is "
          "set for the default network interface\n");
    return rc;
  }
  // stackUp is set as soon as init succeeds, so every TearDown below also finishes the library.
  stackUp = true;
  UpnpSetMaxContentLength(kMaxContentLength);
  const char* address = UpnpGetServerIpAddress();
  const unsigned short port = UpnpGetServerPort();

  rc = UpnpRegisterClient(ControlPointEventCallback, this, &browser.FClientHandle);
  if (rc != UPNP_E_SUCCESS) {
    std::printf("[BrisvalUPnP] Error registering CP: %d\n", rc);
    browser.FClientHandle = -1;
    TearDown();
    return rc;
  }
  const std::string root = PlatformPath(options.descriptionDir);
  rc = UpnpSetWebServerRootDir(root.c_str());
  if (rc != UPNP_E_SUCCESS) {
    std::printf("[BrisvalUPnP] Error specifying webserver root directory -- %s:%d\n", root.c_str(),
                rc);
    TearDown();
    return rc;
  }
  // The description file gets this device's serial number and UDN before the root device that
  // serves it is registered.
  UpdateDeviceDescription();

  char url[200];
  // snprintf keeps the URL within the 200-byte buffer; a null server address leaves the host part
  // empty.
  std::snprintf(url, sizeof url, "http://%s:%d/%s", address ? address : "", port,
                options.descriptionFile.c_str());
  int handle = -1;
  rc = UpnpRegisterRootDevice(url, DeviceEventCallback, this, &handle);
  if (rc != UPNP_E_SUCCESS) {
    std::printf("Error registering device: %d\n", rc);
    TearDown();
    return rc;
  }
  // TearDown unregisters the device through the handle kept here.
  renderer.SetDeviceHandle(handle);
  // Subscriptions are held per service by the library: a few control
  // points' worth, each for a bounded time, so that neither a flood of
  // SUBSCRIBE nor the stale ones of departed control points grow without
  // end. (The library does not show the program a subscriber's CALLBACK.)
  UpnpSetMaxSubscriptions(handle, kMaxSubscriptions);
  UpnpSetMaxSubscriptionTimeOut(handle, kMaxSubscriptionSeconds);
  // No virtual directories: the control and event URLs are served by the
  // stack's SOAP and GENA handlers, and a virtual directory without
  // callbacks would crash the web server on a plain GET of one of them.

  if (renderer.SendAdvertisement() != UPNP_E_SUCCESS) {
    TearDown();
    return 1;
  }
  if (browser.Start() != 0) {
    TearDown();
    return 1;
  }
  return 0;
}

void TBrisvalUPnP::TearDown() {
  // A library thread waiting for the controller must not hold up the
  // shutdown, which waits for the library's threads.
  answerWait.Release();
  browser.Stop();
  // The renderer first: its byebye goes out at once, before the control
  // point's unsubscriptions, which wait for each server's answer.
  const int handle = renderer.DeviceHandle();
  // Both handles are set back to -1 here, so a later TearDown does not unregister them a second
  // time.
  if (handle >= 0) UpnpUnRegisterRootDevice(handle);
  renderer.SetDeviceHandle(-1);
  if (browser.FClientHandle >= 0) UpnpUnRegisterClient(browser.FClientHandle);
  browser.FClientHandle = -1;
  if (stackUp) UpnpFinish();
  stackUp = false;
}

void TBrisvalUPnP::StopUPnP() {
  // No-op when the stack is not up.
  if (!stackUp) return;
  TearDown();
}

int TBrisvalUPnP::OnDeviceEvent(Upnp_EventType type, const void* event) {
  // rendererMutex keeps the library's threads from handling renderer events at the same time.
  std::lock_guard<std::mutex> guard(rendererMutex);
  return renderer.HandleEvent(type, event);
}

int TBrisvalUPnP::OnControlPointEvent(Upnp_EventType type, const void* event) {
  // Browser events are passed on without taking rendererMutex.
  return browser.eventHandlerCallBack(type, event);
}

// ---- Device description.

std::string TBrisvalUPnP::ReadMacAddress(const std::string& path) {
  const std::string text = PlatformIdentity::ReadMacFile(path);
  if (text.empty()) {
    std::printf("[BrisvalUPnP] Failed to open mac address file\n");
    return kDefaultMac;
  }
  std::string mac;
  // Each group of three characters is two hex digits and a colon, so "00:1a:2b:..." gives
  // "001a2b...". A wrong character or a short text falls back to kDefaultMac.
  for (size_t i = 0; i < PlatformIdentity::kMacTextSize; ++i) {
    const bool colon = i % 3 == 2;
    if (i >= text.size() || (colon ? text[i] != ':' : !IsHex(text[i]))) {
      std::printf("[BrisvalUPnP] Bad mac address file\n");
      return kDefaultMac;
    }
    if (!colon) mac += text[i];
  }
  return mac;
}

int TBrisvalUPnP::UpdateDeviceDescription() {
  const std::string mac = ReadMacAddress(PlatformPath(options.macFile));
  // Example: a mac of 001a2b3c4d5e gives the UDN uuid:001a2b3c4d5e, and the mac alone becomes the
  // serial number.
  const std::string udn = "uuid:" + mac;
  renderer.SetUdn(udn);
  // The description is the one file this program saves: what a save cut
  // short at an earlier run left goes first.
  const std::string path = PlatformPath(options.descriptionDir + "/" + options.descriptionFile);
  AtomicFile::RemoveLeftovers(path);
  return SetDescriptionIds(mac, udn, path);
}

int TBrisvalUPnP::SetDescriptionIds(const std::string& serialNumber, const std::string& udn,
                                    const std::string& path) {
  IXML_Document* doc = ixmlLoadDocument(path.c_str());
  if (!doc) {
    std::printf("[BrisvalUPnP] Error loading XML device description document\n");
    return 1;
  }
  IXML_Node* root = reinterpret_cast<IXML_Node*>(doc);
  // The first serialNumber and UDN in depth-first order are changed. Each must hold a text node as
  // its first child, so an empty element is an error.
  IXML_Node* serial = DocumentHelpers::FindChildElement(root, "serialNumber", true);
  IXML_Node* udnElement = DocumentHelpers::FindChildElement(root, "UDN", true);
  IXML_Node* serialText = serial ? ixmlNode_getFirstChild(serial) : nullptr;
  IXML_Node* udnText = udnElement ? ixmlNode_getFirstChild(udnElement) : nullptr;
  if (!serialText || !udnText || ixmlNode_getNodeType(serialText) != eTEXT_NODE ||
      ixmlNode_getNodeType(udnText) != eTEXT_NODE) {
    std::printf("[BrisvalUPnP] Error parsing XML elements\n");
    ixmlDocument_free(doc);
    return 1;
  }
  if (ixmlNode_setNodeValue(serialText, serialNumber.c_str()) != IXML_SUCCESS ||
      ixmlNode_setNodeValue(udnText, udn.c_str()) != IXML_SUCCESS) {
    std::printf("[BrisvalUPnP] Error setting XML elements\n");
    ixmlDocument_free(doc);
    return 1;
  }
  // The compact form: printing with indentation would add white space to
  // the file at every rewrite. The library writes the XML prolog itself.
  DOMString printed = ixmlDocumenttoString(doc);
  ixmlDocument_free(doc);
  if (!printed) {
    std::printf("[BrisvalUPnP] Error new XML document null\n");
    return 1;
  }
  std::string text(printed);
  ixmlFreeDOMString(printed);
  // A prolog is added only when the printed text lacks one.
  if (text.compare(0, 5, "<?xml") != 0) text = "<?xml version=\"1.0\"?>\n" + text;

  // A new file renamed over the old one: the web server never serves a
  // half-written description, and a failed write leaves the old one.
  return AtomicFile::Save(path, text, false) ? 0 : 1;
}
