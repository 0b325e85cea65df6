#pragma once

#include <sys/select.h>

#include <cstdint>

#include "audio/TBrisvalAudioStreamUrl.h"

class PlatformClock;
class TBrisvalAudioStreamClient;
class TMAEntClientHttpRadio;
class TMAEntClientMMS;
class TMAEntClientRTSP;
class TMAListenerEntClient;
class TMAListenerEntClientHttpRadio;

// TBrisvalAudioStreamClients: the engine's three stream clients (HTTP
// radio, MMS over TCP, RealMedia RTSP), each built once and reused for
// every stream of its protocol. It builds them (the MMS client reads ASF
// headers with the engine's own reader), picks one from a stream's port and
// access hint, serves all three in the loop in a fixed order and closes
// them. The owner sees each only as a TBrisvalAudioStreamClient. Bytes and
// closes go to the owner's listener: HTTP hands over the body, MMS an ASF
// stream (the ASF header, then whole padded data packets), RTSP a RealMedia
// file (its header, then packets); the RealMedia header's CONT chunk
// carries the stream's title, which the decoder reports like any file's.
//
// Threading: the engine loop's thread.
class TBrisvalAudioStreamClients {
 public:
  enum class Kind : uint8_t { Http, Mms, Rtsp };
  static constexpr uint16_t kMmsPort = TBrisvalAudioStreamUrl::kMmsPort;
  static constexpr uint16_t kRtspPort = TBrisvalAudioStreamUrl::kRtspPort;

  TBrisvalAudioStreamClients(PlatformClock* clock, TMAListenerEntClient* listener,
                             TMAListenerEntClientHttpRadio* radioListener);
  ~TBrisvalAudioStreamClients();
  TBrisvalAudioStreamClients(const TBrisvalAudioStreamClients&) = delete;
  TBrisvalAudioStreamClients& operator=(const TBrisvalAudioStreamClients&) = delete;

  // Port 1755 or access 3: MMS; else port 554 or access 5: RTSP; else HTTP.
  static Kind KindFor(uint16_t port, TBrisvalAudioStreamUrl::Access access);

  TBrisvalAudioStreamClient* For(Kind kind) const;
  // The current stream client: MMS while `mmsInUse`, else the HTTP client
  // when it is connected, else RTSP.
  TBrisvalAudioStreamClient* Current(bool mmsInUse) const;

  // HTTP (its read, then its header deadline), MMS, RTSP.
  void Serve(const fd_set& set);
  // Before the owner's wait on waitSet (a copy of its master set): takes
  // out the sockets whose paced reads are not due yet, and returns the
  // microseconds until the first of the clients' deadlines and paced reads
  // (negative: none).
  long PrepareWait(fd_set& waitSet) const;
  // Closes whichever is connected (its OnClose reaches the listener).
  void Close();
  // TMAEntClient::CloseIfLost on each.
  void CloseIfLost(const fd_set& lost);

 private:
  TMAEntClientHttpRadio* http = nullptr;
  TMAEntClientMMS* mms = nullptr;
  TMAEntClientRTSP* rtsp = nullptr;
};
