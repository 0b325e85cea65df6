// Where each (playback state, event) pair leads, and a pause walked through
// each moment of a start.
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

// A pause at each moment of an HTTP file's start, driven event by event
// through the engine's state functions: the pause's own close only waits,
// the resume asks for the stream again from where it must, and a pause or a
// seek that comes after the resume, before its answer brought a byte, is
// taken for what it is and not for a URL that gave nothing.
TEST(PlaybackState, APauseAtEachMomentOfAFileStartPausesAndResumes) {
  using O = StreamCloseOutcome;
  const auto expectClose = [](const StreamCloseFacts& facts, O want, const char* close) {
    const O got = StreamCloseOutcomeOf(facts);
    EXPECT_EQ(got, want) << close << ": " << ToString(got) << " instead of " << ToString(want)
                         << " (status " << facts.status << ")";
  };
  const struct {
    const char* moment;
    bool answered;        // the answer's header came: 200, with a Content-Length
    bool bytes;           // body bytes came
    bool decoderOpening;  // the decoder waits for the network inside its open
    bool bodyHere;        // the whole body came and the server closed
    PauseWay pause;
    ResumeWay resume;
  } moments[] = {
      {"connecting", false, false, false, false, PauseWay::kCloseKeepRing, ResumeWay::kReconnect},
      {"answered, no byte yet", true, false, false, false, PauseWay::kCloseKeepRing,
       ResumeWay::kReconnect},
      {"decoder opening", true, true, true, false, PauseWay::kCloseRestart, ResumeWay::kReconnect},
      {"prebuffering, clock held", true, true, false, false, PauseWay::kCloseKeepRing,
       ResumeWay::kReconnect},
      {"playing", true, true, false, false, PauseWay::kCloseKeepRing, ResumeWay::kReconnect},
      {"body complete", true, true, false, true, PauseWay::kHold, ResumeWay::kFromRing},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    S state = PlaybackTransition(PlaybackTransition(S::kIdle, E::kConnecting), E::kConnected);
    StreamCloseFacts close;
    close.httpClient = true;
    close.status = m.answered ? 200 : 0;
    close.dataSeen = m.bytes;
    close.plainFile = m.answered;
    close.shortOfLength = m.answered && !m.bodyHere;
    if (m.bodyHere) {
      expectClose(close, O::kPlayOut, "the server's end");
      state = PlaybackTransition(state, E::kConnectionClosed);
    }
    ASSERT_EQ(state, S::kPlaying);

    // The pause.
    const PauseWay pause = PauseWayOf({true, !m.bodyHere, m.decoderOpening});
    EXPECT_EQ(pause, m.pause);
    state = PlaybackTransition(state, E::kPauseAsked);
    const bool restart = pause == PauseWay::kCloseRestart;
    if (pause != PauseWay::kHold) {
      close.asked = true;
      close.paused = true;
      close.seekPending = restart;
      expectClose(close, O::kPlayOut, "the pause's close");
      state = PlaybackTransition(state, E::kConnectionClosed);
    }
    EXPECT_EQ(state, S::kPaused);

    // The resume.
    const ResumeWay resume = ResumeWayOf({true, false, restart, m.answered, m.bodyHere});
    EXPECT_EQ(resume, m.resume);
    if (resume == ResumeWay::kFromRing) {
      EXPECT_EQ(PlaybackTransition(state, E::kResumeAsked), S::kPlaying);
      continue;
    }
    // It reconnects, then takes the resume.
    state = PlaybackTransition(state, E::kConnected);
    EXPECT_EQ(PlaybackTransition(state, E::kResumeAsked), S::kPlaying);

    // The resumed connection, before its answer and after it, before its
    // first byte: a seek reconnects at its offset, a pause waits, and only
    // the server's own close gives the URL up.
    for (int status : {0, 206}) {
      StreamCloseFacts resumed;
      resumed.httpClient = true;
      resumed.status = status;
      resumed.plainFile = status != 0;
      resumed.shortOfLength = status != 0;
      StreamCloseFacts seek = resumed;
      seek.asked = true;
      seek.seekPending = true;
      expectClose(seek, O::kSeekReconnect, "a seek's close");
      StreamCloseFacts again = resumed;
      again.asked = true;
      again.paused = true;
      expectClose(again, O::kPlayOut, "a second pause's close");
      expectClose(resumed, O::kGiveUpUrl, "the server's close");
    }
  }
}

}  // namespace
