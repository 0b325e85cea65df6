/*
 * Encodes and decodes the cache link's frames. Each encoder fills a ControlFrameWriter with the
 * cache module, the command and, for requests, the request id in B. Finish then copies the result
 * into a vector, so a caller gets either one whole frame or an empty vector. Each decoder checks
 * with Has that the payload holds its command's fixed length before it reads at fixed offsets.
 * ASSET records go through AudioLink's record functions, and ViewFrame wraps a frame held in a
 * vector as a view.
 */
#include "framework/links/CacheLink.h"

#include "framework/links/ControlFrameWriter.h"

namespace CacheLink {

namespace {

std::vector<uint8_t> Finish(const ControlFrameWriter& w) {
  // An empty vector is the only failure signal: a writer that failed, for example on text too
  // long, never yields a partial frame.
  if (!w.Ok()) return std::vector<uint8_t>();
  return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
}

}  // namespace

// CANCEL_REQ carries an id in B as well, but it is left out, so it is never counted as a request
// waiting for its own answer.
bool IsRequest(uint8_t command) {
  switch (command) {
    case BV_IPC_CACHE_TYPE_MENU_REQ:
    case BV_IPC_CACHE_TYPE_PRESETS_REQ:
    case BV_IPC_CACHE_TYPE_FAVOURITES_REQ:
    case BV_IPC_CACHE_TYPE_INFOS_REQ:
    case BV_IPC_CACHE_TYPE_SET_PRESET_REQ:
    case BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ:
    case BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ:
    case BV_IPC_CACHE_TYPE_DEL_ALL_FAVOURITES_REQ:
    case BV_IPC_CACHE_TYPE_TRANSACTION_REQ:
    case BV_IPC_CACHE_TYPE_BUY_FAVOURITE_REQ:
    case BV_IPC_CACHE_TYPE_LOCALIZATION_REQ:
    case BV_IPC_CACHE_TYPE_SET_LOCALIZATION_REQ: return true;
    default: return false;
  }
}

std::vector<uint8_t> EncodeBare(uint8_t command, uint8_t id) {
  return Finish(ControlFrameWriter(BV_IPC_MODULE_CACHE, command, 0, id));
}

std::vector<uint8_t> EncodeIdRequest(uint8_t command, uint8_t id, uint32_t value) {
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, command, 0, id);
  w.U32(value);
  return Finish(w);
}

std::vector<uint8_t> EncodeMenuRequest(uint8_t id, uint32_t menuID) {
  return EncodeIdRequest(BV_IPC_CACHE_TYPE_MENU_REQ, id, menuID);
}

std::vector<uint8_t> EncodeSetPreset(uint8_t id, const PresetPayload& p) {
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, BV_IPC_CACHE_TYPE_SET_PRESET_REQ, 0, id);
  // The button sits at payload offset 0 and the menu id at offset 1, unaligned, for 5 bytes;
  // DecodeSetPreset reads U32(1).
  w.U8(p.button).U32(p.menuID);
  return Finish(w);
}

std::vector<uint8_t> EncodeAddFavourite(uint8_t id, const FavouritePayload& p) {
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ, 0, id);
  // The layout is 4 + 256 + 4 + 256 = 520 bytes, at offsets 0, 4, 260 and 264. Through c_str, a
  // text stops at its first NUL.
  w.U32(p.menuID)
      .FixedText(p.metaData.c_str(), kTextFieldSize)
      .U32(p.listenStartTime)
      .FixedText(p.extraData.c_str(), kTextFieldSize);
  return Finish(w);
}

std::vector<uint8_t> EncodeTransaction(uint8_t id, const TransactionPayload& p) {
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, BV_IPC_CACHE_TYPE_TRANSACTION_REQ, 0, id);
  // The layout is 4 + 4 + 256 = 264 bytes, at offsets 0, 4 and 8.
  w.U32(p.transactionID).U32(p.menuID).FixedText(p.extraData.c_str(), kTextFieldSize);
  return Finish(w);
}

std::vector<uint8_t> EncodeCancel(uint8_t id) {
  return EncodeBare(BV_IPC_CACHE_TYPE_CANCEL_REQ, id);
}

std::vector<uint8_t> EncodeNotice(uint8_t command) { return EncodeBare(command, 0); }

std::vector<uint8_t> EncodeNetworkState(bool up) {
  return EncodeNotice(up ? BV_IPC_CACHE_TYPE_NETWORK_UP : BV_IPC_CACHE_TYPE_NETWORK_DOWN);
}

std::vector<uint8_t> EncodeLocation(const std::string& language) {
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, BV_IPC_CACHE_TYPE_LOCATION);
  w.FixedText(language.c_str(), kNameFieldSize);
  return Finish(w);
}

std::vector<uint8_t> EncodeAssetEntry(const AssetEntry& e) {
  uint8_t record[kAssetPayloadSize];
  // Going through AudioLink's encoder means the seconds limit applies here too.
  AudioLink::EncodeAssetReport(e, record);
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, BV_IPC_CACHE_TYPE_ASSET);
  w.Bytes(record, sizeof record);
  return Finish(w);
}

std::vector<uint8_t> EncodeToken(const std::string& token) {
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, BV_IPC_CACHE_TYPE_TOKEN);
  w.FixedText(token.c_str(), kNameFieldSize);
  return Finish(w);
}

std::vector<uint8_t> EncodeAnswer(uint8_t id, const std::string& text) {
  // A text of kMaxAnswerText bytes plus its NUL fills the payload exactly. One byte more returns
  // empty before any writer is built.
  if (text.size() > kMaxAnswerText) return std::vector<uint8_t>();
  ControlFrameWriter w(BV_IPC_MODULE_CACHE, BV_IPC_CACHE_TYPE_XML_RES, 0, id);
  // By count, not by strlen: the text goes out exactly as it was kept.
  w.Bytes(text.data(), text.size()).U8(0);
  return Finish(w);
}

std::string ErrorDocument(bool online) {
  std::string doc = "<Brisval Version=\"1.5.0\"><Authentication><Error Code=\"666\" Title=\"";
  // Online picks the internet title, offline the wifi one. The result is plain text, sent through
  // EncodeAnswer like any answer.
  doc += online ? kErrorTitleOnline : kErrorTitleOffline;
  doc += "\" /></Authentication></Brisval>";
  return doc;
}

bool DecodeId(const ControlFrameView& f, uint32_t& value) {
  // Has runs first, so U32 never reads past the payload; bytes after the record are ignored.
  if (!f.Has(0, kIdPayloadSize)) return false;
  value = f.U32(0);
  return true;
}

bool DecodeSetPreset(const ControlFrameView& f, PresetPayload& out) {
  if (!f.Has(0, kPresetPayloadSize)) return false;
  out.button = f.U8(0);
  out.menuID = f.U32(1);
  return true;
}

bool DecodeAddFavourite(const ControlFrameView& f, FavouritePayload& out) {
  // Each Text read is bounded to 256 bytes, so a field with no NUL still stops at the field's end.
  if (!f.Has(0, kFavouritePayloadSize)) return false;
  out.menuID = f.U32(0);
  out.metaData = f.Text(4, kTextFieldSize);
  out.listenStartTime = f.U32(260);
  out.extraData = f.Text(264, kTextFieldSize);
  return true;
}

bool DecodeTransaction(const ControlFrameView& f, TransactionPayload& out) {
  if (!f.Has(0, kTransactionPayloadSize)) return false;
  out.transactionID = f.U32(0);
  out.menuID = f.U32(4);
  out.extraData = f.Text(8, kTextFieldSize);
  return true;
}

bool DecodeLocation(const ControlFrameView& f, std::string& language) {
  if (!f.Has(0, kLocationPayloadSize)) return false;
  language = f.Text(0, kNameFieldSize);
  return true;
}

bool DecodeAssetEntry(const ControlFrameView& f, AssetEntry& out) {
  // This check matches AudioLink's own size check, because the two sizes are asserted equal.
  if (!f.Has(0, kAssetPayloadSize)) return false;
  return AudioLink::DecodeAssetReport(f, out);
}

bool DecodeToken(const ControlFrameView& f, std::string& token) {
  if (!f.Has(0, kTokenPayloadSize)) return false;
  token = f.Text(0, kNameFieldSize);
  return true;
}

bool DecodeAnswer(const ControlFrameView& f, std::string& text) {
  // Only an empty payload is refused; a payload of just a NUL gives an empty text and true.
  if (f.PayloadLength() == 0) return false;
  text = f.Text(0);
  return true;
}

bool ViewFrame(const std::vector<uint8_t>& bytes, ControlFrameView& view) {
  // The header size is checked first so that Decode reads only 6 bytes, and then the full frame
  // length is taken from that header.
  if (bytes.size() < ControlFrame::kHeaderSize) return false;
  view.header = ControlFrame::Decode(bytes.data());
  if (bytes.size() < view.header.FrameSize()) return false;
  // The view borrows the vector's storage, so the vector must outlive the view and must not be
  // resized while the view is used. Trailing bytes past the frame stay outside the view.
  view.bytes = bytes.data();
  view.size = view.header.FrameSize();
  return true;
}

}  // namespace CacheLink
