/*
 * Names the seek states and events for logs, and computes the next seek mode and the next seek
 * target state from the current one and an event, as two pure functions.
 */
#include "kernel/TBrisvalKernelSeekState.h"

const char* ToString(SeekMode mode) {
  switch (mode) {
    case SeekMode::kOff: return "off";
    case SeekMode::kHeld: return "held";
    case SeekMode::kKeyWaiting: return "key waiting";
    case SeekMode::kSought: return "sought";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

const char* ToString(SeekModeEvent event) {
  switch (event) {
    case SeekModeEvent::kOpened: return "opened";
    case SeekModeEvent::kLongKey: return "long key";
    case SeekModeEvent::kKey: return "key";
    case SeekModeEvent::kSent: return "sent";
    case SeekModeEvent::kLeft: return "left";
  }
  return "?";
}

const char* ToString(SeekTarget target) {
  switch (target) {
    case SeekTarget::kUnknown: return "unknown";
    case SeekTarget::kStepForward: return "step forward";
    case SeekTarget::kStepBackward: return "step backward";
    case SeekTarget::kKnown: return "known";
  }
  return "?";
}

const char* ToString(SeekTargetEvent event) {
  switch (event) {
    case SeekTargetEvent::kVoid: return "void";
    case SeekTargetEvent::kHeldForward: return "held forward";
    case SeekTargetEvent::kHeldBackward: return "held backward";
    case SeekTargetEvent::kPositionTold: return "position told";
  }
  return "?";
}

SeekMode SeekModeTransition(SeekMode mode, SeekModeEvent event) {
  switch (event) {
    case SeekModeEvent::kOpened: return SeekMode::kHeld;
    case SeekModeEvent::kLongKey: return SeekMode::kKeyWaiting;
    // A key from held, waiting or sought all go to waiting; off ignores it.
    case SeekModeEvent::kKey: return mode == SeekMode::kOff ? mode : SeekMode::kKeyWaiting;
    case SeekModeEvent::kSent: return mode == SeekMode::kOff ? mode : SeekMode::kSought;
    case SeekModeEvent::kLeft: return SeekMode::kOff;
  }
  return mode;
}

// The result depends on the event alone; the current target is returned only for an event outside
// the enumerators.
SeekTarget SeekTargetTransition(SeekTarget target, SeekTargetEvent event) {
  switch (event) {
    case SeekTargetEvent::kVoid: return SeekTarget::kUnknown;
    case SeekTargetEvent::kHeldForward: return SeekTarget::kStepForward;
    case SeekTargetEvent::kHeldBackward: return SeekTarget::kStepBackward;
    case SeekTargetEvent::kPositionTold: return SeekTarget::kKnown;
  }
  return target;
}
