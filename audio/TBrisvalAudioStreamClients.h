#pragma once

#include <sys/select.h>

#include <cstdint>

#include "audio/TBrisvalAudioStreamUrl.h"

class PlatformClock;
class TMAEntClient;
class TMAEntClientMMS;
class TMAEntClientRTSP;
class TMAListenerEntClient;
class TMAString;

// TBrisvalAudioStreamClients: the engine's MMS-over-TCP and RealMedia RTSP
// clients, kept beside the HTTP radio client. It builds both (the MMS client
// reads ASF headers with the engine's own reader), picks one from a stream's
// port and access hint, connects it into the owner's master set, serves both
// in the loop and closes them. Bytes and closes go to the owner's listener
// like those of the HTTP client: MMS hands over an ASF stream (the ASF
// header, then whole padded data packets), RTSP a RealMedia file (its
// header, then packets); the RealMedia header's CONT chunk carries the
// stream's title, which the decoder reports like any file's.
//
// Threading: the engine loop's thread. Connect blocks it for the client's
// whole handshake (each wait bounded by the client).
class TBrisvalAudioStreamClients {
 public:
  enum class Kind : uint8_t { Http, Mms, Rtsp };
  // The player's stream kinds of the two clients' output.
  static constexpr uint8_t kStreamKindMms = 3;
  static constexpr uint8_t kStreamKindRtsp = 4;
  static constexpr uint16_t kMmsPort = TBrisvalAudioStreamUrl::kMmsPort;
  static constexpr uint16_t kRtspPort = TBrisvalAudioStreamUrl::kRtspPort;

  TBrisvalAudioStreamClients(PlatformClock* clock, TMAListenerEntClient* listener);
  ~TBrisvalAudioStreamClients();
  TBrisvalAudioStreamClients(const TBrisvalAudioStreamClients&) = delete;
  TBrisvalAudioStreamClients& operator=(const TBrisvalAudioStreamClients&) = delete;

  // Port 1755 or access 3: MMS; else port 554 or access 5: RTSP; else HTTP.
  static Kind KindFor(uint16_t port, TBrisvalAudioStreamUrl::Access access);
  // The player's stream kind for a client's output (Mms 3, Rtsp 4).
  static uint8_t StreamKind(Kind kind);

  // Connects the client of `kind` (Mms starts at `position` seconds). On
  // success its socket is in `masterSet`, its read rate is -1 and the
  // scheme text ("mms://", "rtsp://") is returned. On failure nullptr:
  // nothing is connected and no OnClose follows. Http gives nullptr.
  const char* Connect(Kind kind, const TMAString& host, const TMAString& address, uint16_t port,
                      const TMAString& path, int position, fd_set& masterSet);

  // The current stream client: MMS while `mmsInUse`, else the HTTP client
  // when it is connected, else RTSP.
  TMAEntClient* Current(bool mmsInUse, TMAEntClient* http) const;

  // Both clients, MMS first (on the concrete types: their OnReadable
  // hands over what Connect kept).
  void OnReadable(const fd_set& set);
  // Closes whichever is connected (its OnClose reaches the listener).
  void Close();

  TMAEntClientMMS* Mms() const { return mms; }
  TMAEntClientRTSP* Rtsp() const { return rtsp; }

 private:
  TMAEntClientMMS* mms = nullptr;
  TMAEntClientRTSP* rtsp = nullptr;
};
