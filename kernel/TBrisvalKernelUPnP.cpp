/*
 * Carries the controller's side of the UPnP link. Each browsing operation encodes a frame with
 * UPnPLink and passes it to Request, which keeps at most one request open and remembers which
 * listener asked. The network notice and the renderer answers bypass Request and are written at
 * once. Incoming bytes go into this object's TBVBuffer slot and are cut into frames.
 * DispatchUPnPFrame hands each frame either to the event listener (renderer requests) or to the
 * last requester. The state they share is busy, requestSentUs and requester: Request sets them, an
 * answer clears busy, and IsBusy clears it once the time limit has passed.
 */
#include "kernel/TBrisvalKernelUPnP.h"

#include <vector>

#include "framework/links/ControlFrameWriter.h"
#include "framework/links/UPnPLink.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelUPnPListener.h"

// Takes the link's listener slot and reserves the receive buffer that OnReceive fills; the
// destructor gives both back.
TBrisvalKernelUPnP::TBrisvalKernelUPnP(TMAEntClient* client, TBrisvalKernelMainTool* tool,
                                       PlatformClock* clock)
    : client(client), bufferId(0), tool(tool), clock(clock) {
  client->listener = this;
  bufferId = NewBuffer();
}

TBrisvalKernelUPnP::~TBrisvalKernelUPnP() {
  DeleteBuffer(bufferId);
  // The slot is cleared only if it still points here, so an object that took the link meanwhile
  // keeps it.
  if (client->listener == this) client->listener = nullptr;
}

void TBrisvalKernelUPnP::AddFds(fd_set& set) {
  // The set is kept so that OnClose can take the descriptor out of it; without an AddFds call, a
  // close leaves the set alone.
  master = &set;
  client->listener = this;
  client->AddToMasterSet(set);
}

void TBrisvalKernelUPnP::RemoveFds(fd_set& set) { client->RemoveFromSet(set); }

void TBrisvalKernelUPnP::HandleFds(fd_set& ready) { client->OnReadable(ready); }

void TBrisvalKernelUPnP::OnClose(TMAEntClient* from) {
  // The link is not opened again; only its descriptor leaves the loop.
  if (master != nullptr) from->RemoveFromSet(*master);
}

// The send result is discarded, so a failed write leaves a browsing request busy until the time
// limit ends it.
void TBrisvalKernelUPnP::Write(const ControlFrameWriter& frame) { (void)frame.SendTo(*client); }

bool TBrisvalKernelUPnP::IsBusy() {
  // No timer fires; the limit is checked only when IsBusy is called. Example: for a request sent
  // at 0 µs, IsBusy reports busy until the first call at or after 35 000 000 µs, which clears the
  // flag.
  if (busy && clock->MonotonicUs() - requestSentUs >= kRequestTimeLimitUs) busy = false;
  return busy;
}

void TBrisvalKernelUPnP::Request(TBrisvalKernelUPnPListener* listener,
                                 const ControlFrameWriter& frame) {
  if (IsBusy()) return;  // the open request's answer is still awaited
  // The requester is replaced only for a request that actually goes out, so the answer reaches
  // whoever made the request that was sent.
  requester = listener;
  busy = true;
  // Stamped before the write, so the limit counts from the send attempt even when the write fails.
  requestSentUs = clock->MonotonicUs();
  Write(frame);
}

// ---- browsing requests

void TBrisvalKernelUPnP::RequestServerList(TBrisvalKernelUPnPListener* listener) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_SERVSRCH_REQ));
}

void TBrisvalKernelUPnP::SelectServer(TBrisvalKernelUPnPListener* listener, uint8_t server) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_SERVER_SELECT, server));
}

void TBrisvalKernelUPnP::PreviousPage(TBrisvalKernelUPnPListener* listener) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_PAGE_PREVIOUS));
}

void TBrisvalKernelUPnP::NextPage(TBrisvalKernelUPnPListener* listener) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_PAGE_NEXT));
}

void TBrisvalKernelUPnP::ListPage(TBrisvalKernelUPnPListener* listener, uint8_t page) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_PAGE, page));
}

void TBrisvalKernelUPnP::OpenEntry(TBrisvalKernelUPnPListener* listener, uint8_t index) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_OPEN_ENTRY, index));
}

void TBrisvalKernelUPnP::OpenParent(TBrisvalKernelUPnPListener* listener) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_PARENT));
}

void TBrisvalKernelUPnP::Search(TBrisvalKernelUPnPListener* listener, uint8_t criterion,
                                const TMAString& text) {
  Request(listener, UPnPLink::EncodeSearch(criterion, text.GetString()));
}

void TBrisvalKernelUPnP::PlayingListNext(TBrisvalKernelUPnPListener* listener) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_PLAYLIST_STEP,
                                            UPnPLink::kPlaylistNext));
}

void TBrisvalKernelUPnP::PlayingListPrevious(TBrisvalKernelUPnPListener* listener) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_PLAYLIST_STEP,
                                            UPnPLink::kPlaylistPrevious));
}

void TBrisvalKernelUPnP::RequestSearchCapabilities(TBrisvalKernelUPnPListener* listener) {
  Request(listener, UPnPLink::EncodeRequest(UPnPLink::BV_IPC_UPNP_TYPE_SEARCHCAPS_REQ));
}

void TBrisvalKernelUPnP::AlphabeticSearch(TBrisvalKernelUPnPListener* listener, char character) {
  Request(listener, UPnPLink::EncodeJump(character));
}

// Written directly rather than through Request: it is never dropped while a request is open and
// does not wait for an answer.
void TBrisvalKernelUPnP::SetNetworkState(bool up) { Write(UPnPLink::EncodeNetworkState(up)); }

// ---- renderer answers

void TBrisvalKernelUPnP::SendVolumeAnswer(uint8_t percent) {
  Write(UPnPLink::EncodeVolumeAnswer(percent));
}

void TBrisvalKernelUPnP::SendMuteAnswer(bool muted) { Write(UPnPLink::EncodeMuteAnswer(muted)); }

void TBrisvalKernelUPnP::SendTransportInfo(uint8_t state, uint8_t status, const char* speed) {
  UPnPLink::TransportInfoAnswer info;
  info.state = state;
  info.status = status;
  // A null speed is sent as an empty string.
  info.speed = speed != nullptr ? speed : "";
  Write(UPnPLink::EncodeTransportInfo(info));
}

void TBrisvalKernelUPnP::SendTransportSettings(uint8_t mode) {
  Write(UPnPLink::EncodeTransportSettings(mode));
}

void TBrisvalKernelUPnP::SendPositionInfo(const TMAString& title, const TMAString& secondLine,
                                          uint8_t track, const TMAString& duration,
                                          const TMAString& elapsed, const TMAString& uri) {
  UPnPLink::PositionInfoAnswer info;
  info.track = track;
  info.duration = duration.GetString();
  // The renderer publishes the second line (stream or track title) as the
  // title and the first line (station, item or artist) as the creator.
  info.title = secondLine.GetString();
  info.artist = title.GetString();
  info.uri = uri.GetString();
  info.elapsed = elapsed.GetString();
  Write(UPnPLink::EncodePositionInfo(info));
}

void TBrisvalKernelUPnP::SendRendererStatus(uint8_t state, const TMAString& uri) {
  Write(UPnPLink::EncodeRendererStatus(state, uri.GetString()));
}

// ---- receiving

void TBrisvalKernelUPnP::OnReceive(TMAEntClient* from, const char* data, uint16_t length) {
  // Bytes from any other client are ignored.
  if (from != client) return;
  AppendData(bufferId, data, length);
  // Each frame is off the buffer before it is dispatched: a listener may
  // write on the link or make requests while it handles the frame.
  DrainFrames(bufferId, [this](const std::vector<uint8_t>& frame) {
    DispatchUPnPFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  });
}

void TBrisvalKernelUPnP::DispatchUPnPFrame(const uint8_t* frame, uint32_t count) {
  // The command is the frame's third byte, and a zero command is dropped.
  const uint8_t command = frame[2];
  if (command == 0) return;
  // Renderer requests skip the request bookkeeping: they restart the idle timers and reach only
  // the event listener, leaving busy and requester as they were.
  if (UPnPLink::IsRendererRequest(command)) {
    if (tool != nullptr) tool->RestartIdleTimers(this);
    if (eventListener != nullptr) eventListener->OnUPnPAnswer(this, frame, count);
    return;
  }
  if (requester == nullptr) return;  // nothing was ever asked
  // A new server turning up answers nothing: the open request keeps
  // waiting, while the screen that browses still hears of the server.
  if (command != UPnPLink::BV_IPC_UPNP_TYPE_NEW_SERVER_NOTIF) busy = false;
  // The requester is kept after its answer, so a later new-server notice still reaches the last
  // screen that browsed.
  requester->OnUPnPAnswer(this, frame, count);
}
