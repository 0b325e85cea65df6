/*
 * Shows an identity page with the MAC text and a product, version and country line, both read anew
 * at each Draw, and hands every navigation key back to the listener.
 */
#include "kernel/settings/TBrisvalKernelID.h"

#include <cstdio>

#include "framework/text/CharsetConversion.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "platform/PlatformPath.h"

namespace {

// Length of a MAC written as six colon-separated pairs (6 × 2 + 5); ReadMac reads no more than
// this.
constexpr int kMacLength = 17;

TMAString ReadMac() {
  TMAString mac;
  FILE* file = std::fopen(PlatformPath(TBrisvalKernelID::kMacFile).c_str(), "rb");
  if (file == nullptr) return mac;
  char text[kMacLength];
  // The buffer has no terminator, so only the count of bytes read is used, and the text ends at
  // the first NUL, CR or LF. A missing file gives an empty string.
  const size_t n = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  size_t used = 0;
  while (used < n && text[used] != '\0' && text[used] != '\n' && text[used] != '\r') used++;
  mac.SetData(text, static_cast<int>(used));
  return mac;
}

}  // namespace

TBrisvalKernelID::TBrisvalKernelID(TMAEntClient* display, TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool) {}

void TBrisvalKernelID::Draw() {
  const TMAString mac = ReadMac();
  TMAIniFile version(kVersionFile, true);
  // E.g. product P, version 1.2 and country C give "P 1.2-C"; a missing key leaves its part empty
  // between the separators.
  const TMAString text = ShownText(version.ReadString("Version", "Product") + " " +
                                   version.ReadString("Version", "Version") + "-" +
                                   version.ReadString("Version", "Country"));
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuTitle(tool->Translate("KERNEL_CONFIGURATION_SERIAL"));
  SetMenuLayout(2);
  AddMenuItem(mac, 2, ShowLink::kMenuRowCentred);
  AddMenuItem(text, 1, ShowLink::kMenuRowCentred);
  // The left button has an empty label and only the arrow icon.
  SetMenuButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SendScreen();
}

// Right, Left and Select all end the page the same way; with no listener they do nothing.
void TBrisvalKernelID::OnKeyRight(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonFinished(this);
}
void TBrisvalKernelID::OnKeyLeft(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonFinished(this);
}
void TBrisvalKernelID::OnKeySelect(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonFinished(this);
}
void TBrisvalKernelID::OnKeyHome(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonNext(this);
}
