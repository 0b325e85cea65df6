/*
 * Gives each playback state and event a printable name and computes the state an event leads to.
 * The names are for reading only; PlaybackTransition alone decides the next state and never fails,
 * so every (state, event) pair has an answer.
 */
#include "audio/TBrisvalAudioPlaybackState.h"

const char* ToString(PlaybackState state) {
  switch (state) {
    case PlaybackState::kIdle: return "idle";
    case PlaybackState::kPlaying: return "playing";
    case PlaybackState::kPaused: return "paused";
  }
  // Reached only by a value outside the named states, such as one cast from a stray byte.
  return "?";
}

const char* ToString(PlaybackEvent event) {
  switch (event) {
    case PlaybackEvent::kFileStarted: return "file started";
    case PlaybackEvent::kFileRefused: return "file refused";
    case PlaybackEvent::kConnecting: return "connecting";
    case PlaybackEvent::kConnected: return "connected";
    case PlaybackEvent::kConnectionClosed: return "connection closed";
    case PlaybackEvent::kEnded: return "ended";
    case PlaybackEvent::kPauseAsked: return "pause asked";
    case PlaybackEvent::kResumeAsked: return "resume asked";
  }
  return "?";
}

PlaybackState PlaybackTransition(PlaybackState state, PlaybackEvent event) {
  switch (event) {
    case PlaybackEvent::kFileStarted:
    case PlaybackEvent::kConnected: return PlaybackState::kPlaying;
    case PlaybackEvent::kFileRefused:
    case PlaybackEvent::kEnded: return PlaybackState::kIdle;
    case PlaybackEvent::kConnecting:
    case PlaybackEvent::kResumeAsked:
      // A new connection or a resume ends a pause: kPaused gives kPlaying, while kIdle stays
      // kIdle.
      return state == PlaybackState::kPaused ? PlaybackState::kPlaying : state;
    case PlaybackEvent::kConnectionClosed:
      // A closed connection keeps the playback (the ring plays out, a
      // reconnect or the next URL follows); a paused one stays paused.
      return state == PlaybackState::kIdle ? PlaybackState::kPlaying : state;
    case PlaybackEvent::kPauseAsked:
      // Only a playing playback pauses; pausing kIdle or kPaused returns it unchanged.
      return state == PlaybackState::kPlaying ? PlaybackState::kPaused : state;
  }
  // An event outside the named ones leaves the state as it was.
  return state;
}
