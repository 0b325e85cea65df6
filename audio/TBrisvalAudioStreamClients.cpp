#include "audio/TBrisvalAudioStreamClients.h"

#include "audio/AsfHeaderReader.h"
#include "audio/streams/TMAEntClientHttpRadio.h"
#include "audio/streams/TMAEntClientMMS.h"
#include "audio/streams/TMAEntClientRTSP.h"
#include "framework/net/TMAEntSelect.h"

TBrisvalAudioStreamClients::TBrisvalAudioStreamClients(
    PlatformClock* clock, TMAListenerEntClient* listener,
    TMAListenerEntClientHttpRadio* radioListener) {
  http = new TMAEntClientHttpRadio(clock);
  http->listener = listener;
  http->radioListener = radioListener;
  http->keepContent = 0;
  // Streams come from where the controller's URL or document says; they
  // never lead into the appliance's own links.
  http->streamReach = TMALocalAddress::Reach::Streams;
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
  // The connections close (the listener's OnClose) while all three clients
  // are whole: the owner's close handling asks the HTTP client about
  // whichever client closed.
  Close();
  delete http;
  http = nullptr;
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

TBrisvalAudioStreamClient* TBrisvalAudioStreamClients::For(Kind kind) const {
  if (kind == Kind::Mms) return mms;
  if (kind == Kind::Rtsp) return rtsp;
  return http;
}

TBrisvalAudioStreamClient* TBrisvalAudioStreamClients::Current(bool mmsInUse) const {
  if (mmsInUse) return mms;
  if (http->connected) return http;
  return rtsp;
}

void TBrisvalAudioStreamClients::Serve(const fd_set& set) {
  http->Serve(set);
  mms->Serve(set);
  rtsp->Serve(set);
}

long TBrisvalAudioStreamClients::PrepareWait(fd_set& waitSet) const {
  long waitUs = -1;
  for (TBrisvalAudioStreamClient* client : {For(Kind::Http), For(Kind::Mms), For(Kind::Rtsp)}) {
    if (!client->IsOpen()) continue;
    const long readUs = client->ReadWaitUs();
    if (readUs > 0) {
      client->Unwatch(waitSet);
      waitUs = TMAEntSelect::Nearer(waitUs, readUs);
    }
    waitUs = TMAEntSelect::Nearer(waitUs, client->DeadlineUs());
  }
  return waitUs;
}

void TBrisvalAudioStreamClients::CloseIfLost(const fd_set& lost) {
  http->CloseIfLost(lost);
  mms->CloseIfLost(lost);
  rtsp->CloseIfLost(lost);
}

void TBrisvalAudioStreamClients::Close() {
  http->Close();
  if (mms->connected) mms->Close();
  if (rtsp->connected) rtsp->Close();
}
