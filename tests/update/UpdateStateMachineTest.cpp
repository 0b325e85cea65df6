// Every transition of the update agent's state machine.
#include <gtest/gtest.h>

#include "tests/support/TransitionTable.h"
#include "update/UpdateStateMachine.h"

using S = UpdateState;
using E = UpdateEvent;

// Each row is a from-state, an event and the expected next state. The USB key path goes from LOCAL
// straight to FLASH on kReadyConfirmed, skipping DOWNLOAD and VERIFY. DONE and FAILED both return
// to PERIODIC on kCleanedUp, while EXIT stays EXIT. The last three rows are pairs no handler
// produces, and each must end in FAILED rather than in the flash or the same state.
TEST(UpdateStateMachine, TransitionTable) {
  const TransitionCase<S, E> cases[] = {
      {S::UPDATE_STATE_WAIT_NETWORK, E::kNetworkUp, S::UPDATE_STATE_QUERY},
      {S::UPDATE_STATE_WAIT_NETWORK, E::kCheckServer, S::UPDATE_STATE_QUERY},
      {S::UPDATE_STATE_WAIT_NETWORK, E::kCheckUsbKey, S::UPDATE_STATE_LOCAL},
      {S::UPDATE_STATE_PERIODIC, E::kCountdownDue, S::UPDATE_STATE_QUERY},
      {S::UPDATE_STATE_PERIODIC, E::kCheckServer, S::UPDATE_STATE_QUERY},
      {S::UPDATE_STATE_PERIODIC, E::kCheckUsbKey, S::UPDATE_STATE_LOCAL},
      {S::UPDATE_STATE_QUERY, E::kQueryFailed, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_QUERY, E::kNothingToDo, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_QUERY, E::kOfferDeclined, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_QUERY, E::kNoAnswer, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_QUERY, E::kUpdateDue, S::UPDATE_STATE_DOWNLOAD},
      {S::UPDATE_STATE_QUERY, E::kDelayScheduled, S::UPDATE_STATE_SCHEDULED},
      {S::UPDATE_STATE_SCHEDULED, E::kCountdownDue, S::UPDATE_STATE_QUERY},
      {S::UPDATE_STATE_SCHEDULED, E::kDelayInterrupted, S::UPDATE_STATE_PERIODIC},
      {S::UPDATE_STATE_LOCAL, E::kReadyConfirmed, S::UPDATE_STATE_FLASH},
      {S::UPDATE_STATE_LOCAL, E::kCancelled, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_LOCAL, E::kNothingToDo, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_LOCAL, E::kLocalError, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_DOWNLOAD, E::kDownloaded, S::UPDATE_STATE_VERIFY},
      {S::UPDATE_STATE_DOWNLOAD, E::kDownloadFailed, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_VERIFY, E::kReadyConfirmed, S::UPDATE_STATE_FLASH},
      {S::UPDATE_STATE_VERIFY, E::kCancelled, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_VERIFY, E::kNoAnswer, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_VERIFY, E::kDigestMismatch, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_VERIFY, E::kNoImages, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_FLASH, E::kFlashed, S::UPDATE_STATE_DONE},
      {S::UPDATE_STATE_FLASH, E::kFlashFailed, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_DONE, E::kCleanedUp, S::UPDATE_STATE_PERIODIC},
      {S::UPDATE_STATE_FAILED, E::kCleanedUp, S::UPDATE_STATE_PERIODIC},
      // Any state: a stop ends the loop, a failed send fails the check.
      {S::UPDATE_STATE_FLASH, E::kStop, S::UPDATE_STATE_EXIT},
      {S::UPDATE_STATE_PERIODIC, E::kStop, S::UPDATE_STATE_EXIT},
      {S::UPDATE_STATE_VERIFY, E::kSendFailed, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_EXIT, E::kCleanedUp, S::UPDATE_STATE_EXIT},
      // A pair no handler produces never reaches the flash: it fails.
      {S::UPDATE_STATE_DOWNLOAD, E::kReadyConfirmed, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_QUERY, E::kFlashed, S::UPDATE_STATE_FAILED},
      {S::UPDATE_STATE_PERIODIC, E::kReadyConfirmed, S::UPDATE_STATE_FAILED},
  };
  // The table is checked against the pure transition function, so no agent, clock or I/O takes
  // part.
  ExpectTransitions(UpdateTransition, cases);
}

TEST(UpdateStateMachine, OnlyVerifyAndLocalLeadToFlash) {
  // Flash is reached from nowhere else, whatever the event.
  const S states[] = {
      S::UPDATE_STATE_WAIT_NETWORK, S::UPDATE_STATE_PERIODIC, S::UPDATE_STATE_QUERY,
      S::UPDATE_STATE_LOCAL,        S::UPDATE_STATE_DOWNLOAD, S::UPDATE_STATE_VERIFY,
      S::UPDATE_STATE_FLASH,        S::UPDATE_STATE_DONE,     S::UPDATE_STATE_FAILED,
      S::UPDATE_STATE_EXIT,         S::UPDATE_STATE_SCHEDULED};
  // Every state must be listed here by hand; a state missing from this array is never checked for
  // reaching the flash.
  for (S s : states) {
    // Events are walked as integers 0 through kCleanedUp, so any event numbered after kCleanedUp
    // escapes this check.
    for (int e = 0; e <= static_cast<int>(E::kCleanedUp); ++e) {
      S next = UpdateTransition(s, static_cast<E>(e));
      if (next == S::UPDATE_STATE_FLASH) {
        // Both conditions must hold for each pair reaching FLASH: the source is VERIFY or LOCAL,
        // and the event is kReadyConfirmed.
        EXPECT_TRUE(s == S::UPDATE_STATE_VERIFY || s == S::UPDATE_STATE_LOCAL) << ToString(s);
        EXPECT_EQ(static_cast<E>(e), E::kReadyConfirmed);
      }
      // Every event and state needs a name of its own, since the "?" that ToString can give is
      // rejected here.
      EXPECT_STRNE(ToString(static_cast<E>(e)), "?");
    }
    EXPECT_STRNE(ToString(s), "?");
  }
}
