// Where each (playback state, event) pair leads.
#include <gtest/gtest.h>

#include "audio/TBrisvalAudioPlaybackState.h"
#include "tests/support/TransitionTable.h"

namespace {

using S = PlaybackState;
using E = PlaybackEvent;

TEST(PlaybackState, TransitionTable) {
  const TransitionCase<S, E> cases[] = {
      // A file starts from any state (a playback under way was stopped first).
      {S::kIdle, E::kFileStarted, S::kPlaying},
      {S::kPaused, E::kFileStarted, S::kPlaying},
      {S::kPlaying, E::kFileRefused, S::kIdle},
      // A new connection ends a pause but starts nothing by itself.
      {S::kIdle, E::kConnecting, S::kIdle},
      {S::kPlaying, E::kConnecting, S::kPlaying},
      {S::kPaused, E::kConnecting, S::kPlaying},
      {S::kIdle, E::kConnected, S::kPlaying},
      {S::kPaused, E::kConnected, S::kPlaying},
      // A closed connection keeps the playback: the ring plays out, or a
      // reconnect or the next URL follows; a paused stream waits.
      {S::kIdle, E::kConnectionClosed, S::kPlaying},
      {S::kPlaying, E::kConnectionClosed, S::kPlaying},
      {S::kPaused, E::kConnectionClosed, S::kPaused},
      {S::kPlaying, E::kEnded, S::kIdle},
      {S::kPaused, E::kEnded, S::kIdle},
      {S::kIdle, E::kEnded, S::kIdle},
      {S::kPlaying, E::kPauseAsked, S::kPaused},
      {S::kIdle, E::kPauseAsked, S::kIdle},
      {S::kPaused, E::kPauseAsked, S::kPaused},
      {S::kPaused, E::kResumeAsked, S::kPlaying},
      // The resume's reconnection may already have ended the playback.
      {S::kIdle, E::kResumeAsked, S::kIdle},
      {S::kPlaying, E::kResumeAsked, S::kPlaying},
  };
  ExpectTransitions(PlaybackTransition, cases);
}

TEST(PlaybackState, OnlyAPauseEntersPausedAndOnlyAnEndOrRefusalLeavesAPlayback) {
  const S states[] = {S::kIdle, S::kPlaying, S::kPaused};
  for (int e = 0; e <= static_cast<int>(E::kResumeAsked); ++e) {
    const E event = static_cast<E>(e);
    EXPECT_STRNE(ToString(event), "?");
    for (S from : states) {
      const S to = PlaybackTransition(from, event);
      if (to == S::kPaused && from != S::kPaused) {
        EXPECT_EQ(event, E::kPauseAsked);
      }
      if (to == S::kIdle && from != S::kIdle) {
        EXPECT_TRUE(event == E::kEnded || event == E::kFileRefused) << ToString(event);
      }
    }
  }
}

}  // namespace
