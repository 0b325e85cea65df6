#pragma once
// Where a zap through a radio-service menu goes: the direction the menu
// answer walks from the current item and whether that walk may go round
// from the last item to the first. The play screen reports what happened
// as a ZapEvent; only ZapTransition changes the state. The state outlives
// the zap that set it: a later menu answer (the reload menu of Skip, say)
// walks the way the last zap left it.
//
// Beside it the play screen keeps two facts that every zap state can meet:
// whether a cache answer is awaited while another screen is current, and a
// preset's station waiting for the next draw.
//
// Threading: pure functions and plain values.

#include <cstdint>

enum class ZapState : uint8_t {
  kNoDirection,         // no zap has set a direction: a menu answer asks for nothing
  kNoDirectionMayWrap,  // the same, after a menu answer: wrapping is allowed from now on
  kForwardToLast,       // forward; past the last item only a looping play mode goes round
  kForward,             // forward; past the last item round to the first
  kBackward,            // backward; before the first item round to the last
};

enum class ZapEvent : uint8_t {
  kItemEnded,          // a service item ended by itself: on to the next item, no wrapping
  kPlayingListEnded,   // a media-server item ended by itself: forward, wrapping as it was
  kSkip,               // Skip asked for the reload menu: forward, wrapping as it was
  kUserForward,        // the user (keys, renderer Next, the end of seek mode) zapped forward
  kUserBackward,       // the user (keys, renderer Previous) zapped backward
  kMenuWalked,         // a menu answer was walked from its first item: wrapping is allowed
};

const char* ToString(ZapState state);
const char* ToString(ZapEvent event);

// The state that follows state on event.
ZapState ZapTransition(ZapState state, ZapEvent event);

// What the menu answer's walk does in state.
inline bool ZapGoesForward(ZapState state) {
  return state == ZapState::kForwardToLast || state == ZapState::kForward;
}
inline bool ZapMayWrap(ZapState state) {
  return state == ZapState::kNoDirectionMayWrap || state == ZapState::kForward ||
         state == ZapState::kBackward;
}
