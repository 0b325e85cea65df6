#include "audio/TBrisvalAudioStreamClients.h"

#include "audio/AsfHeaderReader.h"
#include "audio/streams/TMAEntClientMMS.h"
#include "audio/streams/TMAEntClientRTSP.h"
#include "framework/net/TMAEntClient.h"
#include "framework/text/TMAString.h"

TBrisvalAudioStreamClients::TBrisvalAudioStreamClients(PlatformClock* clock,
                                                       TMAListenerEntClient* listener) {
  mms = new TMAEntClientMMS(clock);
  mms->listener = listener;
  mms->reach = TMALocalAddress::Reach::Streams;
  // The ASF header reader lives in the engine core, above the clients'
  // library, so the MMS client takes it as a function.
  mms->headerReader = [](const uint8_t* h, int n, TMAEntClientMMS::HeaderInfo& info) {
    AsfHeaderReader::AsfHeaderInfo asf;
    AsfHeaderReader::Parse(asf, h, n);
    info.packetSize = asf.packetSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(asf.packetSize);
    for (int i = 0; i < AsfHeaderReader::kStreamCount && i < TMAEntClientMMS::kStreamNumbers; ++i)
      info.kinds[i] = asf.streams[i].kind;
    return true;
  };
  rtsp = new TMAEntClientRTSP();
  rtsp->SetClock(clock);  // paces its reads
  rtsp->listener = listener;
  rtsp->reach = TMALocalAddress::Reach::Streams;
}

TBrisvalAudioStreamClients::~TBrisvalAudioStreamClients() {
  // Each closes its connection (the listener's OnClose) as it goes.
  delete mms;
  mms = nullptr;
  delete rtsp;
  rtsp = nullptr;
}

TBrisvalAudioStreamClients::Kind TBrisvalAudioStreamClients::KindFor(
    uint16_t port, TBrisvalAudioStreamUrl::Access access) {
  if (port == kMmsPort || access == TBrisvalAudioStreamUrl::Access::Mms) return Kind::Mms;
  if (port == kRtspPort || access == TBrisvalAudioStreamUrl::Access::Rtsp) return Kind::Rtsp;
  return Kind::Http;
}

uint8_t TBrisvalAudioStreamClients::StreamKind(Kind kind) {
  return kind == Kind::Mms ? kStreamKindMms : kStreamKindRtsp;
}

const char* TBrisvalAudioStreamClients::Connect(Kind kind, const TMAString& host,
                                                const TMAString& address, uint16_t port,
                                                const TMAString& path, int position,
                                                fd_set& masterSet) {
  TMAEntClient* client = nullptr;
  const char* scheme = nullptr;
  if (kind == Kind::Mms) {
    mms->startPosition = position;
    if (mms->Connect(host, address, port, path)) {
      client = mms;
      scheme = "mms://";
    }
  } else if (kind == Kind::Rtsp) {
    if (rtsp->Connect(host, address, path, port)) {
      client = rtsp;
      scheme = "rtsp://";
    }
  }
  if (client == nullptr) return nullptr;
  client->AddToSet(masterSet);
  client->SetReadRate(-1);
  return scheme;
}

TMAEntClient* TBrisvalAudioStreamClients::Current(bool mmsInUse, TMAEntClient* http) const {
  if (mmsInUse) return mms;
  if (http != nullptr && http->connected) return http;
  return rtsp;
}

void TBrisvalAudioStreamClients::OnReadable(const fd_set& set) {
  mms->OnReadable(set);
  rtsp->OnReadable(set);
}

void TBrisvalAudioStreamClients::Close() {
  if (mms->connected) mms->Close();
  if (rtsp->connected) rtsp->Close();
}
