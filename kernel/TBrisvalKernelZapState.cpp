/*
 * Names each zap state and event for logs and computes the next state. A user zap sets the
 * direction outright, and an ended service item always clears wrapping. An ended playing-list item
 * or Skip keeps whatever wrapping the state had.
 */
#include "kernel/TBrisvalKernelZapState.h"

const char* ToString(ZapState state) {
  switch (state) {
    case ZapState::kNoDirection: return "no direction";
    case ZapState::kNoDirectionMayWrap: return "no direction, may wrap";
    case ZapState::kForwardToLast: return "forward to last";
    case ZapState::kForward: return "forward";
    case ZapState::kBackward: return "backward";
  }
  // A value outside the enumerators prints as "?".
  return "?";
}

const char* ToString(ZapEvent event) {
  switch (event) {
    case ZapEvent::kItemEnded: return "item ended";
    case ZapEvent::kPlayingListEnded: return "playing-list item ended";
    case ZapEvent::kSkip: return "skip";
    case ZapEvent::kUserForward: return "user forward";
    case ZapEvent::kUserBackward: return "user backward";
    case ZapEvent::kMenuWalked: return "menu walked";
  }
  return "?";
}

ZapState ZapTransition(ZapState state, ZapEvent event) {
  switch (event) {
    case ZapEvent::kItemEnded: return ZapState::kForwardToLast;
    case ZapEvent::kPlayingListEnded:
    case ZapEvent::kSkip:
      // Forward, and wrapping stays as the last zap or menu answer left it.
      return ZapMayWrap(state) ? ZapState::kForward : ZapState::kForwardToLast;
    case ZapEvent::kUserForward: return ZapState::kForward;
    case ZapEvent::kUserBackward: return ZapState::kBackward;
    case ZapEvent::kMenuWalked:
      // Example: from kNoDirection, Skip gives kForwardToLast; a walked menu then gives kForward;
      // a second Skip stays kForward, because wrapping is now kept.
      if (state == ZapState::kNoDirection) return ZapState::kNoDirectionMayWrap;
      if (state == ZapState::kForwardToLast) return ZapState::kForward;
      return state;
  }
  // Reached only for a value outside the enumerators, which leaves the state unchanged.
  return state;
}
