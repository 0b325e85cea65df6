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

  // Facts: network, live, rate known, connection closed, paused.
  const struct {
    SeekFacts facts;
    SeekWay way;
  } seeks[] = {
      {{false, false, false, false, false}, SeekWay::kLocalFile},
      {{false, true, true, true, true}, SeekWay::kLocalFile},
      {{true, true, true, false, false}, SeekWay::kRefused},
      {{true, false, false, false, false}, SeekWay::kRefused},
      {{true, false, true, false, false}, SeekWay::kCloseThenReconnect},
      {{true, false, true, false, true}, SeekWay::kCloseThenReconnect},
      {{true, false, true, true, false}, SeekWay::kReconnectNow},
      {{true, false, true, true, true}, SeekWay::kAtResume},
  };
  for (const auto& c : seeks) EXPECT_EQ(SeekWayOf(c.facts), c.way);
}

}  // namespace
