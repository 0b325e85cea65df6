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

}  // namespace
