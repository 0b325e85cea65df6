#pragma once
// The UPnP link between the controller (client, BrisvalKernel) and the UPnP
// media program (server, BrisvalUPnP): TCP 127.0.0.1:2005, module id 6. Its
// command codes, reply statuses, payload records, field widths and the one
// encoder/decoder set that both ends use. Pure byte work: nothing here
// touches a socket.
//
// Two conversations share the link:
//  - browsing: the controller asks, the UPnP program answers once per
//    request. A reply carries a 16-bit status in argument A (low byte) and B
//    (high byte) and always its full payload length; the payload holds the
//    record only when the status is BV_IPC_UPNP_STATUS_OK, zero bytes else.
//  - the renderer: the UPnP program forwards what UPnP control points ask of
//    the device (the even commands 0x30 to 0x4e); the controller answers the
//    five queries among them and reports its player state with DMR_STATUS.
//
// Texts are fixed-width fields holding a NUL-terminated text: the sender
// copies at most width - 1 bytes and zero-fills the rest; the receiver reads
// up to the first NUL and at most width - 1 bytes (a field filled to its last
// byte is read one byte short, as if the last byte were the terminator).
// Every decoder returns false, leaving its output unspecified, when the
// payload is shorter than its record: a short frame is never read past.
//
// Threading: free functions and plain records, no shared state; safe from any
// thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"

namespace UPnPLink {

constexpr uint16_t kDefaultPort = 2005;

// ---- Command byte (byte 2 of the header).
// Browsing, controller to UPnP program (K>U) and replies (U>K).
constexpr uint8_t BV_IPC_UPNP_TYPE_SERVSRCH_REQ = 0x01;      // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_SERVSRCH_RES = 0x02;      // U>K
constexpr uint8_t BV_IPC_UPNP_TYPE_SERVER_SELECT = 0x03;     // K>U, B device number
constexpr uint8_t BV_IPC_UPNP_TYPE_BROWSE_RES = 0x04;        // U>K
constexpr uint8_t BV_IPC_UPNP_TYPE_PAGE_PREVIOUS = 0x05;     // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_PAGE_NEXT = 0x06;         // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_NETWORK_STATE = 0x07;     // K>U, B 1 up 2 down
constexpr uint8_t BV_IPC_UPNP_TYPE_TAGS_REQ = 0x08;          // K>U, B entry index
constexpr uint8_t BV_IPC_UPNP_TYPE_TAGS_RES = 0x09;          // U>K
constexpr uint8_t BV_IPC_UPNP_TYPE_PLAY_ITEM_RES = 0x0a;     // U>K
constexpr uint8_t BV_IPC_UPNP_TYPE_NEW_SERVER_NOTIF = 0x0b;  // U>K, unsolicited
constexpr uint8_t BV_IPC_UPNP_TYPE_NOP = 0x0c;               // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_PAGE = 0x0d;              // K>U, B page number
constexpr uint8_t BV_IPC_UPNP_TYPE_OPEN_ENTRY = 0x0e;        // K>U, B entry index
constexpr uint8_t BV_IPC_UPNP_TYPE_PARENT = 0x0f;            // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_SEARCH = 0x10;            // K>U, B criterion
constexpr uint8_t BV_IPC_UPNP_TYPE_PLAYLIST_STEP = 0x11;     // K>U, B 1 next 2 previous
constexpr uint8_t BV_IPC_UPNP_TYPE_SEARCHCAPS_REQ = 0x14;    // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_SORTCAPS_REQ = 0x15;      // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_SEARCHCAPS_RES = 0x16;    // U>K
constexpr uint8_t BV_IPC_UPNP_TYPE_SORTCAPS_RES = 0x17;      // U>K
constexpr uint8_t BV_IPC_UPNP_TYPE_JUMP_REQ = 0x18;          // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_JUMP_RES = 0x19;          // U>K
// Renderer requests, UPnP program to controller.
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_PLAY = 0x30;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_PAUSE = 0x32;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_STOP = 0x34;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_SEEK = 0x36;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_NEXT = 0x38;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_PREVIOUS = 0x3a;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_SET_VOLUME = 0x3c;  // B 0..100
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_SET_MUTE = 0x3e;    // B 0 mute, 1 sound
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_VOLUME = 0x40;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_VOLUME_RES = 0x41;  // K>U, B percent
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_MUTE = 0x42;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_MUTE_RES = 0x43;  // K>U, B 1 muted
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO = 0x44;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO_RES = 0x45;  // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS = 0x46;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS_RES = 0x47;  // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO = 0x48;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO_RES = 0x49;  // K>U
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_SET_URI = 0x4a;
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_STATUS = 0x4b;       // K>U, unsolicited
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET = 0x4c;  // B preset 1..8
constexpr uint8_t BV_IPC_UPNP_TYPE_DMR_ADD_BOOKMARK = 0x4e;

// ---- Reply statuses (A low byte, B high byte).
constexpr uint16_t BV_IPC_UPNP_STATUS_OK = 0x0100;
constexpr uint16_t BV_IPC_UPNP_STATUS_FAILED = 0x0200;
constexpr uint16_t BV_IPC_UPNP_STATUS_BAD_REQUEST = 0x0202;
constexpr uint16_t BV_IPC_UPNP_STATUS_ACCESS_REFUSED = 0x0203;
constexpr uint16_t BV_IPC_UPNP_STATUS_BROWSE_ERROR = 0x0204;
constexpr uint16_t BV_IPC_UPNP_STATUS_UNAVAILABLE = 0x0300;
constexpr uint16_t BV_IPC_UPNP_STATUS_EMPTY = 0x0400;
// The controller's screens test this bit of argument B for success.
constexpr uint8_t kStatusOkBitB = 0x01;

// ---- Argument values.
constexpr uint8_t kNetworkUp = 1;
constexpr uint8_t kNetworkDown = 2;
constexpr uint8_t kPlaylistNext = 1;
constexpr uint8_t kPlaylistPrevious = 2;
constexpr uint8_t kNewServerB = 2;       // B of NEW_SERVER_NOTIF
constexpr uint8_t kRendererStatusB = 1;  // B of DMR_STATUS; other values are ignored
constexpr uint8_t kSearchTitle = 1;
constexpr uint8_t kSearchArtist = 2;
constexpr uint8_t kSearchAlbum = 3;
constexpr uint8_t kSearchGenre = 4;
constexpr uint8_t kSearchTitleAnyClass = 5;
constexpr uint8_t kMuteOn = 0;  // SET_MUTE B
constexpr uint8_t kMuteOff = 1;
// Player and transport states (DMR_STATUS A, TransportInfoAnswer state).
constexpr uint8_t kPlayerStopped = 0;
constexpr uint8_t kPlayerPlaying = 1;
constexpr uint8_t kPlayerPaused = 2;
constexpr uint8_t kPlayModeNormal = 0;
// BrowseEntry kinds.
constexpr uint8_t kEntryItem = 0;
constexpr uint8_t kEntryContainer = 1;
constexpr uint8_t kEntryPlaylistContainer = 2;

// ---- Field widths and record sizes.
constexpr size_t kNameSize = 128;  // server names, titles, artists (SetUri, position)
constexpr size_t kTagArtistSize = 64;
constexpr size_t kTagAlbumSize = 64;
constexpr size_t kTagDateSize = 16;
constexpr size_t kUrlSize = 1024;  // PlayItem URL, SetUri URI, DMR_STATUS URI
constexpr size_t kPositionUriSize = 256;
constexpr size_t kTimeSize = 9;  // "hh:mm:ss" and a NUL
constexpr size_t kSpeedSize = 4;
constexpr size_t kSearchTextSize = 64;

constexpr size_t kMaxServers = 64;
constexpr size_t kServerListEntrySize = 130;
constexpr size_t kServerListSize = 1 + kMaxServers * kServerListEntrySize;  // 8321
constexpr size_t kMaxBrowseEntries = 104;
constexpr size_t kBrowseEntrySize = 130;
constexpr size_t kBrowseHeaderSize = 141;
constexpr size_t kBrowsePageSize =
    kBrowseHeaderSize + kMaxBrowseEntries * kBrowseEntrySize;  // 13661
constexpr size_t kTrackTagsSize = 144;
constexpr size_t kPlayItemSize = 1296;
constexpr size_t kSetUriRequestSize = 1280;
constexpr size_t kTransportInfoSize = 6;
constexpr size_t kTransportSettingsSize = 1;
constexpr size_t kPositionInfoSize = 534;
constexpr size_t kSearchCapsSize = 4;
constexpr size_t kSortCapsSize = 3;
constexpr size_t kJumpResultSize = 8;
constexpr size_t kJumpRequestSize = 1;
constexpr size_t kRendererStatusSize = kUrlSize;

// ---- Records.
struct ServerListEntry {
  uint8_t deviceNumber = 0;
  uint8_t accessible = 0;  // 0 when the server refused access to its root
  std::string name;        // Latin-1
};

struct ServerList {
  std::vector<ServerListEntry> entries;  // at most kMaxServers
};

struct BrowseEntry {
  uint8_t index = 0;  // within the page, from 0
  uint8_t kind = kEntryItem;
  std::string title;
};

struct BrowsePage {
  uint32_t page = 0;   // page mode: the current page from 0
  uint32_t total = 0;  // children of the container, matches, or entries
  uint32_t focus = 0;  // entry to put the focus on
  std::string title;
  std::vector<BrowseEntry> entries;  // at most kMaxBrowseEntries
};

struct TrackTags {
  std::string artist;  // UTF-8, as the server sent them
  std::string album;
  std::string date;
};

struct PlayItem {
  std::string title;
  TrackTags tags;
  std::string url;
};

struct SetUriRequest {
  std::string uri;
  std::string title;
  std::string artist;
};

struct TransportInfoAnswer {
  uint8_t state = kPlayerStopped;
  uint8_t status = 0;  // 0 OK
  std::string speed = "1";
};

struct PositionInfoAnswer {
  uint8_t track = 0;
  std::string duration;  // "hh:mm:ss"
  std::string title;     // published as dc:title
  std::string artist;    // published as dc:creator
  std::string uri;
  std::string elapsed;  // "hh:mm:ss"
};

struct RendererStatus {
  uint8_t state = kPlayerStopped;
  std::string uri;
};

struct JumpResult {
  uint32_t page = 0;
  uint32_t index = 0;
};

// Title, creator or artist, album, genre (search); the first three (sort).
struct Capabilities {
  bool flags[4] = {false, false, false, false};
};

// ---- Classification.
// The renderer requests: the even commands 0x30 to 0x4e.
bool IsRendererRequest(uint8_t command);
// The status of a reply: A | B << 8.
uint16_t Status(const ControlFrameView& frame);
// "%02d:%02d:%02d" of a number of seconds (hours not wrapped).
std::string FormatTime(uint32_t seconds);

// ---- Encoders. Every frame carries module 6.
ControlFrameWriter EncodeFrame(uint8_t command, uint8_t a = 0, uint8_t b = 0);

// Controller requests and notices.
ControlFrameWriter EncodeRequest(uint8_t command, uint8_t b = 0);
// SEARCH: at most 63 characters of text and a NUL in the 64-byte field.
ControlFrameWriter EncodeSearch(uint8_t criterion, const std::string& text);
ControlFrameWriter EncodeJump(char symbol);
ControlFrameWriter EncodeNetworkState(bool up);

// Replies of the UPnP program. A status other than OK sends the full
// payload length filled with zero bytes.
ControlFrameWriter EncodeServerList(uint16_t status, const ServerList& list);
ControlFrameWriter EncodeBrowsePage(uint16_t status, const BrowsePage& page);
ControlFrameWriter EncodeTrackTags(uint16_t status, const TrackTags& tags);
ControlFrameWriter EncodePlayItem(uint16_t status, const PlayItem& item);
ControlFrameWriter EncodeSearchCaps(uint16_t status, const Capabilities& caps);
ControlFrameWriter EncodeSortCaps(uint16_t status, const Capabilities& caps);
ControlFrameWriter EncodeJumpResult(uint16_t status, const JumpResult& result);
ControlFrameWriter EncodeNewServerNotice();

// Renderer requests of the UPnP program.
ControlFrameWriter EncodeRendererRequest(uint8_t command, uint8_t b = 0);
ControlFrameWriter EncodeSetUri(const SetUriRequest& request);

// The controller's renderer answers and state notice.
ControlFrameWriter EncodeVolumeAnswer(uint8_t percent);
ControlFrameWriter EncodeMuteAnswer(bool muted);
ControlFrameWriter EncodeTransportInfo(const TransportInfoAnswer& info);
ControlFrameWriter EncodeTransportSettings(uint8_t playMode);
ControlFrameWriter EncodePositionInfo(const PositionInfoAnswer& info);
// A = state, B = 1, the URI NUL-padded in 1024 bytes (all zero when empty).
ControlFrameWriter EncodeRendererStatus(uint8_t state, const std::string& uri);

// ---- Decoders over one whole frame (as ReceiveQueue hands it out).
bool DecodeServerList(const ControlFrameView& f, ServerList& out);
bool DecodeBrowsePage(const ControlFrameView& f, BrowsePage& out);
bool DecodeTrackTags(const ControlFrameView& f, TrackTags& out);
bool DecodePlayItem(const ControlFrameView& f, PlayItem& out);
bool DecodeCapabilities(const ControlFrameView& f, size_t count, Capabilities& out);
bool DecodeJumpResult(const ControlFrameView& f, JumpResult& out);
bool DecodeSearch(const ControlFrameView& f, std::string& text);
bool DecodeJump(const ControlFrameView& f, char& symbol);
bool DecodeSetUri(const ControlFrameView& f, SetUriRequest& out);
bool DecodeTransportInfo(const ControlFrameView& f, TransportInfoAnswer& out);
bool DecodeTransportSettings(const ControlFrameView& f, uint8_t& playMode);
bool DecodePositionInfo(const ControlFrameView& f, PositionInfoAnswer& out);
bool DecodeRendererStatus(const ControlFrameView& f, RendererStatus& out);

// A fixed-width text field of a received payload: up to its first NUL, at
// most width - 1 bytes, never past the payload.
std::string FieldText(const ControlFrameView& f, size_t offset, size_t width);

}  // namespace UPnPLink
