// Fuzzes the receive side of every link: bytes cut into reads at points the
// fuzzer chooses are appended to a ReceiveQueue and drained as length-framed
// or as fixed 6-byte frames, and every frame is handed to every bounded
// decoder of every link, whatever its module and command. Each frame is
// copied into a buffer of exactly its size first, so a decoder that reads one
// byte past the payload is caught by the address sanitizer. The update
// link's record parser gets the same reads.
//
// The frame bytes come from the front of the input, the modes and read sizes
// from its back (FuzzedDataProvider), so a seed file that is a plain run of
// frames is a valid input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/links/AudioLink.h"
#include "framework/links/CacheLink.h"
#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ReceiveQueue.h"
#include "framework/links/ShowLink.h"
#include "framework/links/UPnPLink.h"
#include "framework/links/UpdateLink.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every decoder over one frame; the view's bytes are exactly view.size long.
void DecodeEverything(const ControlFrameView& v, size_t fieldOffset, size_t fieldWidth) {
  // Display link.
  (void)ShowLink::ShowCommandFlags(v);
  (void)ShowLink::IsAcceptable(v);
  (void)ShowLink::DecodeTitle(v);
  (void)ShowLink::DecodeTextRow(v);
  (void)ShowLink::DecodeListItem(v);
  (void)ShowLink::DecodeInputRow(v);
  (void)ShowLink::DecodeFormRow(v);
  (void)ShowLink::DecodeFormValueRow(v);
  (void)ShowLink::DecodeBottomBar(v);
  (void)ShowLink::DecodeChrono(v);
  Check(ShowLink::DecodeDocument(v).size() <= v.PayloadLength());

  // Audio link.
  AudioLink::AssetReport report;
  (void)AudioLink::DecodeAssetReport(v, report);
  AudioLink::Position position;
  (void)AudioLink::DecodePosition(v, position);
  int seconds = 0;
  if (AudioLink::DecodeSeek(v, seconds))
    Check(seconds >= 0 && seconds <= 255 * 3600 + 255 * 60 + 255);
  Check(AudioLink::PayloadText(v).size() <= v.PayloadLength());

  // Cache link.
  uint32_t id = 0;
  (void)CacheLink::DecodeId(v, id);
  CacheLink::PresetPayload preset;
  (void)CacheLink::DecodeSetPreset(v, preset);
  CacheLink::FavouritePayload favourite;
  if (CacheLink::DecodeAddFavourite(v, favourite)) {
    Check(favourite.metaData.size() <= CacheLink::kTextFieldSize);
    Check(favourite.extraData.size() <= CacheLink::kTextFieldSize);
  }
  CacheLink::TransactionPayload transaction;
  if (CacheLink::DecodeTransaction(v, transaction))
    Check(transaction.extraData.size() <= CacheLink::kTextFieldSize);
  std::string text;
  if (CacheLink::DecodeLocation(v, text)) Check(text.size() <= CacheLink::kNameFieldSize);
  CacheLink::AssetEntry asset;
  (void)CacheLink::DecodeAssetEntry(v, asset);
  if (CacheLink::DecodeToken(v, text)) Check(text.size() <= CacheLink::kNameFieldSize);
  if (CacheLink::DecodeAnswer(v, text)) Check(text.size() <= v.PayloadLength());

  // UPnP link.
  (void)UPnPLink::Status(v);
  UPnPLink::ServerList servers;
  if (UPnPLink::DecodeServerList(v, servers))
    Check(servers.entries.size() <= UPnPLink::kMaxServers);
  UPnPLink::BrowsePage page;
  if (UPnPLink::DecodeBrowsePage(v, page))
    Check(page.entries.size() <= UPnPLink::kMaxBrowseEntries);
  UPnPLink::TrackTags tags;
  (void)UPnPLink::DecodeTrackTags(v, tags);
  UPnPLink::PlayItem item;
  (void)UPnPLink::DecodePlayItem(v, item);
  for (size_t count = 0; count <= 5; ++count) {
    UPnPLink::Capabilities caps;
    (void)UPnPLink::DecodeCapabilities(v, count, caps);
  }
  UPnPLink::JumpResult jump;
  (void)UPnPLink::DecodeJumpResult(v, jump);
  (void)UPnPLink::DecodeSearch(v, text);
  char symbol = 0;
  (void)UPnPLink::DecodeJump(v, symbol);
  UPnPLink::SetUriRequest uri;
  (void)UPnPLink::DecodeSetUri(v, uri);
  UPnPLink::TransportInfoAnswer transport;
  (void)UPnPLink::DecodeTransportInfo(v, transport);
  uint8_t playMode = 0;
  (void)UPnPLink::DecodeTransportSettings(v, playMode);
  UPnPLink::PositionInfoAnswer positionInfo;
  (void)UPnPLink::DecodePositionInfo(v, positionInfo);
  UPnPLink::RendererStatus status;
  (void)UPnPLink::DecodeRendererStatus(v, status);
  const std::string field = UPnPLink::FieldText(v, fieldOffset, fieldWidth);
  Check(field.size() < fieldWidth || fieldWidth == 0);

  // Update link: its records are the fixed 6-byte frames.
  const UpdateLink::UpdateRecord record = UpdateLink::UpdateRecord::Decode(v.bytes);
  Check(record.command == v.Command() && record.module == v.Module());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  const bool fixed = mode & 1;
  const bool clearSometimes = mode & 2;  // a handler closes its connection
  const bool nestedDrain = mode & 4;     // a handler drains again (must be a no-op)
  const size_t fieldOffset = in.ConsumeIntegralInRange<size_t>(0, 1100);
  const size_t fieldWidth = in.ConsumeIntegralInRange<size_t>(0, 1100);

  ReceiveQueue queue;
  UpdateLink::UpdateRecordParser records;
  uint64_t appended = 0, taken = 0;
  bool cleared = false;
  int frames = 0;
  auto handle = [&](const ControlFrameView& view) {
    Check(view.bytes != nullptr && view.size >= ControlFrame::kHeaderSize);
    if (fixed) {
      Check(view.size == ControlFrame::kHeaderSize && view.PayloadLength() == 0);
    } else {
      Check(view.size == view.header.FrameSize());
    }
    taken += view.size;
    // Exactly the frame's bytes, on the heap, so reading past them is a fault.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[view.size]);
    std::copy(view.bytes, view.bytes + view.size, copy.get());
    ControlFrameView exact = view;
    exact.bytes = copy.get();
    DecodeEverything(exact, fieldOffset, fieldWidth);
    if (nestedDrain) Check(queue.DrainFrames([](const ControlFrameView&) {}) == 0);
    if (clearSometimes && (++frames % 3) == 0) {
      queue.Clear();
      cleared = true;
    }
  };

  while (in.remaining_bytes() > 0) {
    const size_t piece = in.ConsumeIntegralInRange<size_t>(0, 300);
    const std::vector<uint8_t> chunk = in.ConsumeBytes<uint8_t>(piece);
    queue.Append(chunk.data(), static_cast<int>(chunk.size()));
    appended += chunk.size();
    (void)records.Feed(chunk.data(), chunk.size());
    Check(records.PendingLength() < UpdateLink::kRecordSize);
    const int n = fixed ? queue.DrainFixedFrames(handle) : queue.DrainFrames(handle);
    Check(n >= 0);
    if (!cleared) Check(taken + queue.Length() == appended);
    // What stays is less than one whole frame.
    if (queue.Length() >= ControlFrame::kHeaderSize) {
      Check(!fixed);
      Check(queue.Length() < ControlFrame::Decode(queue.Data()).FrameSize());
    }
  }
  return 0;
}
