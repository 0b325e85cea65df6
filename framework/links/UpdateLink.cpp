#include "framework/links/UpdateLink.h"

#include <cstring>

namespace UpdateLink {

void UpdateRecord::Encode(uint8_t* out) const {
  ControlFrame f;
  f.argA = argA;
  f.argB = argB;
  f.command = command;
  f.module = module;
  f.length = 0;
  f.Encode(out);
}

UpdateRecord UpdateRecord::Decode(const uint8_t* in) {
  ControlFrame f = ControlFrame::Decode(in);
  UpdateRecord r;
  r.argA = f.argA;
  r.argB = f.argB;
  r.command = f.command;
  r.module = f.module;
  return r;
}

bool IsValidControllerRecord(uint8_t command, uint8_t argB) {
  switch (command) {
    case BV_IPC_UPDATE_TYPE_CHECK_REQ: return argB == kCheckUsbKey || argB == kCheckServer;
    case BV_IPC_UPDATE_TYPE_CONFIRM:
      return argB == kConfirmUsbKey || argB == kConfirmServer || argB == kConfirmCancel;
    case BV_IPC_UPDATE_TYPE_NETWORK: return argB == kNetworkUp || argB == kNetworkDown;
    case BV_IPC_UPDATE_TYPE_OFFER_RES: return argB == kOfferAccepted || argB == kOfferDeclined;
    default: return false;
  }
}

UpdateRecordParser::Result UpdateRecordParser::Feed(const uint8_t* data, size_t n) {
  Result result;
  bool cleared = false;
  while (n > 0) {
    size_t take = kRecordSize - pendingLength_;
    if (take > n) take = n;
    std::memcpy(pending_ + pendingLength_, data, take);
    pendingLength_ += take;
    data += take;
    n -= take;
    if (pendingLength_ < kRecordSize) break;
    pendingLength_ = 0;
    if (!cleared) {
      ClearKept();
      cleared = true;
    }
    ++result.records;
    UpdateRecord r = UpdateRecord::Decode(pending_);
    // After a bad record the rest of the chunk cannot be trusted to be
    // aligned on records: it is dropped. A record of another link leaves the
    // records before it standing; an unknown command or value clears them.
    if (r.module != BV_IPC_MODULE_UPDATE) {
      result.rejected = true;
      return result;
    }
    if (!IsValidControllerRecord(r.command, r.argB)) {
      ClearKept();
      result.rejected = true;
      return result;
    }
    if (r.command == BV_IPC_UPDATE_TYPE_NETWORK) {
      online_ = r.argB == kNetworkUp;
      result.network = true;
    } else {
      keptCommand_ = r.command;
      keptValue_ = r.argB;
    }
  }
  return result;
}

}  // namespace UpdateLink
