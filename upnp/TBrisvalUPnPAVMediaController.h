#pragma once
// The media-server browser (the UPnP control point of the program): finds
// media servers and browses their content directories for the controller.
//
// This is the browser's interface as the main object drives it. The
// discovery, browsing, search and playing-list logic is not built yet: until
// it is, the browser knows no server, so every request gets the answer of an
// empty network (no server, nothing to browse or play) and the controller's
// screens never wait for a reply that cannot come.
//
// Threading: the browsing operations run on the main thread; Start and Stop
// on the main thread with the stack; eventHandlerCallBack on UPnP library
// threads.

#include <cstdint>
#include <string>

#include <upnp.h>

#include "framework/links/UPnPLink.h"

class TBrisvalUPnPKernelListener;

class TBrisvalUPnPAVMediaController {
 public:
  explicit TBrisvalUPnPAVMediaController(TBrisvalUPnPKernelListener* owner) : FOwner(owner) {}
  TBrisvalUPnPAVMediaController(const TBrisvalUPnPAVMediaController&) = delete;
  TBrisvalUPnPAVMediaController& operator=(const TBrisvalUPnPAVMediaController&) = delete;

  // Starts discovery once the stack runs with the client registered; 0 on
  // success, else the stack's error.
  int Start();
  // The stack is about to stop.
  void Stop();
  // Every control-point event of the stack.
  int eventHandlerCallBack(Upnp_EventType type, const void* event);

  // Browsing operations: a status of the UPnP link and, when it is
  // BV_IPC_UPNP_STATUS_OK, the record. OpenEntry and PlaylistStep may have
  // no reply at all (false).
  uint16_t GetServerList(UPnPLink::ServerList& out);
  uint16_t SelectServer(uint8_t deviceNumber, UPnPLink::BrowsePage& out);
  uint16_t PreviousPage(UPnPLink::BrowsePage& out);
  uint16_t NextPage(UPnPLink::BrowsePage& out);
  uint16_t ListPage(uint8_t page, UPnPLink::BrowsePage& out);
  uint16_t GetTags(uint8_t index, UPnPLink::TrackTags& out);
  // true with isItem false: a container listed into page; isItem true: an
  // item played into item.
  bool OpenEntry(uint8_t index, bool& isItem, uint16_t& status, UPnPLink::BrowsePage& page,
                 UPnPLink::PlayItem& item);
  uint16_t OpenParent(UPnPLink::BrowsePage& out);
  uint16_t Search(uint8_t criterion, const std::string& text, UPnPLink::BrowsePage& out);
  bool PlaylistStep(uint8_t step, uint16_t& status, UPnPLink::PlayItem& out);
  uint16_t GetSearchCapabilities(UPnPLink::Capabilities& out);
  uint16_t GetSortCapabilities(UPnPLink::Capabilities& out);
  uint16_t AlphabeticSearch(char symbol, UPnPLink::JumpResult& out);

  TBrisvalUPnPKernelListener* FOwner;
  int FClientHandle = -1;  // written by the stack when the client registers
  uint8_t FNetworkUp = 0;
};
