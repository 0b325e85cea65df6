#pragma once
// Seeking in a file or an on-demand stream, as two states that move apart:
//
// SeekMode is what the keys do: off, or seeking with playback held, with a
// key's target waiting to go out, or with the seek sent and playback going
// on from it. The play screen's options report what happened as a
// SeekModeEvent; only SeekModeTransition changes the mode.
//
// SeekTarget is what the target stands on: the held position the audio
// engine tells after a pause, perhaps with one step that waits for it. It
// moves outside seek mode too (a pause, a stop, a position report), so
// every mode meets every target state; SeekTargetTransition changes it.
//
// Threading: pure functions and plain values.

#include <cstdint>

enum class SeekMode : uint8_t {
  kOff,         // not seeking: the keys do their usual work
  kHeld,        // seeking, playback held, no key waiting: the idle end leaves
  kKeyWaiting,  // a key moved the target: it goes out once the keys rest
  kSought,      // the target went out and playback goes on: a key holds it again
};

enum class SeekModeEvent : uint8_t {
  kOpened,   // Seek chosen in the options list
  kLongKey,  // a long Right or Left on the main display
  kKey,      // Right, Left or a volume key in seek mode
  kSent,     // the target went out to the engine and playback resumed
  kLeft,     // the idle end, the item's end (sought to or reached), Home, Enter
};

enum class SeekTarget : uint8_t {
  kUnknown,       // the held position is not told yet: a key's step is not kept
  kStepForward,   // not told yet; the target starts one step after it
  kStepBackward,  // not told yet; the target starts one step before it
  kKnown,         // the target is the held position, moved by the keys since
};

enum class SeekTargetEvent : uint8_t {
  kVoid,          // stopped, playing on, paused by Select or the screen entered
  kHeldForward,   // seek mode held playback to step forward
  kHeldBackward,  // seek mode held playback to step backward
  kPositionTold,  // the engine told the held position (a waiting step applies)
};

const char* ToString(SeekMode mode);
const char* ToString(SeekModeEvent event);
const char* ToString(SeekTarget target);
const char* ToString(SeekTargetEvent event);

// The mode that follows mode on event. Outside seek mode a key or a send
// changes nothing.
SeekMode SeekModeTransition(SeekMode mode, SeekModeEvent event);
// The target state that follows target on event.
SeekTarget SeekTargetTransition(SeekTarget target, SeekTargetEvent event);
