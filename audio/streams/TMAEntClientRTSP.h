#pragma once

#include <sys/select.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioRdtConverter.h"
#include "audio/streams/TBrisvalAudioRealDescription.h"
#include "audio/streams/TBrisvalAudioRtspMessage.h"
#include "audio/streams/TBrisvalAudioSocketStreamClient.h"
#include "framework/net/TMAEntClient.h"
#include "framework/text/TMAString.h"

// TMAEntClientRTSP: plays RealMedia streams from RTSP servers that speak
// the RealNetworks dialect (RDT interleaved on the RTSP connection, ASM
// rule subscription).
//
// Connect runs the set-up synchronously (OPTIONS, DESCRIBE, SETUP,
// SET_PARAMETER, PLAY), each reply waited for at most 5 seconds a read and
// collected whole (Content-Length in any case). The DESCRIBE reply's SDP
// fills `description`, its rule books choose the subscription, and the
// RealMedia file header is built before SETUP, so a description that
// cannot make a header fails the set-up. Then the owner's loop calls
// OnReadable: the first output is the file header, then RealMedia packets
// converted from the RDT packets; the server's OPTIONS and SET_PARAMETER
// requests are answered with their own CSeq.
//
// Conventions of the stream clients: a failed Connect returns false, leaves
// no socket open and sends no OnClose; every connection starts from an
// empty description, session and key-frame state. Output made during
// Connect (packets behind the PLAY reply) is held and handed over on the
// first OnReadable.
//
// Threading: the loop's thread. Connect blocks it for the set-up.
class TMAEntClientRTSP : public TBrisvalAudioSocketStreamClient<TMAEntClient> {
 public:
  static constexpr int kWaitMs = 5000;
  // However slowly a reply trickles in, one request waits no longer.
  static constexpr int kReplyDeadlineMs = 15000;

  TMAEntClientRTSP();
  ~TMAEntClientRTSP() override;

  // The path starts with '/'.
  [[nodiscard]] bool Connect(const TMAString& host, const TMAString& address, const TMAString& path,
                             uint16_t port);
  // The reply and data handler.
  void OnData(const char* data, uint16_t len) override;
  // Waits at most 5 seconds for the socket, then one read (OnData) or the
  // close on its end; true when it became readable in time.
  bool WaitReply();
  // Hands over output held since Connect, then the base's read.
  bool OnReadable(const fd_set& set);

  // The stream client: the player's stream kind of its output (a RealMedia file)
  // is known once Open succeeds.
  static constexpr int kPlayerStreamKind = 4;
  [[nodiscard]] bool Open(const StreamTarget& target, fd_set& masterSet) override;
  const char* Scheme() const override { return "rtsp://"; }
  int OpenedKind() const override { return kPlayerStreamKind; }
  void Serve(const fd_set& set) override { OnReadable(set); }

  // The player identity of the RealMedia protocol.
  TMAString userAgent;
  TMAString playerStartTime;
  TMAString companyId;
  TMAString clientGuid;
  TMAString clientId;
  TMAString language;
  int regionData;
  int bandwidth;

  TMAString host;
  TMAString address;
  TMAString path;
  uint16_t port = 0;
  uint16_t cseq = 0;
  TMAString sessionId;
  TBrisvalAudioRealDescription description;
  uint16_t lastStatus = 0;
  uint8_t streaming = 0;
  uint8_t fileHeaderPending = 0;

  // The request texts, for the set-up and for tests.
  std::string OptionsRequest() const;
  std::string DescribeRequest() const;
  std::string SetupRequest() const;
  std::string SetParameterRequest() const;
  std::string PlayRequest() const;

 private:
  // Sends text (cseq already counted) and collects its reply; false on a
  // write error, a timeout, a close or a refused reply.
  bool Exchange(const std::string& text);
  std::string Target() const;
  // One complete reply: accepted (200) goes to the reply parser; anything
  // else closes the client.
  void HandleReply();
  void ParseHeader(const std::string& header, bool isReply);
  void StreamData(const uint8_t* data, size_t length);
  void Deliver(const uint8_t* data, size_t length);
  void CloseQuietly();

  TBrisvalAudioRtspMessage reply;
  TBrisvalAudioRdtConverter converter;
  std::vector<uint8_t> fileHeader;
  std::vector<uint8_t> outBuffer;
  // Output made while Connect runs, before the owner listens.
  std::vector<uint8_t> held;
  bool connecting = false;
  bool replyIsSdp = false;
  // Set once PLAY is sent: its reply starts the media.
  bool playSent = false;
  int repliesComplete = 0;
  std::vector<char> readChunk;
};
