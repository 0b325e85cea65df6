#pragma once

#include <sys/select.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioMmsParser.h"
#include "audio/streams/TBrisvalAudioSocketStreamClient.h"
#include "framework/net/TMAEntClient.h"
#include "framework/text/TMAString.h"
#include "platform/PlatformClock.h"

// TMAEntClientMMS: plays Windows Media streams over MMS on TCP (port 1755).
//
// Connect runs the whole handshake synchronously (hello, transport, open
// file, header request, stream selection, start playing), each wait for the
// server bounded by 5 seconds, and keeps the stream's ASF header. Then the
// owner's loop calls OnReadable, which first hands the ASF header to the
// listener's OnReceive and from then on turns each MMS media packet into
// one ASF data packet of exactly `packetSize` bytes (zero-padded), answers
// the server's pings and closes on the server's end of stream.
//
// Conventions of the stream clients: a failed Connect returns false, leaves
// nothing connected and sends no OnClose. Every size from the server is
// checked before use (see TBrisvalAudioMmsParser); the header, the packet
// size and the stream list are bounded by their buffers.
//
// The ASF header is read through `headerReader`, which the owner sets (the
// engine's ASF header reader); without it Connect fails.
//
// Threading: the loop's thread. Connect blocks it for the handshake.
class TMAEntClientMMS : public TBrisvalAudioSocketStreamClient<TMAEntClient> {
 public:
  static constexpr int kHeaderCapacity = 8192;
  static constexpr int kMaxStreams = 20;
  static constexpr int kStreamNumbers = 128;
  // A data packet reaches the owner in one OnReceive, whose length is 16 bits.
  static constexpr int kMaxPacketSize = 65535;
  static constexpr int kWaitMs = 5000;

  struct HeaderInfo {
    int packetSize = 0;
    // For each stream number: 1 video, 2 audio, 3 other, anything else none.
    int kinds[kStreamNumbers] = {};
  };
  using HeaderReader = std::function<bool(const uint8_t* header, int length, HeaderInfo& info)>;

  explicit TMAEntClientMMS(PlatformClock* clock);
  ~TMAEntClientMMS() override;

  // Never used: this client reads its socket itself.
  void OnData(const char* data, uint16_t len) override;

  [[nodiscard]] bool Connect(const TMAString& host, const TMAString& address, uint16_t port,
                             const TMAString& path);
  // False (nothing done) when not connected or the socket is not in set.
  bool OnReadable(const fd_set& set);

  // The stream client: the player's stream kind of its output (an ASF stream)
  // is known once Open succeeds.
  static constexpr int kPlayerStreamKind = 3;
  [[nodiscard]] bool Open(const StreamTarget& target, fd_set& masterSet) override;
  const char* Scheme() const override { return "mms://"; }
  int OpenedKind() const override { return kPlayerStreamKind; }
  void Serve(const fd_set& set) override { OnReadable(set); }

  HeaderReader headerReader;
  int packetSize = 0;
  uint32_t sequence = 0;
  int streamCount = 0;
  int streamIds[kMaxStreams] = {};
  uint8_t header[kHeaderCapacity] = {};
  int headerLength = 0;
  int headerPending = 0;
  // Start position in seconds for the start-playing command; the owner
  // sets it before each Connect.
  double startPosition = 0;

 private:
  bool SendCommand(uint16_t command, uint32_t argument1, uint32_t argument2,
                   const std::vector<uint8_t>& payload);
  // One read of whatever the socket holds, waiting at most 5 seconds.
  int GuardedRead();
  // Reads until the parser completes a packet (handshake).
  TBrisvalAudioMmsParser::Result ReadPacket();
  // A whole answer: pings are answered and skipped.
  bool ReadAnswer();
  bool ReadHeader();
  bool SelectStreams();
  // Streaming: handles the packet the parser completed; false ends the stream.
  bool HandlePacket(TBrisvalAudioMmsParser::Result result);
  void CloseQuietly();

  PlatformClock* clock;
  TBrisvalAudioMmsParser parser;
  // Bytes read from the socket and not yet given to the parser.
  std::vector<uint8_t> input;
  size_t inputStart = 0;
  size_t inputEnd = 0;
  std::vector<uint8_t> padded;
};
