// Fuzzes what the display program reads from outside: the first byte picks
// the parser. 0: a skin file (then every text and icon is drawn with it);
// 1: a BMP picture; otherwise the rest is a byte stream of the display link,
// reassembled and dispatched frame by frame to a screen with the project's
// skin, with the periodic work run between chunks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/links/ReceiveQueue.h"
#include "platform/FakeClock.h"
#include "platform/LcdDevice.h"
#include "show/TBrisvalBmpToSkin.h"
#include "show/TBrisvalScreenTool.h"
#include "show/TBrisvalShowScreen.h"

namespace {

constexpr size_t kMaxInput = 128 * 1024;

void FuzzSkin(const uint8_t* data, size_t size) {
  TBrisvalScreenTool tool;
  tool.LoadSkinBytes(std::vector<uint8_t>(data, data + size));
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  tool.DrawText(0, 60, 120, all, true, true, 3, 200);
  for (int code = 0; code < 256; ++code) {
    tool.DrawItem(0, static_cast<uint8_t>(code), static_cast<uint8_t>(code * 7), 3, code, code & 1);
    tool.DrawItem(1, 15, 29, 1, code, false);
    uint8_t buffer[64];
    (void)tool.CopyGlyph(buffer, sizeof buffer, 2, code);
  }
}

void FuzzBmp(const uint8_t* data, size_t size) {
  TBrisvalBmpToSkin converter;
  if (!converter.BmpToRecord(data, size, 0, 0)) return;
  size_t n = 0;
  const uint8_t* record = converter.GetOutput(n);
  TBrisvalScreenTool tool;
  tool.DrawGlyph(0, 0, 0, record, false);
}

void FuzzLink(const uint8_t* data, size_t size) {
  FakeClock clock;
  LcdDevice lcd;  // never opened: requests and frames go nowhere
  TBrisvalShowScreen::Paths paths;
  paths.skin = BRISVAL_SOURCE_DIR "/tools/sandbox/skin.data";
  // Settings files in a folder that does not exist: nothing is written.
  paths.factoryIni = "/nonexistent-brisval-fuzz/conf/BrisvalShow.ini";
  paths.userIni = "/nonexistent-brisval-fuzz/sav/BrisvalShow.ini";
  paths.language = "/nonexistent-brisval-fuzz/conf/BrisvalLanguage.ini";
  TBrisvalShowScreen screen(clock, lcd, paths);
  screen.Start();
  ReceiveQueue queue;
  // Chunks of the size the next byte says, as reads would deliver them.
  size_t at = 0;
  while (at < size) {
    const size_t chunk = 1 + (data[at] % 97) * 7;
    ++at;
    const size_t n = chunk < size - at ? chunk : size - at;
    queue.Append(data + at, static_cast<int>(n));
    queue.DrainFrames([&](const ControlFrameView& f) { screen.DispatchShowCommand(f); });
    at += n;
    clock.Advance(600000);
    screen.Tick(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  switch (data[0]) {
    case 0: FuzzSkin(data + 1, size - 1); break;
    case 1: FuzzBmp(data + 1, size - 1); break;
    default: FuzzLink(data + 1, size - 1); break;
  }
  return 0;
}
