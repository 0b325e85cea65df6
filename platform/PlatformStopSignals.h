#pragma once

// PlatformCatchStopSignals: points SIGTERM and SIGINT at handler, with an
// empty mask and no SA_RESTART, so that a blocking select, read or sleep
// returns EINTR and the program's loop sees its stop flag at once instead of
// at its next wake-up. The handler should do no more than set a
// sig_atomic_t or lock-free atomic flag. SIG_DFL puts the default action back
// (a forked child before it does its work).
//
// Threading: call it from the main thread before the loop starts (or in a
// child right after fork); the handler then runs on whichever thread takes
// the signal.
void PlatformCatchStopSignals(void (*handler)(int));
