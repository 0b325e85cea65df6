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
  bool connectionClosed = false;   // the current stream connection is closed
  bool reconnectPending = false;   // the loop connects again at byteOffset
  bool nextUrlPending = false;     // the loop moves on to the next stream URL
  bool seekPending = false;        // a seek waits for its reconnection's stream start
  bool stopRequested = false;      // a stop was asked for: the next close ends the playback
  bool dataSeen = false;           // this connection delivered bytes
  bool connectInProgress = false;  // a stream client's Connect runs (its close is its result)
  bool closeAsked = false;         // a pause or a seek closes the stream (its close goes there)
  bool restRetried = false;        // the rest of the file was asked for again without a byte coming
  // A file stream cut short reconnects at its offset without stopping the
  // player.
  CutResume cutResume = CutResume::kNone;
};

// What the current playback plays.
struct PlaybackSource {
  bool networkStream = false;    // a network stream, not a local file
  bool urlStream = false;        // a URL from the controller, not a service document's
  bool liveStream = true;        // read as it comes: no seek, no position events
  bool noPositionClock = false;  // no position events for this stream
  bool mmsInUse = false;         // the MMS client carries the stream
};
