#pragma once
// The audio engine's stream states: what a closed stream connection leads
// to, and where the reconnection of a file cut short stands. The main object
// gathers the facts of a close (StreamCloseFacts) and acts on the one
// outcome that StreamCloseOutcomeOf gives; a table test reads every case.
//
// Threading: pure functions and plain values.

#include <cstdint>

// A file stream cut short of its announced length is asked for again from
// the byte reached while the ring plays on: the reconnection is asked for
// (Asked) when the close is seen, then under way (UnderWay) from its
// connect until the answer says whether the server took the range.
enum class CutResume : uint8_t { kNone, kAsked, kUnderWay };

enum class StreamCloseOutcome : uint8_t {
  kIgnored,        // closed inside its own connect: the connect's result reports it
  kGiveUpUrl,      // an error status, or nothing came: the next URL, or the end
  kLiveGoesOn,     // a live stream: the ring plays, the end of input is handled later
  kSeekReconnect,  // a seek closed it: asked for again at the offset on the next pass
  kEnd,            // a stop was asked for: the playback ends
  kPlayOut,        // the ring plays out what it holds (or a pause waits for its resume)
  kResumeCut,      // a file cut short: the rest is asked for while the ring plays on
};

struct StreamCloseFacts {
  bool insideConnect = false;  // the close came from within the client's own Connect
  bool httpClient = false;     // the HTTP client (which has an answer status)
  int status = 0;              // the HTTP answer's status (HTTP client only)
  bool dataSeen = false;       // bytes of this connection reached the player
  bool liveStream = false;
  bool paused = false;
  bool seekPending = false;
  bool stopRequested = false;
  bool formatUnsupported = false;  // the player found the format unplayable
  bool plainFile = false;          // HTTP, kind 0, with a Content-Length
  bool shortOfLength = false;      // fewer body bytes than the Content-Length
};

StreamCloseOutcome StreamCloseOutcomeOf(const StreamCloseFacts& facts);
const char* ToString(StreamCloseOutcome outcome);
