#pragma once

class TMAString;

// TMAEntDNS: host-name look-up through the helper program "./BrisvalDNS".
//
// Resolve starts "./BrisvalDNS <host>" from the working directory with its
// standard output on one end of a Unix socket pair, and reads the dotted
// address it writes up to a NUL byte. Every outgoing connection resolves
// through it, also one to 127.0.0.1. It blocks until the helper answers; it
// has no time limit of its own (the helper has its resolver's).
//
// A look-up leaves nothing behind: it waits for its own child only (never
// for other children of the program), the helper inherits no descriptor of
// the program but its standard input, output and error, and the program's
// signal actions are not touched. A host text starting with '-' (which the
// helper could take for an option) or an empty one is refused without a
// look-up.
//
// Threading: blocks the calling thread; the objects hold no state, so
// different threads may resolve at once.
class TMAEntDNS {
 public:
  TMAEntDNS() = default;
  virtual ~TMAEntDNS() = default;

  // True with the dotted address in address; false when the look-up
  // failed (address is then unchanged).
  bool Resolve(const TMAString& host, TMAString& address);
};
