// What a closed stream connection leads to, case by case.
#include <gtest/gtest.h>

#include "audio/TBrisvalAudioStreamState.h"

namespace {

using O = StreamCloseOutcome;

TEST(StreamState, EveryCloseHasOneOutcome) {
  // Facts: connect, http, status, data, live, paused, seek, stop, unsupported, plain, short.
  const struct {
    StreamCloseFacts facts;
    O outcome;
  } cases[] = {
      {{true, true, 200, true, false, false, false, false, false, true, true}, O::kIgnored},
      {{false, true, 404, true, false, false, false, false, false, true, false}, O::kGiveUpUrl},
      {{false, true, 302, false, false, false, false, true, false, false, false}, O::kGiveUpUrl},
      {{false, true, 200, false, false, false, false, false, false, true, false}, O::kGiveUpUrl},
      {{false, false, 0, false, true, false, false, false, false, false, false}, O::kGiveUpUrl},
      {{false, false, 0, true, true, false, false, false, false, false, false}, O::kLiveGoesOn},
      {{false, true, 200, true, true, false, true, true, false, false, false}, O::kLiveGoesOn},
      {{false, true, 206, true, false, false, true, false, false, true, true}, O::kSeekReconnect},
      {{false, true, 200, true, false, true, true, false, false, true, true}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, true, false, true, true}, O::kEnd},
      {{false, true, 200, true, false, false, false, false, false, true, true}, O::kResumeCut},
      {{false, true, 200, true, false, true, false, false, false, true, true}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, false, true, true, true}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, false, false, true, false}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, false, false, false, false}, O::kPlayOut},
      {{false, false, 0, true, false, false, false, false, false, false, false}, O::kPlayOut},
  };
  for (const auto& c : cases) {
    const O got = StreamCloseOutcomeOf(c.facts);
    EXPECT_EQ(got, c.outcome) << ToString(got) << " instead of " << ToString(c.outcome)
                              << " (status " << c.facts.status << ")";
  }
}

TEST(StreamState, ResumeAndSeekWays) {
  // Facts: network, mms, seek pending, plain file, body here.
  const struct {
    ResumeFacts facts;
    ResumeWay way;
  } resumes[] = {
      {{false, false, true, false, false}, ResumeWay::kLocalFile},
      {{true, false, false, true, true}, ResumeWay::kFromRing},
      {{true, true, false, true, true}, ResumeWay::kReconnect},
      {{true, false, true, true, true}, ResumeWay::kReconnect},
      {{true, false, false, false, true}, ResumeWay::kReconnect},
      {{true, false, false, true, false}, ResumeWay::kReconnect},
  };
  for (const auto& r : resumes) EXPECT_EQ(ResumeWayOf(r.facts), r.way);

  // Facts: network, live, rate known, connection closed, paused, format.
  using F = FormatSeek;
  const struct {
    SeekFacts facts;
    SeekWay way;
  } seeks[] = {
      {{false, false, false, false, false, F::kNone}, SeekWay::kLocalFile},
      {{false, true, true, true, true, F::kNone}, SeekWay::kLocalFile},
      {{true, true, true, false, false, F::kByteOffset}, SeekWay::kRefused},
      {{true, true, true, false, false, F::kFromHeader}, SeekWay::kRefused},
      {{true, false, false, false, false, F::kByteOffset}, SeekWay::kRefused},
      {{true, false, true, false, false, F::kNone}, SeekWay::kRefused},
      {{true, false, true, false, false, F::kByteOffset}, SeekWay::kCloseThenReconnect},
      {{true, false, true, false, true, F::kByteOffset}, SeekWay::kCloseThenReconnect},
      {{true, false, true, true, false, F::kByteOffset}, SeekWay::kReconnectNow},
      {{true, false, true, true, true, F::kByteOffset}, SeekWay::kAtResume},
      // A container's demuxer finds the place itself: no byte rate needed.
      {{true, false, false, false, false, F::kFromHeader}, SeekWay::kCloseThenReconnect},
      {{true, false, true, true, false, F::kFromHeader}, SeekWay::kReconnectNow},
      {{true, false, true, true, true, F::kFromHeader}, SeekWay::kAtResume},
  };
  for (const auto& c : seeks) EXPECT_EQ(SeekWayOf(c.facts), c.way);
}

TEST(StreamState, FramesAreSoughtByByteAndContainersFromTheirHeader) {
  const struct {
    const char* demuxer;
    FormatSeek way;
  } cases[] = {
      {"mp3", FormatSeek::kByteOffset},
      {"aac", FormatSeek::kByteOffset},
      {"mov,mp4,m4a,3gp,3g2,mj2", FormatSeek::kFromHeader},
      {"wav", FormatSeek::kFromHeader},
      {"asf", FormatSeek::kFromHeader},
      {"rm", FormatSeek::kNone},
      {"", FormatSeek::kNone},
      {nullptr, FormatSeek::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatSeekOf(c.demuxer), c.way) << (c.demuxer ? c.demuxer : "(none)");
}

// While the decoder's open waits for the network inside the session, a
// command that would start another connection (a play, a resume that asks
// for the stream again) waits for the open to be dropped, and so does
// whatever comes after it; a pause, a seek (whose reconnection the loop
// makes) and the rest are served at once.
TEST(StreamState, ACommandThatWouldOpenASecondConnectionWaitsForTheOpen) {
  // Facts: session busy, others waiting, starts a playback, resumes a stream.
  const struct {
    CommandFacts facts;
    bool waits;
  } cases[] = {
      {{true, false, false, true}, true},
      {{true, false, true, false}, true},
      {{true, true, false, false}, true},
      {{true, false, false, false}, false},
      {{false, false, false, true}, false},
      {{false, true, true, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandWaitsForSession(c.facts), c.waits)
        << c.facts.sessionBusy << c.facts.othersWaiting << c.facts.startsPlayback
        << c.facts.resumesStream;
  }
}

}  // namespace
