#pragma once
// A table test of a state machine's pure transition function: each row is
// a (from, event, to) case, and a failing row names its states and event
// through the machine's own ToString overloads.

#include <gtest/gtest.h>

#include <cstddef>

template <class State, class Event>
struct TransitionCase {
  State from;
  Event event;
  State to;
};

template <class State, class Event, size_t N>
void ExpectTransitions(State (*transition)(State, Event),
                       const TransitionCase<State, Event> (&cases)[N]) {
  for (const auto& c : cases) {
    const State got = transition(c.from, c.event);
    EXPECT_EQ(got, c.to) << ToString(c.from) << " + " << ToString(c.event) << " gives "
                         << ToString(got) << ", not " << ToString(c.to);
  }
}
