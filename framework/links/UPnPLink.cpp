/*
 * Turns the link's records into ControlFrameWriter frames on module BV_IPC_MODULE_UPNP, and reads
 * them back out of ControlFrameView payloads. Encoders lay fields out in a fixed order with fixed
 * widths, and the decoders read the same offsets, so the record sizes in the header must equal the
 * sums of the widths written here. Replies go through Reply, which packs the 16-bit status into
 * arguments A and B; Status reverses that. Each decoder first checks the whole record length with
 * Has, then reads text through FieldText so no read crosses a field.
 */
#include "framework/links/UPnPLink.h"

#include <cstdio>
#include <cstring>

namespace UPnPLink {

namespace {

// A reply frame: status in A and B, the full payload length always.
ControlFrameWriter Reply(uint8_t command, uint16_t status) {
  // The status's low byte goes in A and its high byte in B: BV_IPC_UPNP_STATUS_OK 0x0100 gives A 0
  // and B 1.
  return ControlFrameWriter(BV_IPC_MODULE_UPNP, command, static_cast<uint8_t>(status & 0xFF),
                            static_cast<uint8_t>(status >> 8));
}

}  // namespace

bool IsRendererRequest(uint8_t command) {
  // The odd codes in this range, such as 0x41 GET_VOLUME_RES or 0x4b DMR_STATUS, travel the other
  // way, and the parity test rejects them.
  return command >= BV_IPC_UPNP_TYPE_DMR_PLAY && command <= BV_IPC_UPNP_TYPE_DMR_ADD_BOOKMARK &&
         (command & 1) == 0;
}

uint16_t Status(const ControlFrameView& frame) {
  return static_cast<uint16_t>(frame.ArgA() | (frame.ArgB() << 8));
}

std::string FormatTime(uint32_t seconds) {
  char text[32];
  // 3725 seconds gives "01:02:05". Hours are not taken modulo 24, so 360000 gives "100:00:00"; the
  // 32-byte buffer holds even the largest uint32_t hour count.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, (seconds / 60) % 60,
                seconds % 60);
  return text;
}

std::string FieldText(const ControlFrameView& f, size_t offset, size_t width) {
  // Width 0 is caught first because width - 1 on a size_t would wrap to a huge length; for any
  // other width the field's last byte is never read.
  return width == 0 ? std::string() : f.Text(offset, width - 1);
}

// ---- Encoders.

ControlFrameWriter EncodeFrame(uint8_t command, uint8_t a, uint8_t b) {
  return ControlFrameWriter(BV_IPC_MODULE_UPNP, command, a, b);
}

ControlFrameWriter EncodeRequest(uint8_t command, uint8_t b) { return EncodeFrame(command, 0, b); }

ControlFrameWriter EncodeSearch(uint8_t criterion, const std::string& text) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_UPNP_TYPE_SEARCH, 0, criterion);
  // The text occupies a kSearchTextSize field at payload offset 0, where DecodeSearch reads it
  // back.
  w.FixedText(text.c_str(), kSearchTextSize);
  return w;
}

ControlFrameWriter EncodeJump(char symbol) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_UPNP_TYPE_JUMP_REQ);
  w.U8(static_cast<uint8_t>(symbol));
  return w;
}

ControlFrameWriter EncodeNetworkState(bool up) {
  return EncodeFrame(BV_IPC_UPNP_TYPE_NETWORK_STATE, 0, up ? kNetworkUp : kNetworkDown);
}

ControlFrameWriter EncodeServerList(uint16_t status, const ServerList& list) {
  ControlFrameWriter w = Reply(BV_IPC_UPNP_TYPE_SERVSRCH_RES, status);
  if (status != BV_IPC_UPNP_STATUS_OK) {
    w.Zeros(kServerListSize);  // the full length, all zero
    return w;
  }
  // At most kMaxServers entries are sent, so the count fits its one-byte field; any extra list
  // entries are dropped.
  const size_t count = list.entries.size() < kMaxServers ? list.entries.size() : kMaxServers;
  w.U8(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const ServerListEntry& e = list.entries[i];
    w.U8(e.deviceNumber).U8(e.accessible).FixedText(e.name.c_str(), kNameSize);
  }
  // Unused slots are zero-filled so the payload is always kServerListSize: 3 servers give 1 +
  // 3*130 + 61*130 = 8321 bytes.
  w.Zeros((kMaxServers - count) * kServerListEntrySize);
  return w;
}

ControlFrameWriter EncodeBrowsePage(uint16_t status, const BrowsePage& page) {
  ControlFrameWriter w = Reply(BV_IPC_UPNP_TYPE_BROWSE_RES, status);
  if (status != BV_IPC_UPNP_STATUS_OK) {
    w.Zeros(kBrowsePageSize);  // the full length, all zero
    return w;
  }
  const size_t count =
      page.entries.size() < kMaxBrowseEntries ? page.entries.size() : kMaxBrowseEntries;
  // The header holds count at 0, page at 1, total at 5, focus at 9 and title at 13, ending at 141
  // = kBrowseHeaderSize, the offsets DecodeBrowsePage reads.
  w.U8(static_cast<uint8_t>(count)).U32(page.page).U32(page.total).U32(page.focus);
  w.FixedText(page.title.c_str(), kNameSize);
  for (size_t i = 0; i < count; ++i) {
    const BrowseEntry& e = page.entries[i];
    w.U8(e.index).U8(e.kind).FixedText(e.title.c_str(), kNameSize);
  }
  w.Zeros((kMaxBrowseEntries - count) * kBrowseEntrySize);
  return w;
}

namespace {

void PutTrackTags(ControlFrameWriter& w, const TrackTags& tags) {
  // Artist, album, then date make 64 + 64 + 16 = 144 bytes, kTrackTagsSize, and GetTrackTags walks
  // them with the same widths.
  w.FixedText(tags.artist.c_str(), kTagArtistSize);
  w.FixedText(tags.album.c_str(), kTagAlbumSize);
  w.FixedText(tags.date.c_str(), kTagDateSize);
}

void GetTrackTags(const ControlFrameView& f, size_t at, TrackTags& out) {
  out.artist = FieldText(f, at, kTagArtistSize);
  out.album = FieldText(f, at + kTagArtistSize, kTagAlbumSize);
  out.date = FieldText(f, at + kTagArtistSize + kTagAlbumSize, kTagDateSize);
}

ControlFrameWriter Caps(uint8_t command, uint16_t status, const Capabilities& caps, size_t n) {
  ControlFrameWriter w = Reply(command, status);
  // Exactly n bytes are written whatever the status, so a failed reply keeps its full length; a
  // non-OK status forces every byte to 0. n must not exceed 4, the size of flags.
  for (size_t i = 0; i < n; ++i) w.U8(status == BV_IPC_UPNP_STATUS_OK && caps.flags[i] ? 1 : 0);
  return w;
}

}  // namespace

ControlFrameWriter EncodeTrackTags(uint16_t status, const TrackTags& tags) {
  ControlFrameWriter w = Reply(BV_IPC_UPNP_TYPE_TAGS_RES, status);
  if (status != BV_IPC_UPNP_STATUS_OK) {
    w.Zeros(kTrackTagsSize);  // the full length, all zero
    return w;
  }
  PutTrackTags(w, tags);
  return w;
}

ControlFrameWriter EncodePlayItem(uint16_t status, const PlayItem& item) {
  ControlFrameWriter w = Reply(BV_IPC_UPNP_TYPE_PLAY_ITEM_RES, status);
  if (status != BV_IPC_UPNP_STATUS_OK) {
    w.Zeros(kPlayItemSize);  // the full length, all zero
    return w;
  }
  // Title 128, tags 144 and URL 1024 make 1296 bytes, kPlayItemSize, with the tags at offset
  // kNameSize where DecodePlayItem expects them.
  w.FixedText(item.title.c_str(), kNameSize);
  PutTrackTags(w, item.tags);
  w.FixedText(item.url.c_str(), kUrlSize);
  return w;
}

ControlFrameWriter EncodeSearchCaps(uint16_t status, const Capabilities& caps) {
  return Caps(BV_IPC_UPNP_TYPE_SEARCHCAPS_RES, status, caps, kSearchCapsSize);
}

ControlFrameWriter EncodeSortCaps(uint16_t status, const Capabilities& caps) {
  return Caps(BV_IPC_UPNP_TYPE_SORTCAPS_RES, status, caps, kSortCapsSize);
}

ControlFrameWriter EncodeJumpResult(uint16_t status, const JumpResult& result) {
  ControlFrameWriter w = Reply(BV_IPC_UPNP_TYPE_JUMP_RES, status);
  if (status != BV_IPC_UPNP_STATUS_OK) {
    w.Zeros(kJumpResultSize);  // the full length, all zero
    return w;
  }
  w.U32(result.page).U32(result.index);
  return w;
}

ControlFrameWriter EncodeNewServerNotice() {
  return EncodeFrame(BV_IPC_UPNP_TYPE_NEW_SERVER_NOTIF, 0, kNewServerB);
}

ControlFrameWriter EncodeRendererRequest(uint8_t command, uint8_t b) {
  return EncodeFrame(command, 0, b);
}

ControlFrameWriter EncodeSetUri(const SetUriRequest& request) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_UPNP_TYPE_DMR_SET_URI);
  w.FixedText(request.uri.c_str(), kUrlSize);
  // The URI sits at 0, the title at 1024 and the artist at 1152, for 1280 bytes in all,
  // kSetUriRequestSize.
  w.FixedText(request.title.c_str(), kNameSize);
  w.FixedText(request.artist.c_str(), kNameSize);
  return w;
}

ControlFrameWriter EncodeVolumeAnswer(uint8_t percent) {
  return EncodeFrame(BV_IPC_UPNP_TYPE_DMR_GET_VOLUME_RES, 0, percent);
}

ControlFrameWriter EncodeMuteAnswer(bool muted) {
  return EncodeFrame(BV_IPC_UPNP_TYPE_DMR_GET_MUTE_RES, 0, muted ? 1 : 0);
}

ControlFrameWriter EncodeTransportInfo(const TransportInfoAnswer& info) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO_RES);
  w.U8(info.state).U8(info.status).FixedText(info.speed.c_str(), kSpeedSize);
  return w;
}

ControlFrameWriter EncodeTransportSettings(uint8_t playMode) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS_RES);
  w.U8(playMode);
  return w;
}

ControlFrameWriter EncodePositionInfo(const PositionInfoAnswer& info) {
  ControlFrameWriter w = EncodeFrame(BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO_RES);
  w.U8(info.track);
  w.FixedText(info.duration.c_str(), kTimeSize);
  w.FixedText(info.title.c_str(), kNameSize);
  w.FixedText(info.artist.c_str(), kNameSize);
  w.FixedText(info.uri.c_str(), kPositionUriSize);
  w.FixedText(info.elapsed.c_str(), kTimeSize);
  // The fields end at 1 + 9 + 128 + 128 + 256 + 9 = 531; three zero bytes bring the payload to
  // kPositionInfoSize, 534.
  w.Zeros(3);
  return w;
}

ControlFrameWriter EncodeRendererStatus(uint8_t state, const std::string& uri) {
  // The player state rides in argument A, not the payload; the payload is only the kUrlSize URI
  // field.
  ControlFrameWriter w = EncodeFrame(BV_IPC_UPNP_TYPE_DMR_STATUS, state, kRendererStatusB);
  w.FixedText(uri.c_str(), kUrlSize);
  return w;
}

// ---- Decoders.

bool DecodeServerList(const ControlFrameView& f, ServerList& out) {
  // The length is checked against the full padded list, not the sent count, so a frame shorter
  // than 8321 bytes fails even when it lists few servers.
  if (!f.Has(0, kServerListSize)) return false;
  // Clearing happens only after the length check, so a failed decode leaves the earlier entries in
  // place.
  out.entries.clear();
  size_t count = f.U8(0);
  // Clamping the received count keeps every entry inside the checked length: the last slot, 63,
  // starts at 1 + 63*130 = 8191 and its name ends at byte 8320.
  if (count > kMaxServers) count = kMaxServers;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 1 + i * kServerListEntrySize;
    ServerListEntry e;
    e.deviceNumber = f.U8(at);
    e.accessible = f.U8(at + 1);
    e.name = FieldText(f, at + 2, kNameSize);
    out.entries.push_back(std::move(e));
  }
  return true;
}

bool DecodeBrowsePage(const ControlFrameView& f, BrowsePage& out) {
  if (!f.Has(0, kBrowsePageSize)) return false;
  out.entries.clear();
  size_t count = f.U8(0);
  // Clamped as in DecodeServerList: entry i starts at 141 + i*130, which lies within
  // kBrowsePageSize only for i below 104.
  if (count > kMaxBrowseEntries) count = kMaxBrowseEntries;
  out.page = f.U32(1);
  out.total = f.U32(5);
  out.focus = f.U32(9);
  out.title = FieldText(f, 13, kNameSize);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kBrowseHeaderSize + i * kBrowseEntrySize;
    BrowseEntry e;
    e.index = f.U8(at);
    e.kind = f.U8(at + 1);
    e.title = FieldText(f, at + 2, kNameSize);
    out.entries.push_back(std::move(e));
  }
  return true;
}

bool DecodeTrackTags(const ControlFrameView& f, TrackTags& out) {
  if (!f.Has(0, kTrackTagsSize)) return false;
  GetTrackTags(f, 0, out);
  return true;
}

bool DecodePlayItem(const ControlFrameView& f, PlayItem& out) {
  if (!f.Has(0, kPlayItemSize)) return false;
  out.title = FieldText(f, 0, kNameSize);
  GetTrackTags(f, kNameSize, out.tags);
  out.url = FieldText(f, kNameSize + kTrackTagsSize, kUrlSize);
  return true;
}

bool DecodeCapabilities(const ControlFrameView& f, size_t count, Capabilities& out) {
  // count is 4 for search caps and 3 for sort caps. Flags from count upward are set false, so a
  // 3-byte reply never keeps a fourth flag from an earlier decode.
  if (count > 4 || !f.Has(0, count)) return false;
  for (size_t i = 0; i < 4; ++i) out.flags[i] = i < count && f.U8(i) != 0;
  return true;
}

bool DecodeJumpResult(const ControlFrameView& f, JumpResult& out) {
  if (!f.Has(0, kJumpResultSize)) return false;
  out.page = f.U32(0);
  out.index = f.U32(4);
  return true;
}

bool DecodeSearch(const ControlFrameView& f, std::string& text) {
  if (!f.Has(0, kSearchTextSize)) return false;
  text = FieldText(f, 0, kSearchTextSize);
  return true;
}

bool DecodeJump(const ControlFrameView& f, char& symbol) {
  if (!f.Has(0, kJumpRequestSize)) return false;
  symbol = static_cast<char>(f.U8(0));
  return true;
}

bool DecodeSetUri(const ControlFrameView& f, SetUriRequest& out) {
  if (!f.Has(0, kSetUriRequestSize)) return false;
  out.uri = FieldText(f, 0, kUrlSize);
  out.title = FieldText(f, kUrlSize, kNameSize);
  out.artist = FieldText(f, kUrlSize + kNameSize, kNameSize);
  return true;
}

bool DecodeTransportInfo(const ControlFrameView& f, TransportInfoAnswer& out) {
  if (!f.Has(0, kTransportInfoSize)) return false;
  out.state = f.U8(0);
  out.status = f.U8(1);
  out.speed = FieldText(f, 2, kSpeedSize);
  return true;
}

bool DecodeTransportSettings(const ControlFrameView& f, uint8_t& playMode) {
  if (!f.Has(0, kTransportSettingsSize)) return false;
  playMode = f.U8(0);
  return true;
}

bool DecodePositionInfo(const ControlFrameView& f, PositionInfoAnswer& out) {
  if (!f.Has(0, kPositionInfoSize)) return false;
  out.track = f.U8(0);
  out.duration = FieldText(f, 1, kTimeSize);
  // The offsets follow EncodePositionInfo's widths: duration at 1, title at 1 + 9 = 10, artist at
  // 138, uri at 266, elapsed at 266 + 256 = 522; the three pad bytes are not read.
  out.title = FieldText(f, 10, kNameSize);
  out.artist = FieldText(f, 138, kNameSize);
  out.uri = FieldText(f, 266, kPositionUriSize);
  out.elapsed = FieldText(f, 522, kTimeSize);
  return true;
}

bool DecodeRendererStatus(const ControlFrameView& f, RendererStatus& out) {
  if (!f.Has(0, kRendererStatusSize)) return false;
  // The state comes from argument A of the header and the URI from payload offset 0; argument B is
  // not checked here.
  out.state = f.ArgA();
  out.uri = FieldText(f, 0, kUrlSize);
  return true;
}

}  // namespace UPnPLink
