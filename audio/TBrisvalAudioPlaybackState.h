#pragma once
// The audio engine's playback states, the events that move a playback
// between them, and the one function that says where each (state, event)
// pair leads. The main object's actions (play, connect, close, pause, end)
// report what happened as an event; only PlaybackTransition changes the
// state. What the stream connection is doing meanwhile (closed, a reconnect
// or the next URL asked for, a seek or a stop under way) is kept beside the
// state in StreamSteps, and what the current playback is in PlaybackSource.
//
// Threading: pure functions and plain values.

#include <cstdint>

#include "audio/TBrisvalAudioStreamState.h"

enum class PlaybackState : uint8_t {
  kIdle,     // no playback: the loop waits for commands
  kPlaying,  // a file or a stream plays (or its connection is under way)
  kPaused,   // the player holds; a network stream's connection is closed
};

enum class PlaybackEvent : uint8_t {
  kFileStarted,       // a local file was opened for the player
  kFileRefused,       // the opened file holds nothing this engine decodes
  kConnecting,        // a new stream connection is being made: a pause ends
  kConnected,         // a stream client connected
  kConnectionClosed,  // a stream connection closed and the playback goes on
  kEnded,             // the playback ended (stop, end of input, failure)
  kPauseAsked,        // the controller paused a playback
  kResumeAsked,       // the controller resumed a paused playback
};

const char* ToString(PlaybackState state);
const char* ToString(PlaybackEvent event);

// The state that follows state on event. A pause outside a playback and a
// resume outside a pause change nothing.
PlaybackState PlaybackTransition(PlaybackState state, PlaybackEvent event);

// Where the current stream connection stands, beside the playback state.
struct StreamSteps {
  uint8_t connectionClosed = 0;   // the current stream connection is closed
  uint8_t reconnectPending = 0;   // the loop connects again at byteOffset
  uint8_t nextUrlPending = 0;     // the loop moves on to the next stream URL
  uint8_t seekPending = 0;        // a seek waits for its reconnection's stream start
  uint8_t stopRequested = 0;      // a stop was asked for: the next close ends the playback
  uint8_t dataSeen = 0;           // this connection delivered bytes
  uint8_t connectInProgress = 0;  // a stream client's Connect runs (its close is its result)
  // A file stream cut short reconnects at its offset without stopping the
  // player.
  CutResume cutResume = CutResume::kNone;
};

// What the current playback plays.
struct PlaybackSource {
  uint32_t networkStream = 0;   // a network stream, not a local file
  uint8_t urlStream = 0;        // a URL from the controller, not a service document's
  uint8_t liveStream = 1;       // read as it comes: no seek, no position events
  uint8_t noPositionClock = 0;  // no position events for this stream
  uint8_t mmsInUse = 0;         // the MMS client carries the stream
};
