#pragma once
// The cache link between the controller (client, BrisvalKernel) and the menu
// cache (server, BrisvalCache): TCP 127.0.0.1:2004, module id 4. Its command
// codes, payload records, field widths and the one encoder/decoder pair that
// both ends use. Pure byte work: nothing here touches a socket.
//
// Every message is a ControlFrame. Argument A is always 0. Argument B is the
// request id in requests, in CANCEL_REQ and in XML_RES, and 0 otherwise.
// Payload offsets below count from the start of the payload (frame offset 6).
//
// code name                     dir  B   payload                          len
// 0x01 MENU_REQ                 K>C  id  u32 menu id                       4
// 0x02 PRESETS_REQ              K>C  id  -                                 0
// 0x03 FAVOURITES_REQ           K>C  id  -                                 0
// 0x04 INFOS_REQ                K>C  id  -                                 0
// 0x05 SET_PRESET_REQ           K>C  id  u8 button, u32 menu id            5
// 0x06 ADD_FAVOURITE_REQ        K>C  id  u32 menu id, char[256] metadata,
//                                        u32 listen start, char[256] extra 520
// 0x07 DEL_FAVOURITE_REQ        K>C  id  u32 favourite id                  4
// 0x08 DEL_ALL_FAVOURITES_REQ   K>C  id  -                                 0
// 0x09 CANCEL_REQ               K>C  id  -                                 0
// 0x0a XML_RES                  C>K  id  XML text + NUL             text + 1
// 0x0b NETWORK_UP               K>C  0   -                                 0
// 0x0c NETWORK_DOWN             K>C  0   -                                 0
// 0x0d LOCATION                 K>C  0   char[64] language name           64
// 0x0e TRANSACTION_REQ          K>C  id  u32 transaction id, u32 menu id,
//                                        char[256] extra data            264
// 0x0f BUY_FAVOURITE_REQ        K>C  id  u32 favourite id                  4
// 0x10 ASSET                    K>C  0   four u32 (AssetEntry)            16
// 0x11 TOKEN                    C>K  0   char[64] token                   64
// 0x12 RESYNC                   K>C  0   -                                 0
// 0x13 LOCALIZATION_REQ         K>C  id  -                                 0
// 0x14 SET_LOCALIZATION_REQ     K>C  id  u32 localisation (menu) id        4
//
// Text fields: the sender copies at most width - 1 bytes and always leaves a
// NUL in the field's last byte; the receiver reads up to the first NUL and
// never past the field or the payload. A frame shorter than its command needs
// decodes as false and is never read past.
//
// Threading: free functions and plain records, no shared state; safe from any
// thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/links/AudioLink.h"
#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"

namespace CacheLink {

// The port the controller connects to; the cache falls back to it when its
// settings name none.
constexpr uint16_t kDefaultPort = 2004;

// Command byte (byte 2 of the header).
constexpr uint8_t BV_IPC_CACHE_TYPE_MENU_REQ = 0x01;
constexpr uint8_t BV_IPC_CACHE_TYPE_PRESETS_REQ = 0x02;
constexpr uint8_t BV_IPC_CACHE_TYPE_FAVOURITES_REQ = 0x03;
constexpr uint8_t BV_IPC_CACHE_TYPE_INFOS_REQ = 0x04;
constexpr uint8_t BV_IPC_CACHE_TYPE_SET_PRESET_REQ = 0x05;
constexpr uint8_t BV_IPC_CACHE_TYPE_ADD_FAVOURITE_REQ = 0x06;
constexpr uint8_t BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ = 0x07;
constexpr uint8_t BV_IPC_CACHE_TYPE_DEL_ALL_FAVOURITES_REQ = 0x08;
constexpr uint8_t BV_IPC_CACHE_TYPE_CANCEL_REQ = 0x09;
constexpr uint8_t BV_IPC_CACHE_TYPE_XML_RES = 0x0a;
constexpr uint8_t BV_IPC_CACHE_TYPE_NETWORK_UP = 0x0b;
constexpr uint8_t BV_IPC_CACHE_TYPE_NETWORK_DOWN = 0x0c;
constexpr uint8_t BV_IPC_CACHE_TYPE_LOCATION = 0x0d;
constexpr uint8_t BV_IPC_CACHE_TYPE_TRANSACTION_REQ = 0x0e;
constexpr uint8_t BV_IPC_CACHE_TYPE_BUY_FAVOURITE_REQ = 0x0f;
constexpr uint8_t BV_IPC_CACHE_TYPE_ASSET = 0x10;
constexpr uint8_t BV_IPC_CACHE_TYPE_TOKEN = 0x11;
constexpr uint8_t BV_IPC_CACHE_TYPE_RESYNC = 0x12;
constexpr uint8_t BV_IPC_CACHE_TYPE_LOCALIZATION_REQ = 0x13;
constexpr uint8_t BV_IPC_CACHE_TYPE_SET_LOCALIZATION_REQ = 0x14;

// Field widths and payload lengths.
constexpr size_t kTextFieldSize = 256;  // metadata and extra data texts
constexpr size_t kNameFieldSize = 64;   // language name, token
constexpr size_t kIdPayloadSize = 4;    // MENU, DEL_FAVOURITE, BUY_FAVOURITE, SET_LOCALIZATION
constexpr size_t kPresetPayloadSize = 5;
constexpr size_t kFavouritePayloadSize = 520;
constexpr size_t kTransactionPayloadSize = 264;
constexpr size_t kLocationPayloadSize = kNameFieldSize;
constexpr size_t kAssetPayloadSize = 16;
constexpr size_t kTokenPayloadSize = kNameFieldSize;
// The longest answer text that fits one frame with its NUL.
constexpr size_t kMaxAnswerText = ControlFrame::kMaxPayload - 1;

// The error answer's titles (language keys the controller translates).
constexpr const char* kErrorTitleOnline = "CACHE_CANTCONNECT_INTERNET";
constexpr const char* kErrorTitleOffline = "CACHE_CANTCONNECT_WIFI";
constexpr int kErrorCode = 666;

// SET_PRESET_REQ payload.
struct PresetPayload {
  uint8_t button = 0;
  uint32_t menuID = 0;
};

// ADD_FAVOURITE_REQ payload.
struct FavouritePayload {
  uint32_t menuID = 0;
  std::string metaData;
  uint32_t listenStartTime = 0;
  std::string extraData;
};

// TRANSACTION_REQ payload.
struct TransactionPayload {
  uint32_t transactionID = 0;
  uint32_t menuID = 0;
  std::string extraData;
};

// ASSET payload: the audio engine's listening-statistics record, forwarded by
// the controller unchanged from the audio link, so it is that link's record
// (stream id, number of the URL used, result, listened seconds).
using AssetEntry = AudioLink::AssetReport;
static_assert(kAssetPayloadSize == AudioLink::kAssetReportSize, "one record on both links");

// True for the commands that carry a request id in argument B and get exactly
// one XML_RES under it.
bool IsRequest(uint8_t command);

// Encoders: each returns one whole frame (module 4, argument A 0).
// A request without payload (PRESETS, FAVOURITES, INFOS, DEL_ALL_FAVOURITES,
// LOCALIZATION) or the cancel of request id.
std::vector<uint8_t> EncodeBare(uint8_t command, uint8_t id);
// A request whose payload is one u32 (MENU, DEL_FAVOURITE, BUY_FAVOURITE,
// SET_LOCALIZATION).
std::vector<uint8_t> EncodeIdRequest(uint8_t command, uint8_t id, uint32_t value);
std::vector<uint8_t> EncodeMenuRequest(uint8_t id, uint32_t menuID);
std::vector<uint8_t> EncodeSetPreset(uint8_t id, const PresetPayload& p);
std::vector<uint8_t> EncodeAddFavourite(uint8_t id, const FavouritePayload& p);
std::vector<uint8_t> EncodeTransaction(uint8_t id, const TransactionPayload& p);
std::vector<uint8_t> EncodeCancel(uint8_t id);
// Notices without payload: NETWORK_UP, NETWORK_DOWN, RESYNC.
std::vector<uint8_t> EncodeNotice(uint8_t command);
std::vector<uint8_t> EncodeNetworkState(bool up);
std::vector<uint8_t> EncodeLocation(const std::string& language);
std::vector<uint8_t> EncodeAssetEntry(const AssetEntry& entry);
std::vector<uint8_t> EncodeToken(const std::string& token);
// The answer under id: the text and one NUL. Empty (nothing to send) when the
// text does not fit one frame; the cache then answers with the error
// document instead.
std::vector<uint8_t> EncodeAnswer(uint8_t id, const std::string& text);

// The error answer's XML text for the cache's online state.
std::string ErrorDocument(bool online);

// Decoders over one whole frame (as ReceiveQueue hands it out). Each returns
// false, leaving out unspecified, when the payload is shorter than the
// command needs.
bool DecodeId(const ControlFrameView& f, uint32_t& value);
bool DecodeSetPreset(const ControlFrameView& f, PresetPayload& out);
bool DecodeAddFavourite(const ControlFrameView& f, FavouritePayload& out);
bool DecodeTransaction(const ControlFrameView& f, TransactionPayload& out);
bool DecodeLocation(const ControlFrameView& f, std::string& language);
bool DecodeAssetEntry(const ControlFrameView& f, AssetEntry& out);
bool DecodeToken(const ControlFrameView& f, std::string& token);
// The answer's text, up to its NUL and never past the payload; false when the
// frame has no payload at all.
bool DecodeAnswer(const ControlFrameView& f, std::string& text);

// A view over a whole frame held in bytes (tests, and callers that keep
// frames in a vector). False when bytes do not hold 6 + length bytes.
bool ViewFrame(const std::vector<uint8_t>& bytes, ControlFrameView& view);

}  // namespace CacheLink
