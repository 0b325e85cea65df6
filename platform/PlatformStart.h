#pragma once

// PlatformStart: the first call of every program's main.
//
//   int main() {
//       if (!PlatformStart("BrisvalKernel"))
//           return 1;
//       ...
//   }
//
// Host build: refuses (prints why on standard error and returns false) when
// BRISVAL_ROOT is unset, empty, not a folder, or the machine's root "/", so a
// program on a PC can never write the machine's /etc or /dev.
// It then sets BRISVAL_ROOT to its canonical absolute form.
// Every build: ignores SIGPIPE, so that a write to a pipe or a FIFO whose
// reader has gone returns an error instead of ending the program (sockets
// also write with MSG_NOSIGNAL), and applies the time zone
// (PlatformTimeZone::Apply).
//
// Threading: call it once, first, before any other thread starts.
[[nodiscard]] bool PlatformStart(const char* programName);
