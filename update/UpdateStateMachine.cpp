/*
 * Names each update state and event for logs, and maps a (state, event) pair to the next state.
 * UpdateTransition first tests the two events that apply in every state, then looks up the pair by
 * state. A pair that no case takes falls out of the switch to UPDATE_STATE_FAILED. The server and
 * USB paths meet at UPDATE_STATE_FLASH, and every path through DONE or FAILED goes back to
 * PERIODIC once the clean-up reports kCleanedUp.
 */
#include "update/UpdateStateMachine.h"

using S = UpdateState;
using E = UpdateEvent;

// A value outside the enumerators, such as one cast from an int, matches no case and gives "?";
// the switch has no default, so a compiler can warn about a new enumerator that has no name here.
const char* ToString(UpdateState state) {
  switch (state) {
    case S::UPDATE_STATE_WAIT_NETWORK: return "WAIT_NETWORK";
    case S::UPDATE_STATE_PERIODIC: return "PERIODIC";
    case S::UPDATE_STATE_QUERY: return "QUERY";
    case S::UPDATE_STATE_LOCAL: return "LOCAL";
    case S::UPDATE_STATE_DOWNLOAD: return "DOWNLOAD";
    case S::UPDATE_STATE_VERIFY: return "VERIFY";
    case S::UPDATE_STATE_FLASH: return "FLASH";
    case S::UPDATE_STATE_DONE: return "DONE";
    case S::UPDATE_STATE_FAILED: return "FAILED";
    case S::UPDATE_STATE_EXIT: return "EXIT";
    case S::UPDATE_STATE_SCHEDULED: return "SCHEDULED";
  }
  return "?";
}

// Same scheme as the state names: "?" for any value no case names.
const char* ToString(UpdateEvent event) {
  switch (event) {
    case E::kStop: return "stop";
    case E::kNetworkUp: return "network-up";
    case E::kCheckServer: return "check-server";
    case E::kCheckUsbKey: return "check-usb-key";
    case E::kCountdownDue: return "countdown-due";
    case E::kDelayInterrupted: return "delay-interrupted";
    case E::kQueryFailed: return "query-failed";
    case E::kNothingToDo: return "nothing-to-do";
    case E::kUpdateDue: return "update-due";
    case E::kDelayScheduled: return "delay-scheduled";
    case E::kOfferDeclined: return "offer-declined";
    case E::kNoAnswer: return "no-answer";
    case E::kSendFailed: return "send-failed";
    case E::kDownloaded: return "downloaded";
    case E::kDownloadFailed: return "download-failed";
    case E::kReadyConfirmed: return "ready-confirmed";
    case E::kCancelled: return "cancelled";
    case E::kNoImages: return "no-images";
    case E::kDigestMismatch: return "digest-mismatch";
    case E::kLocalError: return "local-error";
    case E::kFlashed: return "flashed";
    case E::kFlashFailed: return "flash-failed";
    case E::kCleanedUp: return "cleaned-up";
  }
  return "?";
}

UpdateState UpdateTransition(UpdateState state, UpdateEvent event) {
  // These two events are tested before the switch, so they apply in every state, UPDATE_STATE_EXIT
  // included.
  if (event == E::kStop) return S::UPDATE_STATE_EXIT;
  if (event == E::kSendFailed) return S::UPDATE_STATE_FAILED;
  switch (state) {
    case S::UPDATE_STATE_WAIT_NETWORK:
      if (event == E::kNetworkUp || event == E::kCheckServer) return S::UPDATE_STATE_QUERY;
      if (event == E::kCheckUsbKey) return S::UPDATE_STATE_LOCAL;
      break;
    case S::UPDATE_STATE_PERIODIC:
      if (event == E::kCountdownDue || event == E::kCheckServer) return S::UPDATE_STATE_QUERY;
      if (event == E::kCheckUsbKey) return S::UPDATE_STATE_LOCAL;
      break;
    // A check request during the delay countdown matches no case here, so it leads to FAILED
    // rather than to QUERY or LOCAL.
    case S::UPDATE_STATE_SCHEDULED:
      if (event == E::kCountdownDue) return S::UPDATE_STATE_QUERY;
      if (event == E::kDelayInterrupted) return S::UPDATE_STATE_PERIODIC;
      break;
    case S::UPDATE_STATE_QUERY:
      if (event == E::kQueryFailed) return S::UPDATE_STATE_FAILED;
      if (event == E::kNothingToDo || event == E::kOfferDeclined || event == E::kNoAnswer)
        return S::UPDATE_STATE_DONE;
      if (event == E::kUpdateDue) return S::UPDATE_STATE_DOWNLOAD;
      if (event == E::kDelayScheduled) return S::UPDATE_STATE_SCHEDULED;
      break;
    // The USB images are read and checked in LOCAL itself, so the confirmation goes straight to
    // FLASH, without DOWNLOAD or VERIFY.
    case S::UPDATE_STATE_LOCAL:
      if (event == E::kReadyConfirmed) return S::UPDATE_STATE_FLASH;
      if (event == E::kNothingToDo || event == E::kCancelled || event == E::kNoAnswer)
        return S::UPDATE_STATE_DONE;
      if (event == E::kLocalError) return S::UPDATE_STATE_FAILED;
      break;
    case S::UPDATE_STATE_DOWNLOAD:
      if (event == E::kDownloaded) return S::UPDATE_STATE_VERIFY;
      if (event == E::kDownloadFailed) return S::UPDATE_STATE_FAILED;
      break;
    case S::UPDATE_STATE_VERIFY:
      if (event == E::kReadyConfirmed) return S::UPDATE_STATE_FLASH;
      if (event == E::kCancelled || event == E::kNoAnswer) return S::UPDATE_STATE_DONE;
      if (event == E::kNoImages || event == E::kDigestMismatch) return S::UPDATE_STATE_FAILED;
      break;
    case S::UPDATE_STATE_FLASH:
      if (event == E::kFlashed) return S::UPDATE_STATE_DONE;
      if (event == E::kFlashFailed) return S::UPDATE_STATE_FAILED;
      break;
    // Both end states wait only for kCleanedUp; any other event falls through to FAILED, so FAILED
    // is repeated until its clean-up has run.
    case S::UPDATE_STATE_DONE:
    case S::UPDATE_STATE_FAILED:
      if (event == E::kCleanedUp) return S::UPDATE_STATE_PERIODIC;
      break;
    case S::UPDATE_STATE_EXIT: return S::UPDATE_STATE_EXIT;
  }
  // Example: DOWNLOAD with kCancelled matches no case and ends here as FAILED.
  return S::UPDATE_STATE_FAILED;
}
