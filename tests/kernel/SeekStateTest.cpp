// Where each (seek mode, event) and (seek target, event) pair leads.
#include <gtest/gtest.h>

#include "kernel/TBrisvalKernelSeekState.h"
#include "tests/support/TransitionTable.h"

namespace {

using M = SeekMode;
using ME = SeekModeEvent;
using T = SeekTarget;
using TE = SeekTargetEvent;

TEST(SeekState, ModeTransitionTable) {
  const TransitionCase<M, ME> cases[] = {
      // The options list opens seek mode held; a long key with its key waiting.
      {M::kOff, ME::kOpened, M::kHeld},
      {M::kOff, ME::kLongKey, M::kKeyWaiting},
      // A key in seek mode waits to go out, whatever came before it.
      {M::kHeld, ME::kKey, M::kKeyWaiting},
      {M::kKeyWaiting, ME::kKey, M::kKeyWaiting},
      {M::kSought, ME::kKey, M::kKeyWaiting},
      {M::kKeyWaiting, ME::kSent, M::kSought},
      // Outside seek mode a key or a send changes nothing.
      {M::kOff, ME::kKey, M::kOff},
      {M::kOff, ME::kSent, M::kOff},
      {M::kHeld, ME::kLeft, M::kOff},
      {M::kKeyWaiting, ME::kLeft, M::kOff},
      {M::kSought, ME::kLeft, M::kOff},
      {M::kOff, ME::kLeft, M::kOff},
  };
  ExpectTransitions(SeekModeTransition, cases);
}

TEST(SeekState, TheTargetFollowsItsLastEventFromEveryState) {
  const struct {
    TE event;
    T to;
  } cases[] = {
      {TE::kVoid, T::kUnknown},
      {TE::kHeldForward, T::kStepForward},
      {TE::kHeldBackward, T::kStepBackward},
      {TE::kPositionTold, T::kKnown},
  };
  const T states[] = {T::kUnknown, T::kStepForward, T::kStepBackward, T::kKnown};
  for (const auto& c : cases) {
    EXPECT_STRNE(ToString(c.event), "?");
    for (T from : states) {
      EXPECT_STRNE(ToString(from), "?");
      EXPECT_EQ(SeekTargetTransition(from, c.event), c.to)
          << ToString(from) << " + " << ToString(c.event);
    }
  }
}

}  // namespace
