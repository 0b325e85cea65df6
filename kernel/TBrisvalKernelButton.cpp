/*
 * Holds the key routing shared by every screen. Each Route* operation finds the end of the child
 * chain with Deepest and calls the matching virtual slot on that one screen, doing nothing for a
 * null screen. RouteFilterKey looks only one level down instead.
 */
#include "kernel/TBrisvalKernelButton.h"

// Only forwards the display and tool to the builder base; child starts null.
TBrisvalKernelButton::TBrisvalKernelButton(TMAEntClient* display, TBrisvalKernelMainTool* tool)
    : TBrisvalKernelIHMBuilder(display, tool) {}

// Does not touch child, which this screen does not own.
TBrisvalKernelButton::~TBrisvalKernelButton() = default;

// A null start gives null, which the Route* operations use to drop the key.
TBrisvalKernelButton* TBrisvalKernelButton::Deepest(TBrisvalKernelButton* screen) {
  if (screen == nullptr) return nullptr;
  // A chain that loops back on itself would never end; stop after a depth
  // no screen tree of the controller comes near.
  for (int depth = 0; screen->child != nullptr && depth < 64; depth++) screen = screen->child;
  // Example: screen → A → B, with B's child null, returns B; a screen with no child returns
  // itself.
  return screen;
}

void TBrisvalKernelButton::RouteKeyUp(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  // Only the deepest screen sees the key; its parents are not called, so a key that screen's empty
  // default slot ignores is lost.
  if (auto* s = Deepest(screen)) s->OnKeyUp(l, k);
}
void TBrisvalKernelButton::RouteKeyDown(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnKeyDown(l, k);
}
void TBrisvalKernelButton::RouteKeyRight(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnKeyRight(l, k);
}
void TBrisvalKernelButton::RouteKeyLeft(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnKeyLeft(l, k);
}
void TBrisvalKernelButton::RouteKeySelect(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnKeySelect(l, k);
}
void TBrisvalKernelButton::RouteKeyHome(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnKeyHome(l, k);
}
void TBrisvalKernelButton::RouteKeyFav(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnKeyFav(l, k);
}
void TBrisvalKernelButton::RouteKeyPreset(TBrisvalKernelButton* screen, uint8_t preset, uint8_t l,
                                          uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnKeyPreset(preset, l, k);
}
void TBrisvalKernelButton::RouteVolumeUp(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnVolumeUp(l, k);
}
void TBrisvalKernelButton::RouteVolumeDown(TBrisvalKernelButton* screen, uint8_t l, uint8_t k) {
  if (auto* s = Deepest(screen)) s->OnVolumeDown(l, k);
}

bool TBrisvalKernelButton::RouteFilterKey(TBrisvalKernelButton* screen, uint16_t code,
                                          uint16_t kind) {
  if (screen == nullptr) return false;
  // Unlike Deepest, this stops one step down: screen → A → B asks A.
  TBrisvalKernelButton* target = screen->child != nullptr ? screen->child : screen;
  // A null screen gives false above, so an unrouted key counts as not consumed.
  return target->FilterKey(code, kind);
}
