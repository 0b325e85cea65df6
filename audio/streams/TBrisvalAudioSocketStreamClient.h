#pragma once

#include <sys/select.h>

#include "audio/streams/TBrisvalAudioStreamClient.h"

class TMAEntClient;

// TBrisvalAudioSocketStreamClient<Socket>: the part of a stream client that
// is only its socket (Socket is TMAEntClient or one built on it, such as
// TMAEntClientHttp). The HTTP, MMS and RTSP clients derive from it and add
// what their protocol does; the owner's watch, pace, stop and identity
// calls land on the socket alike for all three.
//
// Threading: the loop's thread, as the socket.
template <class Socket>
class TBrisvalAudioSocketStreamClient : public Socket, public TBrisvalAudioStreamClient {
 public:
  bool IsOpen() const override { return this->connected != 0; }
  bool Watch(fd_set& set) override { return this->AddToMasterSet(set); }
  void Unwatch(fd_set& set) override { this->RemoveFromSet(set); }
  void Stop() override { this->Close(); }
  void Pace(int rate) override { this->SetReadRate(rate); }
  long ReadWaitUs() const override { return this->PaceWaitUs(); }
  bool Is(const TMAEntClient* client) const override { return client == this; }
};
