/*
 * Implements the RealMedia RTSP client. Connect clears all state of any earlier connection, mutes
 * the listener and runs five request and reply exchanges through Exchange. Exchange writes a
 * request and calls WaitReply until HandleReply has counted one more complete reply in
 * repliesComplete. OnData feeds bytes to the reply parser until `streaming` is set, either by the
 * PLAY reply or by an RTP-Info header. From then on every byte goes to StreamData, which puts the
 * built file header first, converts RDT through `converter`, answers the server's own requests and
 * passes output to Deliver. Output made while `connecting` is held until the first OnReadable.
 */
#include "audio/streams/TMAEntClientRTSP.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "audio/streams/TBrisvalAudioRmffHeader.h"
#include "audio/streams/TBrisvalAudioSdpReader.h"
#include "framework/text/TextAffixes.h"
#include "framework/net/TMAListenerEntClient.h"

namespace {

// True when the line starts with the header's name; rest is then its value.
bool HeaderNamed(const std::string& line, std::string_view prefix, std::string& rest) {
  // The prefix carries the colon and one space, so "ETag:value" written without the space does not
  // match; rest is everything after the prefix.
  if (!StartsWithNoCase(line, prefix)) return false;
  rest = line.substr(prefix.size());
  return true;
}

}  // namespace

// readChunk fixes how many bytes each read in WaitReply asks for.
TMAEntClientRTSP::TMAEntClientRTSP()
    : userAgent("RealMedia Player Version 6.0.9.1235 (linux-2.0-libc6-i386-gcc2.95)"),
      playerStartTime("[28/03/2003:22:50:23 00:00]"),
      companyId("KnKV4M4I/B2FjJ1TToLycw=="),
      clientGuid("00000000-0000-0000-0000-000000000000"),
      clientId("Linux_2.4_6.0.9.1235_play32_RN01_EN_586"),
      language("en-US"),
      regionData(0),
      bandwidth(10485800),
      readChunk(kReadBufferSize) {}

TMAEntClientRTSP::~TMAEntClientRTSP() = default;

// Clearing the listener around Close keeps the owner from getting an OnClose; the listener is put
// back afterwards so later events still reach it.
void TMAEntClientRTSP::CloseQuietly() {
  TMAListenerEntClient* saved = listener;
  listener = nullptr;
  Close();
  listener = saved;
}

std::string TMAEntClientRTSP::Target() const {
  return std::string("rtsp://") + host.GetString() + ":" + std::to_string(port);
}

// Every request uses the current cseq; Connect increments it before building the text, so the
// first request carries Cseq 1.
std::string TMAEntClientRTSP::OptionsRequest() const {
  std::string t = "OPTIONS " + Target() + " RTSP/1.0\r\n";
  t += "Cseq: " + std::to_string(cseq) + "\r\n";
  t += std::string("User-Agent: ") + userAgent.GetString() + "\r\n";
  t += std::string("PlayerStarttime: ") + playerStartTime.GetString() + "\r\n";
  t += std::string("CompanyID: ") + companyId.GetString() + "\r\n";
  t += std::string("GUID: ") + clientGuid.GetString() + "\r\n";
  t += "RegionData: " + std::to_string(regionData) + "\r\n";
  t += std::string("ClientID: ") + clientId.GetString() + "\r\n\r\n";
  return t;
}

std::string TMAEntClientRTSP::DescribeRequest() const {
  std::string t = "DESCRIBE " + Target() + path.GetString() + " RTSP/1.0\r\n";
  t += "Cseq: " + std::to_string(cseq) + "\r\n";
  t += "Accept: application/sdp\r\n";
  // This dialect carries the bandwidth on this line.
  t += "User-Agent: " + std::to_string(bandwidth) + "\r\n";
  t += std::string("GUID: ") + clientGuid.GetString() + "\r\n";
  t += "RegionData: " + std::to_string(regionData) + "\r\n";
  t += std::string("ClientID: ") + clientId.GetString() + "\r\n";
  t += "SupportsMaximumASMBandwidth: 1\r\n";
  t += std::string("Language: ") + language.GetString() + "\r\n";
  t += "Require: com.real.retain-entity-for-setup\r\n\r\n";
  return t;
}

// sessionId here is the ETag (or Session) value that ParseHeader took from the DESCRIBE reply;
// streamId comes from the SDP.
std::string TMAEntClientRTSP::SetupRequest() const {
  std::string t = "SETUP " + Target() + path.GetString() +
                  "/streamid=" + std::to_string(description.streamId) + " RTSP/1.0\r\n";
  t += "Cseq: " + std::to_string(cseq) + "\r\n";
  t += std::string("If-Match: ") + sessionId.GetString() + "\r\n";
  t += "Transport: x-pn-tng/tcp;mode=play,rtp/avp/tcp;unicast;mode=play\r\n\r\n";
  return t;
}

std::string TMAEntClientRTSP::SetParameterRequest() const {
  std::string t = "SET_PARAMETER " + Target() + path.GetString() + " RTSP/1.0\r\n";
  t += "Cseq: " + std::to_string(cseq) + "\r\n";
  t += std::string("Session: ") + sessionId.GetString() + "\r\n";
  // The subscription list is what the SDP reader chose from the description's rule books.
  t += "Subscribe: " + description.subscribeList + "\r\n\r\n";
  return t;
}

std::string TMAEntClientRTSP::PlayRequest() const {
  std::string t = "PLAY " + Target() + path.GetString() + " RTSP/1.0\r\n";
  t += "Cseq: " + std::to_string(cseq) + "\r\n";
  t += std::string("Session: ") + sessionId.GetString() + "\r\n";
  t += "Range: npt=0-\r\n\r\n";
  return t;
}

bool TMAEntClientRTSP::Connect(const TMAString& newHost, const TMAString& newAddress,
                               const TMAString& newPath, uint16_t newPort) {
  host = newHost;
  address = newAddress;
  path = newPath;
  port = newPort;
  cseq = 0;
  streaming = 0;
  fileHeaderPending = 0;
  lastStatus = 0;
  // Nothing of an earlier connection may leak into this one: a stale
  // session, title or codec data would describe another stream.
  sessionId = "";
  description.Clear();
  reply.Reset();
  converter.Reset();
  fileHeader.clear();
  held.clear();
  replyIsSdp = false;
  playSent = false;
  // An open earlier connection is closed without an OnClose, because the owner is about to reuse
  // this client.
  if (connected) {
    CloseQuietly();
  }

  // The owner hears nothing until the set-up has succeeded.
  TMAListenerEntClient* saved = listener;
  listener = nullptr;
  // While connecting is set, Deliver stores media in `held` instead of calling the listener.
  connecting = true;
  bool ok = TMAEntClient::Connect(address, port);
  // The comma expression counts cseq and then exchanges; the && short-circuit means that after a
  // failure no later request is counted or sent.
  ok = ok && (++cseq, Exchange(OptionsRequest()));
  ok = ok && (++cseq, Exchange(DescribeRequest()));
  if (ok) {
    // selectedRule is saved and written back around Build, so the rule the SDP reader chose stays
    // in the description whatever Build does with it.
    uint16_t rule = description.selectedRule;
    ok = TBrisvalAudioRmffHeader::Build(description, rule, fileHeader);
    description.selectedRule = rule;
    if (!ok) {
      std::printf("RTSP: the stream description makes no RealMedia header\n");
    }
  }
  ok = ok && (++cseq, Exchange(SetupRequest()));
  ok = ok && (++cseq, Exchange(SetParameterRequest()));
  // playSent is set before PLAY goes out so that HandleReply treats that reply as the start of
  // media.
  ok = ok && (playSent = true, ++cseq, Exchange(PlayRequest()));
  connecting = false;
  listener = saved;
  // Success also needs an open socket and streaming set; held is emptied on failure so a failed
  // attempt's media never reaches a later OnReadable.
  if (!ok || !connected || !streaming) {
    if (connected) {
      CloseQuietly();
    }
    held.clear();
    return false;
  }
  return true;
}

// Success means a reply arrived that was not there before the write, and its status was 200.
bool TMAEntClientRTSP::Exchange(const std::string& text) {
  if (!Write(text.data(), text.size())) {
    return false;
  }
  const int before = repliesComplete;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyDeadlineMs);
  // The deadline is checked before each wait, so one request can last up to one more kWaitMs wait
  // past kReplyDeadlineMs.
  while (connected && repliesComplete == before) {
    if (std::chrono::steady_clock::now() >= deadline || !WaitReply()) {
      return false;
    }
  }
  return connected && repliesComplete > before && lastStatus == 200;
}

bool TMAEntClientRTSP::WaitReply() {
  if (!connected) {
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    return false;
  }
  ssize_t n;
  do {
    // A read of 0 (server closed) or an error closes the client; WaitReply still returns true
    // because the socket did become readable, and Exchange's loop then stops on !connected.
    n = read(fd, readChunk.data(), readChunk.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    OnData(readChunk.data(), static_cast<uint16_t>(n));
  } else {
    Close();
  }
  return true;
}

// One read can hold the end of one reply, another reply, or a reply followed by media. For
// example, a 500-byte read holding a 200-byte PLAY reply lets Append consume 200 bytes;
// HandleReply sets streaming, and the next pass sends the other 300 bytes to StreamData.
void TMAEntClientRTSP::OnData(const char* data, uint16_t len) {
  size_t offset = 0;
  while (offset < len && connected) {
    if (streaming) {
      StreamData(reinterpret_cast<const uint8_t*>(data) + offset, len - offset);
      return;
    }
    size_t consumed = 0;
    const TBrisvalAudioRtspMessage::Progress progress =
        reply.Append(data + offset, len - offset, consumed);
    offset += consumed;
    // Append consumed everything; the reply continues in a later read.
    if (progress == TBrisvalAudioRtspMessage::Progress::More) {
      return;
    }
    if (progress == TBrisvalAudioRtspMessage::Progress::TooLong) {
      std::printf("RTSP: reply too long\n");
      reply.Reset();
      Close();
      return;
    }
    HandleReply();
    reply.Reset();
  }
}

void TMAEntClientRTSP::HandleReply() {
  const int status = reply.Status();
  // A non-positive status is stored as 0, so it can never compare equal to 200.
  lastStatus = status > 0 ? static_cast<uint16_t>(status) : 0;
  // The reply is counted before the status check, so Exchange stops waiting on a refusal as well.
  ++repliesComplete;
  if (status != 200) {
    std::printf("RTSP: refused: %d\n", status);
    Close();
    return;
  }
  // The flag is reset for each reply; only this reply's Content-type may set it.
  replyIsSdp = false;
  ParseHeader(reply.Header(), true);
  if (replyIsSdp) {
    TBrisvalAudioSdpReader sdp(description, bandwidth);
    sdp.Feed(reply.Body().data(), reply.Body().size());
    sdp.Finish();
  }
  // Only the first 200 reply after PLAY starts streaming; fileHeaderPending makes StreamData put
  // the file header in front of the first media.
  if (playSent && !streaming) {
    // The PLAY reply: what follows is media.
    streaming = 1;
    fileHeaderPending = 1;
  }
}

void TMAEntClientRTSP::ParseHeader(const std::string& header, bool isReply) {
  struct Context {
    TMAEntClientRTSP* self;
    bool isReply;
  } context{this, isReply};
  // The callback captures nothing, so self and isReply reach it through the void pointer.
  TBrisvalAudioRtspMessage::Lines(
      header,
      [](const std::string& line, void* c) {
        Context& ctx = *static_cast<Context*>(c);
        std::string rest;
        // ETag and Session both set sessionId; the last such line in the header wins, in replies
        // and in server requests alike.
        if (HeaderNamed(line, "ETag: ", rest) || HeaderNamed(line, "Session: ", rest)) {
          ctx.self->sessionId = rest.c_str();
        } else if (HeaderNamed(line, "Content-type: ", rest)) {
          // Only replies are parsed as SDP; a server request's Content-type never triggers it.
          if (ctx.isReply && rest.find("application/sdp") != std::string::npos) {
            ctx.self->replyIsSdp = true;
          }
        } else if (HeaderNamed(line, "RTP-Info: ", rest)) {
          if (!ctx.self->streaming) {
            ctx.self->streaming = 1;
            ctx.self->fileHeaderPending = 1;
          }
        }
      },
      &context);
}

// outBuffer is rebuilt on every call, so each Deliver passes on only this call's output.
void TMAEntClientRTSP::StreamData(const uint8_t* data, size_t length) {
  outBuffer.clear();
  if (fileHeaderPending) {
    fileHeaderPending = 0;
    outBuffer = fileHeader;
  }
  std::vector<std::string> requests;
  // The converter appends RealMedia packets to outBuffer and returns any RTSP requests found
  // inside the interleaved stream.
  converter.Feed(data, length, outBuffer, requests);
  for (const std::string& request : requests) {
    TBrisvalAudioRtspMessage message;
    size_t consumed = 0;
    message.Append(request.data(), request.size(), consumed);
    ParseHeader(message.Header(), false);
    // The answer carries the server's own sequence number, so the server
    // can match it to its request.
    std::string number;
    // Without a CSeq field the answer uses this client's next own number instead.
    if (!message.Field("CSeq", number)) {
      number = std::to_string(++cseq);
    }
    const std::string answer =
        "RTSP/1.0 200 OK\r\nCseq: " + number + "\r\nSession: " + sessionId.GetString() + "\r\n\r\n";
    if (!Write(answer.data(), answer.size())) {
      std::printf("RTSP: answer not written\n");
    }
  }
  // Media is passed on after the answers are written, in the order it was converted.
  Deliver(outBuffer.data(), outBuffer.size());
}

// Empty output is skipped, so nothing is held or delivered for chunks that yield no packets.
void TMAEntClientRTSP::Deliver(const uint8_t* data, size_t length) {
  if (length == 0) {
    return;
  }
  if (connecting) {
    held.insert(held.end(), data, data + length);
    return;
  }
  // OnReceive takes 16-bit lengths.
  size_t offset = 0;
  while (offset < length && listener != nullptr && connected) {
    // For example, 150000 bytes go out as 65535, 65535 and 18930. The loop stops early when the
    // listener closes the client inside OnReceive.
    const size_t n = std::min<size_t>(length - offset, 65535);
    listener->OnReceive(this, reinterpret_cast<const char*>(data + offset),
                        static_cast<uint16_t>(n));
    offset += n;
  }
}

bool TMAEntClientRTSP::OnReadable(const fd_set& set) {
  if (!connected || !FD_ISSET(fd, &set)) {
    return false;
  }
  // Swapping empties `held` before delivery, so the held bytes go out once; if the listener closed
  // the client meanwhile, no read follows.
  if (!held.empty()) {
    std::vector<uint8_t> pending;
    pending.swap(held);
    Deliver(pending.data(), pending.size());
    if (!connected) {
      return true;
    }
  }
  return TMAEntClient::OnReadable(set);
}

bool TMAEntClientRTSP::Open(const StreamTarget& target, fd_set& masterSet) {
  if (!Connect(target.host, target.address, target.path, target.port)) return false;
  AddToMasterSet(masterSet);
  SetReadRate(-1);
  return true;
}
