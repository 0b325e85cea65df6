/*
 * Connects to an MMS server and runs the whole handshake synchronously inside Connect: hello,
 * transport, open file, header request, stream selection and start playing, each command followed
 * by a blocking read of the server's answer. ReadPacket feeds a shared input buffer to the parser
 * and refills it through GuardedRead, which waits at most kWaitMs. After the handshake, the kept
 * ASF header goes to the listener first on the next OnReadable. After it, each media packet is
 * padded to the header's packet size and passed on, while commands in the stream are answered with
 * a ping or end the connection.
 */
#include "audio/streams/TMAEntClientMMS.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/streams/TBrisvalAudioMmsCommand.h"
#include "audio/streams/TBrisvalAudioRadioRequest.h"
#include "framework/net/TMAListenerEntClient.h"

namespace {

// One read fills the input buffer up to this size; bytes not yet parsed stay between inputStart
// and inputEnd across calls.
constexpr size_t kReadChunk = 16384;
// A server that keeps sending pings or unrelated commands instead of the
// answer cannot hold the handshake for ever.
constexpr int kMaxSkippedPackets = 256;

constexpr uint16_t kHello = 0x01;
constexpr uint16_t kTransport = 0x02;
constexpr uint16_t kOpenFile = 0x05;
constexpr uint16_t kHeaderRequest = 0x15;
constexpr uint16_t kStreamSelection = 0x33;
constexpr uint16_t kStartPlaying = 0x07;

}  // namespace

// padded is sized once for the largest packet size SelectStreams accepts, so HandlePacket never
// has to grow it.
TMAEntClientMMS::TMAEntClientMMS(PlatformClock* wallClock)
    : clock(wallClock), input(kReadChunk), padded(kMaxPacketSize, 0) {
  SetClock(wallClock);
}

TMAEntClientMMS::~TMAEntClientMMS() = default;

// Empty: this client reads the socket itself, in OnReadable and in the handshake reads, and parses
// there.
void TMAEntClientMMS::OnData(const char*, uint16_t) {}

// Clearing listener around Close keeps the owner from hearing an OnClose; the saved listener is
// put back afterwards.
void TMAEntClientMMS::CloseQuietly() {
  TMAListenerEntClient* saved = listener;
  listener = nullptr;
  Close();
  listener = saved;
}

// The sequence number advances even when the write fails; Connect sets it to zero for each new
// connection.
bool TMAEntClientMMS::SendCommand(uint16_t command, uint32_t argument1, uint32_t argument2,
                                  const std::vector<uint8_t>& payload) {
  const std::vector<uint8_t> bytes =
      TBrisvalAudioMmsCommand::Encode(sequence, command, argument1, argument2, payload);
  ++sequence;
  if (!Write(bytes.data(), bytes.size())) {
    std::printf("write error\n");
    return false;
  }
  return true;
}

// Returns -1 when not connected, on a poll error or when nothing arrives within kWaitMs; otherwise
// read's result, 0 when the server closed. Only a positive count resets the buffer indices, and
// the read overwrites the buffer from its start.
int TMAEntClientMMS::GuardedRead() {
  if (!connected) {
    return -1;
  }
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    std::printf("IPCMMS: Read Alarm !!!\n");
    return -1;
  }
  if (ready < 0) {
    return -1;
  }
  ssize_t n;
  do {
    n = read(fd, input.data(), input.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    inputStart = 0;
    inputEnd = static_cast<size_t>(n);
  }
  return static_cast<int>(n);
}

// Loops until the parser yields a whole packet or fails; a read of zero or less (close, timeout,
// error) is reported as Error too.
TBrisvalAudioMmsParser::Result TMAEntClientMMS::ReadPacket() {
  for (;;) {
    if (inputStart < inputEnd) {
      size_t consumed = 0;
      const TBrisvalAudioMmsParser::Result r =
          parser.Feed(input.data() + inputStart, inputEnd - inputStart, consumed);
      inputStart += consumed;
      if (r == TBrisvalAudioMmsParser::Result::Error) {
        std::printf("[IPCMMS] %s\n", parser.ErrorText());
        return r;
      }
      if (r != TBrisvalAudioMmsParser::Result::More) {
        return r;
      }
    }
    const int n = GuardedRead();
    if (n <= 0) {
      std::printf("[IPCMMS] get_data read error: %d\n", n);
      return TBrisvalAudioMmsParser::Result::Error;
    }
  }
}

// Pings are answered and skipped; the first packet of any other kind counts as the answer, its
// content unchecked. After kMaxSkippedPackets pings it gives up.
bool TMAEntClientMMS::ReadAnswer() {
  for (int i = 0; i < kMaxSkippedPackets; ++i) {
    const TBrisvalAudioMmsParser::Result r = ReadPacket();
    if (r == TBrisvalAudioMmsParser::Result::Error) {
      return false;
    }
    if (r == TBrisvalAudioMmsParser::Result::Command &&
        parser.CommandNumber() == TBrisvalAudioMmsParser::kCommandPing) {
      SendCommand(TBrisvalAudioMmsParser::kCommandPing, 0, 0, {});
      continue;
    }
    return true;
  }
  return false;
}

// Collects HeaderData payloads into header until its last two bytes end the data object's header;
// media packets before that are dropped and pings answered.
bool TMAEntClientMMS::ReadHeader() {
  for (int i = 0; i < kMaxSkippedPackets; ++i) {
    const TBrisvalAudioMmsParser::Result r = ReadPacket();
    switch (r) {
      case TBrisvalAudioMmsParser::Result::HeaderData: {
        const int n = static_cast<int>(parser.PayloadLength());
        // Compared with the room left, so the sum cannot overflow: with 8,000 bytes held and a
        // capacity of 8,192, a 300-byte payload fails since 300 > 192.
        if (n > kHeaderCapacity - headerLength) {
          std::printf("header data read failed\n");
          return false;  // a header above 8,192 bytes cannot be kept
        }
        std::memcpy(header + headerLength, parser.Payload(), static_cast<size_t>(n));
        headerLength += n;
        // The data object's header ends with the reserved bytes 01 01.
        if (headerLength >= 2 && header[headerLength - 2] == 0x01 &&
            header[headerLength - 1] == 0x01) {
          return true;
        }
        break;
      }
      case TBrisvalAudioMmsParser::Result::Command:
        if (parser.CommandNumber() == TBrisvalAudioMmsParser::kCommandPing) {
          SendCommand(TBrisvalAudioMmsParser::kCommandPing, 0, 0, {});
        }
        break;
      case TBrisvalAudioMmsParser::Result::Media: break;
      default: std::printf("pre-header read failed\n"); return false;
    }
  }
  return false;
}

// Only ids whose kind the header reader set to 1, 2 or 3 are selected, in id order, up to
// kMaxStreams; the packet size must lie in 1..kMaxPacketSize because padded holds that many bytes.
bool TMAEntClientMMS::SelectStreams() {
  HeaderInfo info;
  for (int& kind : info.kinds) {
    kind = 0xFFFF;
  }
  if (!headerReader || !headerReader(header, headerLength, info)) {
    return false;
  }
  if (info.packetSize <= 0 || info.packetSize > kMaxPacketSize) {
    std::printf("[IPCMMS] unusable packet size %d\n", info.packetSize);
    return false;
  }
  packetSize = info.packetSize;
  streamCount = 0;
  for (int id = 0; id < kStreamNumbers && streamCount < kMaxStreams; ++id) {
    const int kind = info.kinds[id];
    if (kind == 1 || kind == 2 || kind == 3) {
      streamIds[streamCount++] = id;
    }
  }
  if (streamCount == 0) {
    std::printf("[IPCMMS] no stream to select\n");
    return false;
  }
  return true;
}

bool TMAEntClientMMS::Connect(const TMAString& host, const TMAString& address, uint16_t port,
                              const TMAString& path) {
  if (connected) {
    CloseQuietly();
  }
  // A new connection starts from nothing: no header, sequence or packet
  // state of an earlier one survives.
  sequence = 0;
  headerLength = 0;
  headerPending = 0;
  packetSize = 0;
  streamCount = 0;
  parser.Reset();
  // During the handshake media payloads are bounded by kMaxPacket; after success by the header's
  // packetSize.
  parser.SetMaxMedia(TBrisvalAudioMmsParser::kMaxPacket);
  inputStart = inputEnd = 0;

  std::vector<uint8_t> openFile;
  if (!TBrisvalAudioMmsCommand::OpenFilePayload(path.GetString(), openFile)) {
    std::printf("[IPCMMS] file name too long\n");
    return false;
  }
  if (!TMAEntClient::Connect(address, port)) {
    return false;
  }
  const std::string guid = TBrisvalAudioRadioRequest::MakeClientGuid(clock->Time());
  // The chain stops at the first failing step; the answers to hello and transport are read only to
  // check for errors.
  bool ok = SendCommand(kHello, 0, 0x0004000B,
                        TBrisvalAudioMmsCommand::HelloPayload(guid, host.GetString())) &&
            ReadPacket() != TBrisvalAudioMmsParser::Result::Error &&
            SendCommand(kTransport, 0, 0, TBrisvalAudioMmsCommand::TransportPayload()) &&
            ReadPacket() != TBrisvalAudioMmsParser::Result::Error &&
            SendCommand(kOpenFile, 0, 0, openFile) && ReadAnswer() &&
            SendCommand(kHeaderRequest, 1, 0, TBrisvalAudioMmsCommand::HeaderRequestPayload()) &&
            ReadHeader() && SelectStreams();
  if (ok) {
    // Low 16 bits all ones, high 16 bits the first selected stream id: id 2 gives 0x0002FFFF.
    const uint32_t first = 0xFFFFu | (static_cast<uint32_t>(streamIds[0]) << 16);
    ok = SendCommand(kStreamSelection, static_cast<uint32_t>(streamCount), first,
                     TBrisvalAudioMmsCommand::StreamSelectionPayload(streamIds, streamCount)) &&
         ReadAnswer() &&
         SendCommand(kStartPlaying, 1, first,
                     TBrisvalAudioMmsCommand::StartPlayingPayload(startPosition));
  }
  // A connection that ended during the handshake is a failure too; the close stays quiet, so false
  // is the only report.
  if (!ok || !connected) {
    if (connected) {
      CloseQuietly();
    }
    return false;
  }
  parser.SetMaxMedia(static_cast<size_t>(packetSize));
  // headerPending makes the next OnReadable pass the kept header to the listener before any media
  // packet.
  headerPending = headerLength;
  return true;
}

bool TMAEntClientMMS::HandlePacket(TBrisvalAudioMmsParser::Result result) {
  switch (result) {
    case TBrisvalAudioMmsParser::Result::Media: {
      const size_t n = parser.PayloadLength();  // at most packetSize, checked by the parser
      // A short packet is completed with zeros so the listener always gets packetSize bytes: with
      // packetSize 3,200 and a 2,900-byte payload, 300 zeros follow.
      std::memcpy(padded.data(), parser.Payload(), n);
      std::memset(padded.data() + n, 0, static_cast<size_t>(packetSize) - n);
      if (listener != nullptr) {
        listener->OnReceive(this, reinterpret_cast<const char*>(padded.data()),
                            static_cast<uint16_t>(packetSize));
      }
      return true;
    }
    case TBrisvalAudioMmsParser::Result::Command:
      // Every command inside the stream must carry the signature, or the connection ends.
      if (!parser.Signed()) {
        std::printf("missing signature\n");
        return false;
      }
      switch (parser.CommandNumber()) {
        case TBrisvalAudioMmsParser::kCommandPing:
          SendCommand(TBrisvalAudioMmsParser::kCommandPing, 0, 0, {});
          return true;
        case TBrisvalAudioMmsParser::kCommandEndOfStream:
          std::printf("MAIPCMMS: Fin du stream !\n");
          return false;
        // An open-file answer arriving mid-stream is accepted and ignored.
        case kOpenFile: return true;
        default: std::printf("unknown command %02x\n", parser.CommandNumber()); return false;
      }
    case TBrisvalAudioMmsParser::Result::HeaderData:
      // Header bytes in the middle of the stream: not a media packet and
      // not a signed command.
      std::printf("missing signature\n");
      return false;
    default: std::printf("MAIPCMMS: %s\n", parser.ErrorText()); return false;
  }
}

// Returns false only when the socket is not ready in the set; true whenever it acted, even if it
// closed the connection.
bool TMAEntClientMMS::OnReadable(const fd_set& set) {
  if (!connected || !FD_ISSET(fd, &set)) {
    return false;
  }
  if (headerPending > 0) {
    const int n = headerPending;
    // Cleared before the call so the header goes out once, even if the listener reacts by closing.
    headerPending = 0;
    if (listener != nullptr) {
      listener->OnReceive(this, reinterpret_cast<const char*>(header), static_cast<uint16_t>(n));
    }
    if (!connected) {
      return true;  // the owner closed the client
    }
  }
  // A new read happens only when every earlier byte was parsed; a read error or the server's close
  // ends the connection with the listener's OnClose.
  if (inputStart >= inputEnd) {
    ssize_t n;
    do {
      n = read(fd, input.data(), input.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      std::printf("[IPCMMS] GMPGetData read error: %d\n", static_cast<int>(n));
      Close();
      return true;
    }
    inputStart = 0;
    inputEnd = static_cast<size_t>(n);
  }
  // Parses until the input is used up, the parser needs more bytes, or the connection closes (the
  // listener may close it from OnReceive).
  while (inputStart < inputEnd && connected) {
    size_t consumed = 0;
    const TBrisvalAudioMmsParser::Result r =
        parser.Feed(input.data() + inputStart, inputEnd - inputStart, consumed);
    inputStart += consumed;
    if (r == TBrisvalAudioMmsParser::Result::More) {
      break;
    }
    if (!HandlePacket(r)) {
      // Leftover input is dropped with the close so none of it reaches a later parse.
      inputStart = inputEnd = 0;
      Close();
      return true;
    }
  }
  return true;
}

bool TMAEntClientMMS::Open(const StreamTarget& target, fd_set& masterSet) {
  // Set before Connect, whose start-playing command is built from startPosition.
  startPosition = target.startSeconds;
  if (!Connect(target.host, target.address, target.port, target.path)) return false;
  AddToMasterSet(masterSet);
  SetReadRate(-1);
  return true;
}
