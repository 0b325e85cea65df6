#include "upnp/TBrisvalUPnPAVMediaController.h"

using namespace UPnPLink;

int TBrisvalUPnPAVMediaController::Start() { return 0; }

void TBrisvalUPnPAVMediaController::Stop() {}

int TBrisvalUPnPAVMediaController::eventHandlerCallBack(Upnp_EventType, const void*) { return 0; }

uint16_t TBrisvalUPnPAVMediaController::GetServerList(ServerList& out) {
  out.entries.clear();
  return BV_IPC_UPNP_STATUS_EMPTY;
}

uint16_t TBrisvalUPnPAVMediaController::SelectServer(uint8_t, BrowsePage&) {
  return BV_IPC_UPNP_STATUS_BAD_REQUEST;  // no server has that number
}

uint16_t TBrisvalUPnPAVMediaController::PreviousPage(BrowsePage&) {
  return BV_IPC_UPNP_STATUS_BAD_REQUEST;
}

uint16_t TBrisvalUPnPAVMediaController::NextPage(BrowsePage&) {
  return BV_IPC_UPNP_STATUS_BAD_REQUEST;
}

uint16_t TBrisvalUPnPAVMediaController::ListPage(uint8_t, BrowsePage&) {
  return BV_IPC_UPNP_STATUS_BAD_REQUEST;  // no current container
}

uint16_t TBrisvalUPnPAVMediaController::GetTags(uint8_t, TrackTags&) {
  return BV_IPC_UPNP_STATUS_FAILED;
}

bool TBrisvalUPnPAVMediaController::OpenEntry(uint8_t, bool&, uint16_t&, BrowsePage&,
                                              PlayItem&) {
  return false;  // an empty listing gets no reply
}

uint16_t TBrisvalUPnPAVMediaController::OpenParent(BrowsePage&) {
  return BV_IPC_UPNP_STATUS_BAD_REQUEST;
}

uint16_t TBrisvalUPnPAVMediaController::Search(uint8_t, const std::string&, BrowsePage&) {
  return BV_IPC_UPNP_STATUS_BAD_REQUEST;  // no current server
}

bool TBrisvalUPnPAVMediaController::PlaylistStep(uint8_t step, uint16_t& status, PlayItem&) {
  if (step != kPlaylistNext && step != kPlaylistPrevious) return false;
  status = BV_IPC_UPNP_STATUS_FAILED;  // empty playing list
  return true;
}

uint16_t TBrisvalUPnPAVMediaController::GetSearchCapabilities(Capabilities&) {
  return BV_IPC_UPNP_STATUS_FAILED;
}

uint16_t TBrisvalUPnPAVMediaController::GetSortCapabilities(Capabilities&) {
  return BV_IPC_UPNP_STATUS_FAILED;
}

uint16_t TBrisvalUPnPAVMediaController::AlphabeticSearch(char, JumpResult&) {
  return BV_IPC_UPNP_STATUS_UNAVAILABLE;  // not in page mode
}
