#include "audio/streams/TMAEntClientHttpRadio.h"

#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

#include "audio/streams/TBrisvalAudioRadioAnswer.h"
#include "audio/streams/TBrisvalAudioRadioRequest.h"
#include "audio/streams/TBrisvalAudioRedirect.h"
#include "audio/streams/TMAListenerEntClientHttpRadio.h"
#include "framework/net/TMAListenerEntClient.h"

namespace {

TMAString ToTMA(const std::string& text) {
  TMAString s;
  s.SetData(text.data(), static_cast<int>(text.size()));
  return s;
}

std::string FromTMA(const TMAString& text) { return std::string(text.GetString()); }

}  // namespace

TMAEntClientHttpRadio::TMAEntClientHttpRadio(PlatformClock* wallClock)
    : metaInt(-1),
      streamKind(0),
      startBytes("0"),
      startTimeMs("0"),
      contentLength(0),
      authMode(0),
      redirected(0),
      redirectCount(0),
      radioListener(nullptr),
      clock(wallClock) {
  SetClock(wallClock);
}

TMAEntClientHttpRadio::~TMAEntClientHttpRadio() = default;

bool TMAEntClientHttpRadio::Open(const StreamTarget& target, fd_set& masterSet) {
  SetStartPosition(target.startByte, target.startSeconds);
  SetAuthMode(target.authMode);
  fileTarget = target.file;
  if (!Connect(target.host, target.address, target.port, target.path, TMAString(""))) return false;
  AddToMasterSet(masterSet);
  SetReadRate(-1);
  return true;
}

void TMAEntClientHttpRadio::Serve(const fd_set& set) {
  // A file's body told without a length (HTTP/1.0) ends with the server's
  // close: once the server has closed its end and every byte it sent has
  // been read, the byte reached is the file's size. A reset is no end.
  if (closeEndsBody && connected && FD_ISSET(fd, &set) && PeerFinished()) {
    totalLength = bodyReached;
    closeEndsBody = false;
  }
  OnReadable(set);
  CheckHeaderDeadline();
}

bool TMAEntClientHttpRadio::PeerFinished() const {
  pollfd p{fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1 || (p.revents & (POLLERR | POLLRDHUP)) != POLLRDHUP) return false;
  int unread = 0;
  return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
}

void TMAEntClientHttpRadio::SetStartPosition(int64_t startByte, int startSeconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(startByte));
  startBytes = text;
  requestStart = startByte;
  // Widened: a position of more than 24 days would overflow an int in ms.
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(startSeconds) * 1000);
  startTimeMs = text;
}

void TMAEntClientHttpRadio::SetAuthMode(int mode) { authMode = mode; }

bool TMAEntClientHttpRadio::Connect(const TMAString& host, const TMAString& address, uint16_t port,
                                    const TMAString& path, const TMAString& extraHeaders) {
  // A new stream: redirects count from zero again, whatever became of the
  // previous stream's chain.
  redirectCount = 0;
  repositioning = false;
  retriedWithoutRange = false;
  reach = streamReach;
  if (connected) {
    // A connection still open (a reposition's, made after its owner last
    // saw a close) ends here, out of the owner's set: the new request
    // replaces it.
    if (radioListener != nullptr) radioListener->Unwatch(this);
    CloseQuietly();
  }
  authHost = authMode == 1 ? FromTMA(host) : std::string();
  return SendRequest(FromTMA(host), FromTMA(address), port, FromTMA(path), extraHeaders);
}

bool TMAEntClientHttpRadio::SendRequest(const std::string& host, const std::string& address,
                                        uint16_t port, const std::string& path,
                                        const TMAString& extraHeaders) {
  metaInt = -1;
  streamKind = 0;
  contentLength = 0;
  totalLength = 0;
  closeEndsBody = false;
  skipLeft = 0;
  baseExtraHeaders = extraHeaders;
  redirected = 0;
  answerHeader.Reset();
  chunkedBody = false;
  chunks.Reset();
  requestHost = host;
  requestAddress = address;
  requestPort = port;
  requestPath = path;
  // The credentials go to the host the owner named and nowhere else.
  authUsed = authMode == 1 && radioListener != nullptr && !authHost.empty() &&
             strcasecmp(host.c_str(), authHost.c_str()) == 0;

  TBrisvalAudioRadioRequest request;
  request.authenticated = authUsed;
  request.startBytes = FromTMA(startBytes);
  request.withRange = !withoutRange;
  withoutRange = false;
  request.startTimeMs = FromTMA(startTimeMs);
  if (authUsed) {
    radioListener->GetMacAddress(this, macAddress);
  }
  const time_t now = clock->Time();
  request.clientGuid = TBrisvalAudioRadioRequest::MakeClientGuid(now);
  std::string requestPathText = path;
  if (authUsed) {
    TMAString location;
    radioListener->GetLocation(this, location);
    request.location = FromTMA(location);
    request.timeOffset =
        TBrisvalAudioRadioRequest::FormatTimeOffset(TBrisvalAudioRadioRequest::LocalOffset(now));
    TMAString password;
    TMAString salt;
    radioListener->MakePassword(this, macAddress, password, salt);
    request.password = FromTMA(password);
    request.salt = FromTMA(salt);
    TBrisvalAudioRadioRequest::AppendAuthQuery(requestPathText, FromTMA(macAddress),
                                               request.password, request.salt);
  }
  TMAString lines = extraHeaders;
  lines += request.Lines().c_str();

  // The base closes a connection whose request it could not write, and
  // that close must not reach the listener: the caller's false is the
  // only report of this failure (an OnClose as well would make the owner
  // move on to a next URL twice).
  TMAListenerEntClient* saved = listener;
  listener = nullptr;
  const bool sent = Get(ToTMA(host), ToTMA(address), port, ToTMA(requestPathText), lines);
  listener = saved;
  if (sent) {
    // The server's time begins with the request: the name look-up and the
    // connect before it (a helper that starts slowly on a busy machine)
    // are not taken from it.
    headerDeadlineUs = clock->MonotonicUs() + int64_t{kHeaderSeconds} * 1000000;
    return true;
  }
  if (connected) {
    CloseQuietly();
  }
  return false;
}

void TMAEntClientHttpRadio::CloseQuietly() {
  TMAListenerEntClient* saved = listener;
  listener = nullptr;
  Close();
  listener = saved;
}

void TMAEntClientHttpRadio::OnData(const char* data, uint16_t len) {
  if (answerHeader.IsComplete()) {
    PassBody(data, len);
    return;
  }
  size_t bodyStart = 0;
  const TBrisvalAudioHttpHeader::Progress progress =
      answerHeader.Append(reinterpret_cast<const uint8_t*>(data), len, bodyStart);
  if (progress == TBrisvalAudioHttpHeader::Progress::More) {
    return;
  }
  if (progress == TBrisvalAudioHttpHeader::Progress::TooLong) {
    // No status can be trusted from a header that never ended.
    header = "";
    Close();
    return;
  }
  headerDone = 1;
  header = answerHeader.Text().c_str();
  HandleHeader(data + bodyStart, static_cast<uint16_t>(len - bodyStart));
}

bool TMAEntClientHttpRadio::Reposition(int64_t offset) {
  if (requestHost.empty() || offset < 0) {
    return false;
  }
  if (radioListener != nullptr) {
    radioListener->Unwatch(this);
  }
  if (connected) {
    CloseQuietly();
  }
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(offset));
  startBytes = text;
  requestStart = offset;
  repositioning = true;
  // Copies: SendRequest overwrites the request members it is given.
  const std::string host = requestHost;
  const std::string address = requestAddress;
  const std::string path = requestPath;
  const TMAString extra = baseExtraHeaders;
  if (!SendRequest(host, address, requestPort, path, extra)) {
    repositioning = false;
    return false;
  }
  if (radioListener != nullptr) {
    radioListener->Watch(this);
  }
  return true;
}

long TMAEntClientHttpRadio::DeadlineUs() const {
  if (!connected || answerHeader.IsComplete()) return -1;
  return static_cast<long>(std::max<int64_t>(headerDeadlineUs - clock->MonotonicUs(), 0));
}

bool TMAEntClientHttpRadio::CheckHeaderDeadline() {
  if (!connected || answerHeader.IsComplete() || clock->MonotonicUs() < headerDeadlineUs) {
    return false;
  }
  header = "";
  Close();
  return true;
}

void TMAEntClientHttpRadio::HandleHeader(const char* body, uint16_t bodyLength) {
  const TBrisvalAudioRadioAnswer answer = TBrisvalAudioRadioAnswer::Read(answerHeader, authUsed);

  if (authUsed && !answer.proof.empty() && !answer.newToken.empty() && radioListener != nullptr) {
    radioListener->CheckNewToken(this, macAddress, ToTMA(answer.proof), ToTMA(answer.newToken));
  }
  if (answer.verdict == TBrisvalAudioRadioAnswer::Verdict::Redirect) {
    Redirect(answer.location);
    return;
  }
  redirectCount = 0;
  // A server that cannot serve ranges (a transcoded stream) may refuse the
  // "bytes=0-" every request carries: asked once more without it.
  if (answer.status == 406 && !repositioning && !authUsed && FromTMA(startBytes) == "0" &&
      !retriedWithoutRange) {
    retriedWithoutRange = true;
    if (radioListener != nullptr) radioListener->Unwatch(this);
    CloseQuietly();
    withoutRange = true;
    const std::string host = requestHost;
    const std::string address = requestAddress;
    const std::string path = requestPath;
    const TMAString extra = baseExtraHeaders;
    if (SendRequest(host, address, requestPort, path, extra)) {
      if (radioListener != nullptr) radioListener->Watch(this);
    } else {
      Close();
    }
    return;
  }
  if (repositioning) {
    // The same file from an offset: a partial answer from there, or the
    // whole file skipped up to there, continues it (a file's body told
    // without a length, too: it begins at the file's first byte).
    repositioning = false;
    if (answer.verdict != TBrisvalAudioRadioAnswer::Verdict::Accept ||
        answer.streamKind != TBrisvalAudioRadioAnswer::kKindPlain || !StartBody(answer) ||
        (answer.status != 206 && contentLength == 0 && (!fileTarget || answer.station))) {
      Close();
      return;
    }
    chunkedBody = answer.chunked;
    PassBody(body, bodyLength);
    return;
  }
  if (answer.status == 416 && requestStart > 0 && answer.rangeTotal == requestStart) {
    // Asked from the file's very end: every byte of it came before. (Only
    // a chunked body's last chunk tells that it is whole, and a connection
    // closed by a pause may have been cut just before it.) The file starts
    // here whole and empty; the answer's own page is not the file's.
    plainBody = true;
    contentLength = 0;
    skipLeft = 0;
    totalLength = answer.rangeTotal;
    bodyReached = answer.rangeTotal;
    acceptsRanges = true;
    if (radioListener != nullptr) radioListener->OnStreamStart(this, streamKind, metaInt);
    if (connected) Close();
    return;
  }
  contentType = ToTMA(answer.contentType);
  chunkedBody = answer.chunked;
  acceptsRanges = answer.acceptsRanges;
  metaInt = answer.metaInt;
  streamKind = answer.streamKind;
  if (answer.verdict == TBrisvalAudioRadioAnswer::Verdict::Refuse || !StartBody(answer)) {
    Close();
    return;
  }
  if (radioListener != nullptr) {
    radioListener->OnStreamStart(this, streamKind, metaInt);
  }
  // The owner may have stopped the stream while starting its player.
  if (connected) {
    PassBody(body, bodyLength);
  }
}

bool TMAEntClientHttpRadio::StartBody(const TBrisvalAudioRadioAnswer& answer) {
  contentLength = answer.contentLength;
  totalLength = 0;
  closeEndsBody = false;
  skipLeft = 0;
  plainBody = answer.streamKind == TBrisvalAudioRadioAnswer::kKindPlain;
  bodyReached = 0;
  // Only a file's answer says where its body lies: a live stream's body is
  // what plays now, whatever byte was asked for. A file's 200 begins at its
  // first byte even when no length tells it (an HTTP/1.0 body ended by the
  // close), unless a station's fields say it is live.
  const bool file = answer.streamKind == TBrisvalAudioRadioAnswer::kKindPlain &&
                    (answer.contentLength > 0 || answer.status == 206 ||
                     (fileTarget && !answer.station));
  if (!file) return true;
  int64_t start = 0;
  if (answer.status == 206) start = answer.rangeStart >= 0 ? answer.rangeStart : requestStart;
  if (start > requestStart) return false;
  // At most 18 digits each: the sum fits.
  totalLength = answer.rangeTotal > 0      ? answer.rangeTotal
                : answer.contentLength > 0 ? start + answer.contentLength
                                           : 0;
  skipLeft = requestStart - start;
  bodyReached = start;
  closeEndsBody = totalLength == 0 && !answer.chunked && answer.status == 200;
  if (contentLength > 0) contentLength = std::max<int64_t>(contentLength - skipLeft, 0);
  return true;
}

void TMAEntClientHttpRadio::PassBody(const char* data, uint16_t len) {
  TBrisvalAudioChunkedBody::Progress progress = TBrisvalAudioChunkedBody::Progress::More;
  if (chunkedBody) {
    unchunked.clear();
    progress = chunks.Feed(data, len, unchunked);
    data = unchunked.data();
    len = static_cast<uint16_t>(unchunked.size());
  }
  bodyReached += len;
  bool skipped = false;
  if (skipLeft > 0 && len > 0) {
    const uint16_t drop = static_cast<uint16_t>(std::min<int64_t>(skipLeft, len));
    skipLeft -= drop;
    data += drop;
    len = static_cast<uint16_t>(len - drop);
    skipped = len == 0;
  }
  if (keepContent) {
    content.AppendData(data, len);
  }
  if (listener != nullptr && !skipped && (len > 0 || !chunkedBody)) {
    listener->OnReceive(this, data, len);
  }
  // A plain file's last chunk tells its size where no header did: the
  // whole body is then here, and a resume plays it from the ring rather
  // than asking for the bytes past its end.
  if (progress == TBrisvalAudioChunkedBody::Progress::Done && plainBody && totalLength == 0) {
    totalLength = bodyReached;
  }
  // The last chunk ends the stream (the server may keep the connection),
  // and framing that makes no sense ends it too.
  if (progress != TBrisvalAudioChunkedBody::Progress::More && connected) {
    Close();
  }
}

void TMAEntClientHttpRadio::Redirect(const std::string& location) {
  if (redirected == 1 && redirectCount >= kMaxRedirects) {
    redirected = 0;
    Close();
    return;
  }
  ++redirectCount;
  const int oldFd = fd;
  if (radioListener != nullptr) {
    radioListener->Unwatch(this);
  }
  CloseQuietly();
  const TMAString savedHeader = header;

  // A remote host may not send the stream back into the device; the link
  // ports stay out of reach in every case (TMALocalAddress::Allows).
  if (reach == TMALocalAddress::Reach::Streams &&
      TMALocalAddress::OfResolved(peerAddress) == TMALocalAddress::Kind::Outside) {
    reach = TMALocalAddress::Reach::Remote;
  }
  TBrisvalAudioRedirect target;
  const bool parsed =
      TBrisvalAudioRedirect::Parse(location, requestHost, requestPort, requestPath, target);
  const TMAString extra = baseExtraHeaders;
  if (parsed && SendRequest(target.host, target.host, target.port, target.path, extra)) {
    redirected = 1;
    if (radioListener != nullptr) {
      radioListener->Watch(this);
    }
    return;
  }
  // Handled by the owner like the end of a connection: its OnClose reads
  // the redirect's status from the header.
  redirectCount = 0;
  header = savedHeader;
  headerDone = 1;
  fd = oldFd;
  if (listener != nullptr) {
    listener->OnClose(this);
  }
}
