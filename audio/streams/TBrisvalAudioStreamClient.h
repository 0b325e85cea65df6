#pragma once

#include <sys/select.h>

#include <cstdint>

#include "framework/text/TMAString.h"

class TMAEntClient;

// TBrisvalAudioStreamClient: what the audio main object asks of a stream
// client, whatever its protocol (HTTP, MMS over TCP, RealMedia RTSP). Each
// client is also a TMAEntClient: its bytes reach its listener's OnReceive
// and its end the listener's OnClose.
//
// Open follows the clients' convention: on false nothing is connected and
// no OnClose follows, the return value is the only report. The answer
// facts (status, length, ranges) and Seek belong to HTTP; the other
// clients keep the defaults.
//
// Threading: the loop's thread. Open may block it for the client's
// handshake (each wait bounded by the client).
class TBrisvalAudioStreamClient {
 public:
  // Where a stream is and where it starts.
  struct StreamTarget {
    TMAString host;
    TMAString address;
    uint16_t port = 0;
    TMAString path;
    int startSeconds = 0;
    int64_t startByte = 0;  // an HTTP Range start
    int authMode = 0;   // 1: an HTTP request with the radio service's credentials
    // A file, not a live stream: an HTTP answer's body (a 200 without a
    // range) begins at the file's first byte, whatever it tells of its
    // length, and is skipped up to startByte.
    bool file = false;
  };

  virtual ~TBrisvalAudioStreamClient() = default;

  // Connects to the target. On true the socket is in masterSet and read
  // in whole chunks (read rate -1).
  [[nodiscard]] virtual bool Open(const StreamTarget& target, fd_set& masterSet) = 0;
  // The URL scheme of the protocol ("http://", "mms://", "rtsp://").
  virtual const char* Scheme() const = 0;
  // The player's stream kind of an opened stream when the protocol fixes
  // it; -1 when the answer tells (the client's own stream start report).
  virtual int OpenedKind() const = 0;
  // One pass of the owner's loop: reads when the socket is ready in set,
  // and enforces the client's own deadlines.
  virtual void Serve(const fd_set& set) = 0;
  virtual bool IsOpen() const = 0;
  // Puts the socket in the owner's set, or takes it out.
  virtual bool Watch(fd_set& set) = 0;
  virtual void Unwatch(fd_set& set) = 0;
  // Closes a connected stream (the listener's OnClose).
  virtual void Stop() = 0;
  // -1: read whole chunks; a positive rate: bytes per second.
  virtual void Pace(int rate) = 0;
  // Microseconds until a paced socket may be read again (0: now, or not
  // paced; TMAEntClient::PaceWaitUs): until then the owner leaves it out
  // of its wait.
  virtual long ReadWaitUs() const = 0;
  // Microseconds until the client's own deadline, which Serve enforces
  // (negative: none).
  virtual long DeadlineUs() const { return -1; }
  // True when the listener's client is this one.
  virtual bool Is(const TMAEntClient* client) const = 0;

  // The last answer's status (0 when no complete header came).
  virtual int AnswerStatus() const { return 0; }
  // The last answer's body bytes from the byte asked for (its Content-Length
  // less what was skipped to reach that byte; 0 when absent).
  virtual int64_t Length() const { return 0; }
  // The size of the whole file the last answer's body belongs to (0 when
  // unknown): Length counts from the byte asked for, this from the file's
  // first byte.
  virtual int64_t TotalLength() const { return 0; }
  // The server takes range requests.
  virtual bool Seekable() const { return false; }
  // Asks for the current stream again from byte offset; false when
  // nothing was asked for.
  [[nodiscard]] virtual bool Seek(int64_t offset) {
    (void)offset;
    return false;
  }
};
