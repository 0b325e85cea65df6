#pragma once
// The audio engine's stream states: what a closed stream connection leads
// to, and where the reconnection of a file cut short stands. The main object
// gathers the facts of a close (StreamCloseFacts) and acts on the one
// outcome that StreamCloseOutcomeOf gives; a table test reads every case.
//
// Threading: pure functions and plain values.

#include <cstdint>

#include "audio/AudioFormatTraits.h"

// A file stream cut short of its announced length is asked for again from
// the byte reached while the ring plays on: the reconnection is asked for
// (Asked) when the close is seen, until its connect. (An answer that
// ignores the range is skipped up to that byte by the HTTP client.)
enum class CutResume : uint8_t { kNone, kAsked };

enum class StreamCloseOutcome : uint8_t {
  kIgnored,        // closed inside its own connect: the connect's result reports it
  kGiveUpUrl,      // an error status, or nothing came: the next URL, or the end
  kLiveGoesOn,     // a live stream: the ring plays, the end of input is handled later
  kSeekReconnect,  // a seek closed it: asked for again at the offset on the next pass
  kEnd,            // a stop was asked for: the playback ends
  kPlayOut,        // the ring plays out what it holds (or a pause waits for its resume)
  kResumeCut,      // a file cut short: the rest is asked for while the ring plays on
  kRetryRest,      // the rest of a file came refused or empty: asked for once more
  kRestRefused,    // ... and again: the file fails once the ring has played out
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
  bool plainFile = false;          // HTTP, kind 0, of a known whole size
  bool shortOfLength = false;      // the bytes reached fall short of the whole size
  // The engine closed it itself for a pause or a seek: the close goes
  // where that asked, whatever the connection had brought so far (a
  // resumed file's answer may not have brought its header or a byte yet).
  bool asked = false;
  // The request asked for a file from a byte past its first (a resume, a
  // seek, the rest of a cut file, a jump of the demuxer), and was already
  // asked again once without a byte coming.
  bool continuation = false;
  bool retried = false;
};

StreamCloseOutcome StreamCloseOutcomeOf(const StreamCloseFacts& facts);
const char* ToString(StreamCloseOutcome outcome);

// What a pause does with the stream. A pause that comes while the decoder
// opens, waiting inside its read for the network (or for the rest of a
// file cut short, which a paused playback does not ask for), cuts that
// open short: the bytes it read are gone with it, so the resume asks for
// the stream again from where the player's stream began, as a seek to the
// held position does.
enum class PauseWay : uint8_t {
  kHold,           // a local file, or a stream whose connection has ended: the player holds
  kCloseKeepRing,  // the connection closes; the ring keeps what came, the resume asks for the rest
  kCloseRestart,   // the connection closes; the resume starts the stream again
};
struct PauseFacts {
  bool networkStream = false;
  bool connectionOpen = false;
  bool decoderOpening = false;  // the decoder is inside the session, waiting for input
  bool reconnectPending = false;  // the connection has ended and its rest is asked for
};
PauseWay PauseWayOf(const PauseFacts& facts);

// How a paused playback resumes.
enum class ResumeWay : uint8_t {
  kLocalFile,  // the player goes on with the file
  kFromRing,   // the whole HTTP body is in the ring: nothing to fetch again
  kReconnect,  // the stream is asked for again from the byte reached
};
struct ResumeFacts {
  bool networkStream = false;
  bool mms = false;
  bool seekPending = false;
  bool plainFile = false;  // HTTP, kind 0, of a known whole size
  bool bodyHere = false;   // the whole size is within the bytes received
};
ResumeWay ResumeWayOf(const ResumeFacts& facts);

// What a seek does. A file, and a network container whose input can be
// asked for from any byte, are sought by the open decoder's demuxer (the
// input follows it). A network stream of frames is asked for again from
// the byte of the second. A seek that comes before the decoder has opened
// waits for it: then the format is known.
enum class SeekWay : uint8_t {
  kLocalFile,           // the player's demuxer seeks in the file
  kRefused,             // a live stream, a format that does not seek, no byte rate
  kInDemuxer,           // the open decoder's demuxer seeks; its input restarts where it says
  kAtOpen,              // the decoder has not opened yet: the seek waits for it
  kCloseThenReconnect,  // the connection's close asks for the stream at the offset
  kReconnectNow,        // the connection has ended (the ring plays out): asked for at once
  kAtResume,            // paused with the connection ended: the resume asks at the offset
};
struct SeekFacts {
  bool networkStream = false;
  bool liveStream = false;
  bool rateKnown = false;
  bool connectionClosed = false;
  bool paused = false;
  bool decoderOpen = false;     // the decoder decodes (its format is known)
  bool seekableInput = false;   // the input can be asked for from any byte
  FormatSeek format = FormatSeek::kNone;  // of a network stream (kNone: not known yet)
};
SeekWay SeekWayOf(const SeekFacts& facts);

// Whether a command from the controller waits until the decoder has left
// the session. The network wait of the decoder's open serves the
// controller; a command that starts a new playback, or a resume that asks
// for the stream again, would start a new connection while the open still
// reads the old one, and the bytes of both would meet in one demuxer. Such
// a command, and every one after it, waits: the open is dropped first.
struct CommandFacts {
  bool sessionBusy = false;    // the decoder is inside the session
  bool othersWaiting = false;  // earlier commands wait already
  bool startsPlayback = false;  // a play command
  bool resumesStream = false;   // a pause command that resumes a paused network file
  bool sessionSeeking = false;  // the decoder seeks, reading the network input
  bool movesInput = false;      // a seek or a pause command
};
bool CommandWaitsForSession(const CommandFacts& facts);
