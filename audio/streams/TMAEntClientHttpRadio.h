#pragma once

#include <cstdint>
#include <string>

#include "audio/streams/TBrisvalAudioChunkedBody.h"
#include "audio/streams/TBrisvalAudioHttpHeader.h"
#include "audio/streams/TBrisvalAudioSocketStreamClient.h"
#include "framework/net/TMAEntClientHttp.h"
#include "framework/text/TMAString.h"
#include "platform/PlatformClock.h"

class TMAListenerEntClientHttpRadio;
struct TBrisvalAudioRadioAnswer;

// TMAEntClientHttpRadio: the audio engine's client for every stream fetched
// over HTTP: internet radio with ICY metadata, audio files, MMS over HTTP,
// and the radio service's own streams with its authentication.
//
// It sends a media player's request (start position, client identifier, in
// authentication mode the service's credentials), reads the answer header
// to decide the kind of stream, follows redirects (at most 10 in a row),
// refuses play-lists, text and error answers by closing, and hands every
// body byte to the client listener's OnReceive. It never closes because of
// what the body holds; the server's close or the owner's ends a stream.
//
// Credentials go only to the host the owner asked for: a redirect to another
// host is followed without them, and a new token is only taken from an
// answer to a request that carried them. Nothing here logs header lines,
// passwords or tokens.
//
// A header that does not end within TBrisvalAudioHttpHeader::kMaxHeader
// bytes, or within kHeaderSeconds of the request (CheckHeaderDeadline, on
// every pass of the owner's loop), closes the connection (the owner sees a
// close without a status): a server that drips its header cannot hold the
// stream.
//
// A chunked body (Transfer-Encoding: chunked, which some HTTP/1.1 servers
// send even to an HTTP/1.0 request) has its framing taken out before the
// owner sees it; its last chunk ends the stream like a close.
//
// Where a connection may lead: `streamReach` for the owner's requests; a
// redirect from a remote host may not lead back to the device at all
// (TMALocalAddress::Reach::Remote), and no redirect may reach the link
// ports of the appliance's own programs.
//
// The owner builds one object, sets `listener`, `radioListener` and
// keepContent := 0, and reuses it for every HTTP stream; it serves the
// socket from its select loop.
//
// Threading: the loop's thread. A redirect runs inside OnReadable and
// blocks the loop for its look-up and connect.
class TMAEntClientHttpRadio : public TBrisvalAudioSocketStreamClient<TMAEntClientHttp> {
 public:
  static constexpr int kMaxRedirects = 10;
  static constexpr int kHeaderSeconds = 10;

  // clock: the wall clock for the client identifier and the local time
  // offset; it also paces the reads.
  explicit TMAEntClientHttpRadio(PlatformClock* clock);
  ~TMAEntClientHttpRadio() override;

  // For the next request: the Range start in bytes and the stream time in
  // seconds.
  void SetStartPosition(int64_t startByte, int startSeconds);
  // 1: the next request carries the radio service's credentials.
  void SetAuthMode(int mode);

  // Starts a new stream: sends the request and returns whether it was
  // written. On false nothing is connected and the client listener hears
  // nothing (no OnClose): the return value is the only report. The
  // caller's strings are not changed.
  [[nodiscard]] bool Connect(const TMAString& host, const TMAString& address, uint16_t port,
                             const TMAString& path, const TMAString& extraHeaders);

  void OnData(const char* data, uint16_t len) override;

  // Asks for the current stream again from byte offset (a range request to
  // the host that gave the stream), closing the current connection without
  // the client listener's OnClose. The answer must be 206, or a file's 200
  // (whose body is skipped up to offset); it starts no new stream (no
  // OnStreamStart): its body continues the owner's input. False when
  // nothing was asked for (the listener hears nothing).
  [[nodiscard]] bool Reposition(int64_t offset);

  // Closes a connection whose answer header has not ended within
  // kHeaderSeconds of its request; true when it did.
  bool CheckHeaderDeadline();

  // The stream client: Open sets the start position and the
  // authentication mode, then connects without extra header lines; Serve
  // reads and then checks the header deadline; Seek is Reposition.
  [[nodiscard]] bool Open(const StreamTarget& target, fd_set& masterSet) override;
  const char* Scheme() const override { return "http://"; }
  int OpenedKind() const override { return -1; }
  void Serve(const fd_set& set) override;
  // The header deadline while an answer header is awaited.
  long DeadlineUs() const override;
  int AnswerStatus() const override { return GetStatus(0); }
  int64_t Length() const override { return contentLength; }
  int64_t TotalLength() const override { return totalLength; }
  bool Seekable() const override { return acceptsRanges; }
  [[nodiscard]] bool Seek(int64_t offset) override { return Reposition(offset); }

  // Of the last accepted answer header.
  TMAString contentType;
  int metaInt;
  uint8_t streamKind;
  // For the next request.
  TMAString startBytes;
  TMAString startTimeMs;
  // Of the last accepted answer header: the body bytes the listener gets
  // (past what is skipped); 0 when absent.
  int64_t contentLength;
  // The size of the whole file the answer's body belongs to; 0 when
  // unknown (a live stream, a file without a length).
  int64_t totalLength = 0;
  // A plain file's body (not a live stream's framing): the byte of the
  // file it has reached, so that a chunked body without a length that
  // ends with its last chunk tells the file's size.
  bool plainBody = false;
  int64_t bodyReached = 0;
  // A file's 200 told without a length and not chunked: the server's close
  // ends the body, and tells the file's size.
  bool closeEndsBody = false;
  // The server takes range requests (206, or Accept-Ranges: bytes).
  bool acceptsRanges = false;
  int authMode;
  // The device's MAC text, fetched for each authenticated request.
  TMAString macAddress;
  // The owner's extra header lines of the last Connect.
  TMAString baseExtraHeaders;
  // 1 while the current connection was made by a redirect.
  uint8_t redirected;
  // Redirects followed in a row.
  uint8_t redirectCount;
  TMAListenerEntClientHttpRadio* radioListener;
  // Where the owner's requests may lead.
  TMALocalAddress::Reach streamReach = TMALocalAddress::Reach::Anywhere;

 private:
  // One request, for the owner's Connect or for a redirect.
  bool SendRequest(const std::string& host, const std::string& address, uint16_t port,
                   const std::string& path, const TMAString& extraHeaders);
  void HandleHeader(const char* body, uint16_t bodyLength);
  // Where an accepted answer's body lies in the file, against the byte
  // asked for: a file's body that begins before it (a server that ignores
  // ranges answers 200 from the first byte) is skipped up to it, so the
  // listener always gets the stream from the byte it asked for. False when
  // the body begins after it (a gap the stream cannot have).
  bool StartBody(const TBrisvalAudioRadioAnswer& answer);
  void Redirect(const std::string& location);
  void PassBody(const char* data, uint16_t len);
  // The server has closed its end cleanly and nothing it sent is unread.
  bool PeerFinished() const;
  // Closes without the client listener's OnClose.
  void CloseQuietly();

  PlatformClock* clock;
  TBrisvalAudioHttpHeader answerHeader;
  // Monotonic time by which the answer header must have ended.
  int64_t headerDeadlineUs = 0;
  // The body's chunked framing, when the answer has one.
  bool chunkedBody = false;
  TBrisvalAudioChunkedBody chunks;
  std::string unchunked;
  // The request now in progress, to resolve a relative Location.
  std::string requestHost;
  std::string requestAddress;
  uint16_t requestPort = 0;
  // The request in progress continues the stream at an offset.
  bool repositioning = false;
  // The byte of the file the request in progress asks for.
  int64_t requestStart = 0;
  // The owner's stream is a file (StreamTarget::file).
  bool fileTarget = false;
  // Body bytes still to drop before the listener's first byte.
  int64_t skipLeft = 0;
  // The request goes without its Range line (after a 406 to bytes=0-).
  bool withoutRange = false;
  bool retriedWithoutRange = false;  // once per stream
  std::string requestPath;
  // The host the owner asked for in authentication mode.
  std::string authHost;
  // The current request carried the credentials.
  bool authUsed = false;
};
