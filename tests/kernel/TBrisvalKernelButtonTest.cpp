/*
 * Tests how TBrisvalKernelButton's static Route functions pass key slots along a chain of screens
 * linked through child. Probe screens write each slot they receive, prefixed with their name, into
 * one shared log, so the order of the log shows which screen each routed key reached. Plain checks
 * what the base class does when none of the optional slots is overridden.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "kernel/TBrisvalKernelButton.h"

namespace {

// Records every key slot it receives; FilterKey answers `consume`.
class Probe : public TBrisvalKernelButton {
 public:
  Probe(const char* name, std::vector<std::string>* log)
      : TBrisvalKernelButton(nullptr, nullptr), name(name), log(log) {}
  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}
  // Logs the call, then answers consume, which the tests flip to see which screen's answer the
  // routed filter returns.
  bool FilterKey(uint16_t code, uint16_t kind) override {
    Note("Filter", code, kind);
    return consume;
  }
  void OnKeyUp(uint8_t l, uint8_t k) override { Note("Up", l, k); }
  void OnKeySelect(uint8_t l, uint8_t k) override { Note("Select", l, k); }
  void OnKeyPreset(uint8_t p, uint8_t l, uint8_t k) override {
    Note("Preset" + std::to_string(p), l, k);
  }
  void OnVolumeUp(uint8_t l, uint8_t k) override { Note("VolumeUp", l, k); }
  void OnVolumeDown(uint8_t l, uint8_t k) override { Note("VolumeDown", l, k); }

  void Note(const std::string& what, int x, int y) {
    log->push_back(name + ":" + what + " " + std::to_string(x) + " " + std::to_string(y));
  }
  std::string name;
  std::vector<std::string>* log;
  bool consume = false;
};

// A screen that overrides none of the optional slots.
class Plain : public TBrisvalKernelButton {
 public:
  Plain() : TBrisvalKernelButton(nullptr, nullptr) {}
  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Draw() override {}
  void Leave() override {}
};

TEST(KeyRouting, KeysReachTheDeepestChild) {
  std::vector<std::string> log;
  Probe top("top", &log), child("child", &log), grandchild("grand", &log);
  // Routed before any child is linked, so the key lands on top itself.
  TBrisvalKernelButton::RouteKeyUp(&top, 1, 0);
  top.child = &child;
  child.child = &grandchild;
  TBrisvalKernelButton::RouteKeySelect(&top, 0, 1);
  TBrisvalKernelButton::RouteKeyPreset(&top, 7, 1, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"top:Up 1 0", "grand:Select 0 1", "grand:Preset7 1 0"}));
}

TEST(KeyRouting, FilterKeyLooksOneLevelDownOnly) {
  std::vector<std::string> log;
  Probe top("top", &log), child("child", &log), grandchild("grand", &log);
  EXPECT_FALSE(TBrisvalKernelButton::RouteFilterKey(&top, 9, 2));
  top.child = &child;
  child.child = &grandchild;
  grandchild.consume = true;
  // Only grandchild consumes, yet the result is false: the filter is asked of top's direct child,
  // which still answers false, and grandchild is never asked. The log shows 0x1234 and 0x40 in
  // decimal, as 4660 and 64.
  EXPECT_FALSE(TBrisvalKernelButton::RouteFilterKey(&top, 0x1234, 0x40));
  child.consume = true;
  EXPECT_TRUE(TBrisvalKernelButton::RouteFilterKey(&top, 14, 1));
  EXPECT_EQ(log, (std::vector<std::string>{"top:Filter 9 2", "child:Filter 4660 64",
                                           "child:Filter 14 1"}));
}

TEST(KeyRouting, AScreenWithoutOverridesIgnoresEverything) {
  Plain plain;
  fd_set set;
  FD_ZERO(&set);
  // The base AddFds adds no descriptor, checked at every index below FD_SETSIZE.
  plain.AddFds(set);
  for (int fd = 0; fd < FD_SETSIZE; fd++) ASSERT_FALSE(FD_ISSET(fd, &set));
  EXPECT_FALSE(TBrisvalKernelButton::RouteFilterKey(&plain, 11, 1));
  TBrisvalKernelButton::RouteKeyUp(&plain, 0, 0);
  TBrisvalKernelButton::RouteKeyHome(&plain, 0, 0);
  TBrisvalKernelButton::RouteVolumeDown(&plain, 0, 0);
  EXPECT_EQ(plain.child, nullptr);
}

}  // namespace
