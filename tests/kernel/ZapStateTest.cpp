// Where each (zap state, event) pair leads.
#include <gtest/gtest.h>

#include "kernel/TBrisvalKernelZapState.h"
#include "tests/support/TransitionTable.h"

namespace {

using S = ZapState;
using E = ZapEvent;

TEST(ZapState, TransitionTable) {
  const TransitionCase<S, E> cases[] = {
      // The end of a service item goes on forward and never wraps by itself.
      {S::kNoDirection, E::kItemEnded, S::kForwardToLast},
      {S::kNoDirectionMayWrap, E::kItemEnded, S::kForwardToLast},
      {S::kForward, E::kItemEnded, S::kForwardToLast},
      {S::kBackward, E::kItemEnded, S::kForwardToLast},
      // The end of a playing-list item and Skip turn forward and keep the
      // wrapping the last zap or menu answer left.
      {S::kNoDirection, E::kPlayingListEnded, S::kForwardToLast},
      {S::kNoDirectionMayWrap, E::kPlayingListEnded, S::kForward},
      {S::kForwardToLast, E::kPlayingListEnded, S::kForwardToLast},
      {S::kBackward, E::kPlayingListEnded, S::kForward},
      {S::kNoDirection, E::kSkip, S::kForwardToLast},
      {S::kNoDirectionMayWrap, E::kSkip, S::kForward},
      {S::kForwardToLast, E::kSkip, S::kForwardToLast},
      {S::kForward, E::kSkip, S::kForward},
      {S::kBackward, E::kSkip, S::kForward},
      // The user's zaps always wrap.
      {S::kNoDirection, E::kUserForward, S::kForward},
      {S::kForwardToLast, E::kUserForward, S::kForward},
      {S::kBackward, E::kUserForward, S::kForward},
      {S::kNoDirection, E::kUserBackward, S::kBackward},
      {S::kForwardToLast, E::kUserBackward, S::kBackward},
      {S::kForward, E::kUserBackward, S::kBackward},
      // A walked menu allows wrapping and keeps the direction.
      {S::kNoDirection, E::kMenuWalked, S::kNoDirectionMayWrap},
      {S::kNoDirectionMayWrap, E::kMenuWalked, S::kNoDirectionMayWrap},
      {S::kForwardToLast, E::kMenuWalked, S::kForward},
      {S::kForward, E::kMenuWalked, S::kForward},
      {S::kBackward, E::kMenuWalked, S::kBackward},
  };
  ExpectTransitions(ZapTransition, cases);
}

TEST(ZapState, WhatTheMenuWalkReadsOfEachState) {
  const struct {
    S state;
    bool forward;
    bool mayWrap;
  } cases[] = {
      {S::kNoDirection, false, false},  {S::kNoDirectionMayWrap, false, true},
      {S::kForwardToLast, true, false}, {S::kForward, true, true},
      {S::kBackward, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_STRNE(ToString(c.state), "?");
    EXPECT_EQ(ZapGoesForward(c.state), c.forward) << ToString(c.state);
    EXPECT_EQ(ZapMayWrap(c.state), c.mayWrap) << ToString(c.state);
  }
  for (int e = 0; e <= static_cast<int>(E::kMenuWalked); ++e)
    EXPECT_STRNE(ToString(static_cast<E>(e)), "?");
}

}  // namespace
