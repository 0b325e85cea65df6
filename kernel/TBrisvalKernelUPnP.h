#pragma once

#include <cstdint>
#include <string>
#include <sys/select.h>

#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/service/TBVBuffer.h"
#include "framework/text/TMAString.h"
#include "platform/PlatformClock.h"

class ControlFrameWriter;
class TBrisvalKernelMainTool;
class TBrisvalKernelUPnPListener;

// The controller's client of the UPnP link (UPnP media program, TCP
// 127.0.0.1:2005). The media-server screens browse through it and the play
// screen steps through a server's playing list; the UPnP program's renderer
// forwards its requests, which go to one event listener (the play screen)
// and are answered through the Send* operations.
//
// One browsing request is open at a time: a request made while another
// waits is dropped, and the next reply is taken as its answer and handed to
// the requester. Two guards keep a lost answer from blocking browsing and
// zapping for good: an open request ends after kRequestTimeLimitUs (the next
// request then goes out), and the unsolicited new-server notice, although
// handed to the last requester, does not end the open request.
//
// The link's TMAEntClient belongs to the main object, which connects it and
// calls AddFds once, HandleFds each pass and RemoveFds at the end.
//
// Threading: the controller's loop thread only; listeners are called from
// HandleFds, and the renderer queries are answered in the same pass (the
// UPnP program's renderer thread waits for them).
class TBrisvalKernelUPnP : public TMAListenerEntClient, public TBVBuffer {
 public:
  // Longer than the UPnP stack's own 30-s limit on an action, so that a
  // slow server's answer still finds its request open.
  static constexpr int64_t kRequestTimeLimitUs = 35 * 1000 * 1000;

  // clock: the clock that times the open request.
  TBrisvalKernelUPnP(TMAEntClient* client, TBrisvalKernelMainTool* tool, PlatformClock* clock);
  ~TBrisvalKernelUPnP() override;
  TBrisvalKernelUPnP(const TBrisvalKernelUPnP&) = delete;
  TBrisvalKernelUPnP& operator=(const TBrisvalKernelUPnP&) = delete;

  // ---- loop hooks (forward to the link)
  void AddFds(fd_set& master);
  void RemoveFds(fd_set& master);
  void HandleFds(fd_set& ready);

  // ---- TMAListenerEntClient
  void OnReceive(TMAEntClient* from, const char* data, uint16_t length) override;
  void OnClose(TMAEntClient* from) override;

  // ---- browsing requests (dropped while another is open)
  void RequestServerList(TBrisvalKernelUPnPListener* listener);
  void SelectServer(TBrisvalKernelUPnPListener* listener, uint8_t server);
  void PreviousPage(TBrisvalKernelUPnPListener* listener);
  void NextPage(TBrisvalKernelUPnPListener* listener);
  void ListPage(TBrisvalKernelUPnPListener* listener, uint8_t page);
  void OpenEntry(TBrisvalKernelUPnPListener* listener, uint8_t index);
  void OpenParent(TBrisvalKernelUPnPListener* listener);
  void Search(TBrisvalKernelUPnPListener* listener, uint8_t criterion, const TMAString& text);
  void PlayingListNext(TBrisvalKernelUPnPListener* listener);
  void PlayingListPrevious(TBrisvalKernelUPnPListener* listener);
  void RequestSearchCapabilities(TBrisvalKernelUPnPListener* listener);
  void AlphabeticSearch(TBrisvalKernelUPnPListener* listener, char character);

  // ---- notice without answer
  void SetNetworkState(bool up);

  // ---- answers to renderer requests (written at once)
  void SendVolumeAnswer(uint8_t percent);
  void SendMuteAnswer(bool muted);
  void SendTransportInfo(uint8_t state, uint8_t status, const char* speed);
  void SendTransportSettings(uint8_t mode);
  void SendPositionInfo(const TMAString& title, const TMAString& secondLine, uint8_t track,
                        const TMAString& duration, const TMAString& elapsed, const TMAString& uri);
  void SendRendererStatus(uint8_t state, const TMAString& uri);

  // True while a request waits for its answer within the time limit.
  bool IsBusy();

  TMAEntClient* client;
  uint8_t bufferId;
  TBrisvalKernelMainTool* tool;
  TBrisvalKernelUPnPListener* requester = nullptr;
  TBrisvalKernelUPnPListener* eventListener = nullptr;
  bool busy = false;

 private:
  void Request(TBrisvalKernelUPnPListener* listener, const ControlFrameWriter& frame);
  void Write(const ControlFrameWriter& frame);
  void DispatchUPnPFrame(const uint8_t* frame, uint32_t count);

  int64_t requestSentUs = 0;
  fd_set* master = nullptr;
  PlatformClock* clock;
};
