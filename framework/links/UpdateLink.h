#pragma once
// The update link between the controller (client, BrisvalKernel) and the
// firmware update agent (server, BrisvalUpdate): TCP 127.0.0.1:2010, module
// id 3. Every message is one fixed 6-byte record, a ControlFrame header with
// an empty payload: byte 0 argument A, byte 1 argument B, byte 2 command,
// byte 3 module id 3, bytes 4-5 length 0 (ignored by both ends).
//
// code name        dir  argument B                         argument A
// 0x01 OFFER       U>K  1 check at start-up, 2 otherwise   0
// 0x02 CHECK_REQ   K>U  1 USB key, 2 update server         0
// 0x03 STATUS      U>K  1 nothing to do, 2 ready, 4 failed 0; 1 digest mismatch
// 0x04 CONFIRM     K>U  1 or 2 go ahead, 4 cancel          0
// 0x05 FLASH_RES   U>K  1 written, 2 failed                0; source on failure
// 0x06 PROGRESS    U>K  1 downloading, 2 writing           percent 0..100
// 0x07 NETWORK     K>U  1 up, 2 down                       0
// 0x08 OFFER_RES   K>U  2 accepted, 4 declined             0
//
// Both ends encode and decode records here; the agent's record parser
// (UpdateRecordParser) keeps a record that TCP split across two reads until
// it is whole.
//
// Threading: plain values and pure functions, plus the parser, which belongs
// to one connection handler.

#include <cstddef>
#include <cstdint>

#include "framework/links/ControlFrame.h"

namespace UpdateLink {

constexpr uint16_t kPort = 2010;
constexpr size_t kRecordSize = 6;

constexpr uint8_t BV_IPC_UPDATE_TYPE_OFFER = 0x01;
constexpr uint8_t BV_IPC_UPDATE_TYPE_CHECK_REQ = 0x02;
constexpr uint8_t BV_IPC_UPDATE_TYPE_STATUS = 0x03;
constexpr uint8_t BV_IPC_UPDATE_TYPE_CONFIRM = 0x04;
constexpr uint8_t BV_IPC_UPDATE_TYPE_FLASH_RES = 0x05;
constexpr uint8_t BV_IPC_UPDATE_TYPE_PROGRESS = 0x06;
constexpr uint8_t BV_IPC_UPDATE_TYPE_NETWORK = 0x07;
constexpr uint8_t BV_IPC_UPDATE_TYPE_OFFER_RES = 0x08;

// Argument B values.
constexpr uint8_t kOfferAtBoot = 1;
constexpr uint8_t kOfferLater = 2;
constexpr uint8_t kCheckUsbKey = 1;
constexpr uint8_t kCheckServer = 2;
constexpr uint8_t kStatusNothing = 1;
constexpr uint8_t kStatusReady = 2;
constexpr uint8_t kStatusFailed = 4;
constexpr uint8_t kConfirmUsbKey = 1;
constexpr uint8_t kConfirmServer = 2;
constexpr uint8_t kConfirmCancel = 4;
constexpr uint8_t kFlashWritten = 1;
constexpr uint8_t kFlashFailed = 2;
constexpr uint8_t kProgressDownload = 1;
constexpr uint8_t kProgressWrite = 2;
constexpr uint8_t kNetworkUp = 1;
constexpr uint8_t kNetworkDown = 2;
constexpr uint8_t kOfferAccepted = 2;
constexpr uint8_t kOfferDeclined = 4;

// Argument A values.
constexpr uint8_t kStatusDetailNone = 0;
constexpr uint8_t kStatusDetailDigest = 1;
constexpr uint8_t kSourceServer = 1;
constexpr uint8_t kSourceUsbKey = 2;

// One record, decoded.
struct UpdateRecord {
  uint8_t argA = 0;
  uint8_t argB = 0;
  uint8_t command = 0;
  uint8_t module = BV_IPC_MODULE_UPDATE;

  // Writes the 6 bytes (length field 0) at out.
  void Encode(uint8_t* out) const;
  // Reads 6 bytes at in; the length field is not looked at.
  static UpdateRecord Decode(const uint8_t* in);
};

inline UpdateRecord MakeRecord(uint8_t command, uint8_t argB, uint8_t argA = 0) {
  UpdateRecord r;
  r.command = command;
  r.argB = argB;
  r.argA = argA;
  return r;
}

// True when the controller may send this command with this argument B to
// the agent (CHECK_REQ 1|2, CONFIRM 1|2|4, NETWORK 1|2, OFFER_RES 2|4).
bool IsValidControllerRecord(uint8_t command, uint8_t argB);

// The agent's reader of the controller's records.
//
// Feed every chunk read from the connection. Each whole record is checked:
// a record whose module byte is not 3 ends the parse of the chunk (the
// records before it stand); one whose command is not one the controller
// sends, or whose value that command does not allow, ends it too and clears
// the kept record. The bytes after a bad record are dropped. Otherwise a network record sets
// the online state and any other record becomes the kept record (command
// and argument B). A chunk that completes at least one record clears the
// kept record first, so after it the kept record is the last valid
// non-network record of that chunk, or nothing. A tail shorter than a
// record is kept for the next chunk.
class UpdateRecordParser {
 public:
  struct Result {
    int records = 0;        // whole records looked at in this chunk
    bool rejected = false;  // the chunk held an invalid record
    bool network = false;   // a network record arrived
  };

  Result Feed(const uint8_t* data, size_t n);

  uint8_t KeptCommand() const { return keptCommand_; }
  uint8_t KeptValue() const { return keptValue_; }
  void ClearKept() {
    keptCommand_ = 0;
    keptValue_ = 0;
  }
  // The last network record's value: true up, false down (initially false).
  bool Online() const { return online_; }
  void SetOnline(bool up) { online_ = up; }
  // Drops a partial record (the connection closed).
  void Reset() { pendingLength_ = 0; }
  size_t PendingLength() const { return pendingLength_; }

 private:
  uint8_t pending_[kRecordSize] = {};
  size_t pendingLength_ = 0;
  uint8_t keptCommand_ = 0;
  uint8_t keptValue_ = 0;
  bool online_ = false;
};

}  // namespace UpdateLink
