// libFuzzer target of the update agent's outside input: the command
// document from the update server, and the controller's records on the
// update link (the first byte chooses how the rest is cut into reads).
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/links/UpdateLink.h"
#include "update/UpdateCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UpdateCommand command;
  if (ParseUpdateCommand(reinterpret_cast<const char*>(data), size, command)) {
    if (command.downloads.size() > kMaxDownloads) __builtin_trap();
    for (const DownloadEntry& e : command.downloads)
      if (e.url.size() > kMaxElementText || e.commandKey.size() > kMaxElementText) __builtin_trap();
    const UpdateParameters& p = command.parameters;
    if (p.pendingMinutes < 0 || p.pendingMinutes > kMaxPendingMinutes || p.delayHours < 0 ||
        p.delayHours > kMaxHours || p.upTimerHours < 0 || p.upTimerHours > kMaxHours)
      __builtin_trap();
  }
  if (size > 0) {
    UpdateLink::UpdateRecordParser parser;
    const size_t step = data[0] % 13 + 1;
    for (size_t at = 1; at < size; at += step) {
      size_t n = size - at < step ? size - at : step;
      parser.Feed(data + at, n);
      if (parser.PendingLength() >= UpdateLink::kRecordSize) __builtin_trap();
    }
  }
  return 0;
}
