#pragma once
// The update agent's states, the events that end a state's pass, and the one
// function that says where each (state, event) pair leads. The agent's state
// handlers do the work of a state (wait, query, download, write) and report
// what happened as an event; only UpdateTransition changes the state.
//
// Threading: pure functions and plain values.

#include <cstdint>

enum class UpdateState : int {
  UPDATE_STATE_WAIT_NETWORK = 0,  // the controller: network up or a check request
  UPDATE_STATE_PERIODIC = 1,      // the periodic countdown or a check request
  UPDATE_STATE_QUERY = 2,         // the update server, then the answer to an offer
  UPDATE_STATE_LOCAL = 3,         // the USB key's images, then the confirmation
  UPDATE_STATE_DOWNLOAD = 4,      // the pending countdown, then the downloads
  UPDATE_STATE_VERIFY = 5,        // the digests, then the confirmation
  UPDATE_STATE_FLASH = 6,         // the flash writes
  UPDATE_STATE_DONE = 7,          // clean up, restart the periodic countdown
  UPDATE_STATE_FAILED = 8,        // clean up, next check in 23 to 25 hours
  UPDATE_STATE_EXIT = 10,         // the loop ends
  UPDATE_STATE_SCHEDULED = 11,    // the delay countdown the server asked for
};

enum class UpdateEvent : int {
  kStop,              // SIGTERM or SIGINT
  kNetworkUp,         // the controller reported the network up
  kCheckServer,       // check request: ask the update server
  kCheckUsbKey,       // check request: look on the USB key
  kCountdownDue,      // the periodic or delay countdown reached 0
  kDelayInterrupted,  // a controller record ended the delay countdown
  kQueryFailed,       // the update server could not be asked
  kNothingToDo,       // nothing due, nothing newer, or an empty download list
  kUpdateDue,         // downloads to do (now or after the pending countdown)
  kDelayScheduled,    // the server asked for the next query after a delay
  kOfferDeclined,     // the controller declined the offer (twice)
  kNoAnswer,          // the controller did not answer within its time limit
  kSendFailed,        // a record could not be written to the controller
  kDownloaded,        // every image and digest file arrived
  kDownloadFailed,
  kReadyConfirmed,  // digests matched (or USB images read) and confirmed
  kCancelled,       // the controller cancelled the write
  kNoImages,        // no image with its digest file
  kDigestMismatch,  // an image did not match its digest
  kLocalError,      // the USB key could not be read, or an image on it was refused
  kFlashed,
  kFlashFailed,
  kCleanedUp,  // the clean-up of DONE or FAILED ran
};

const char* ToString(UpdateState state);
const char* ToString(UpdateEvent event);

// The state that follows state on event. A pair that the agent never
// produces leads to UPDATE_STATE_FAILED, whose clean-up always returns to
// the periodic countdown, so no mistake can loop or write flash.
UpdateState UpdateTransition(UpdateState state, UpdateEvent event);
