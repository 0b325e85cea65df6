// stream_fetch: a host harness that runs the MMS-over-TCP or the RealMedia
// RTSP client alone against a server and writes what the player would get,
// for the system test of those clients.
//
//   stream_fetch mms|rtsp HOST PORT PATH SECONDS OUTDIR [COUNT]
//
// Writes OUTDIR/stream.bin (every byte handed to the owner, in order) and
// OUTDIR/events.txt ("connect 1" or "connect 0" with "connected N" after a
// failure, "title TEXT" for RTSP, "receive N" for each hand-over, "close"
// when the connection ended). It serves the client from a select loop as
// the audio main object does, and stops at the close or after SECONDS.
// With COUNT above 1 the same client object plays the stream again, as the
// engine reuses its clients; run n writes OUTDIR/stream.n.bin. It runs from
// a folder that holds ./BrisvalDNS. Exits 0 when every connection was made.
// STREAM_FETCH_PACKET_SIZE=N and STREAM_FETCH_NO_STREAMS=1 change what the
// ASF header is read as (MMS), to test the client's refusals.

#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/AsfHeaderReader.h"
#include "audio/streams/TMAEntClientMMS.h"
#include "audio/streams/TMAEntClientRTSP.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/text/TMAString.h"
#include "platform/SystemClock.h"

namespace {

class Owner : public TMAListenerEntClient {
 public:
  explicit Owner(const std::string& dir) : folder(dir) {
    FD_ZERO(&master);
    stream = std::fopen((dir + "/stream.bin").c_str(), "wb");
    events = std::fopen((dir + "/events.txt").c_str(), "w");
  }
  void NextRun(int run) {
    std::fclose(stream);
    stream = std::fopen((folder + "/stream." + std::to_string(run) + ".bin").c_str(), "wb");
    closed = false;
  }
  std::string folder;
  ~Owner() {
    if (stream != nullptr) std::fclose(stream);
    if (events != nullptr) std::fclose(events);
  }
  void OnReceive(TMAEntClient*, const char* data, uint16_t len) override {
    std::fwrite(data, 1, len, stream);
    std::fprintf(events, "receive %u\n", len);
  }
  void OnClose(TMAEntClient* c) override {
    c->RemoveFromSet(master);
    std::fprintf(events, "close\n");
    closed = true;
  }
  fd_set master;
  FILE* stream = nullptr;
  FILE* events = nullptr;
  bool closed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: stream_fetch mms|rtsp HOST PORT PATH SECONDS OUTDIR [COUNT]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const TMAString host(argv[2]);
  const uint16_t port = static_cast<uint16_t>(std::atoi(argv[3]));
  const TMAString path(argv[4]);
  const int seconds = std::atoi(argv[5]);
  const int count = argc == 8 ? std::atoi(argv[7]) : 1;
  Owner owner(argv[6]);
  if (owner.stream == nullptr || owner.events == nullptr) {
    return 2;
  }

  SystemClock clock;
  TMAEntClientMMS mms(&clock);
  mms.headerReader = [](const uint8_t* header, int length, TMAEntClientMMS::HeaderInfo& info) {
    AsfHeaderReader::AsfHeaderInfo asf;
    AsfHeaderReader::Parse(asf, header, length);
    info.packetSize = static_cast<int>(asf.packetSize > 0x7FFFFFFF ? 0x7FFFFFFF : asf.packetSize);
    for (int i = 0; i < AsfHeaderReader::kStreamCount; ++i) {
      info.kinds[i] = asf.streams[i].kind;
    }
    // Hostile headers without crafting ASF: a packet size of the
    // caller's choice, or no stream at all.
    if (const char* size = std::getenv("STREAM_FETCH_PACKET_SIZE")) {
      info.packetSize = std::atoi(size);
    }
    if (std::getenv("STREAM_FETCH_NO_STREAMS") != nullptr) {
      for (int& kind : info.kinds) {
        kind = AsfHeaderReader::kKindNone;
      }
    }
    return true;
  };
  TMAEntClientRTSP rtsp;
  TMAEntClient* client = kind == "mms" ? static_cast<TMAEntClient*>(&mms) : &rtsp;
  client->listener = &owner;
  for (int run = 1; run <= count; ++run) {
    if (run > 1) {
      owner.NextRun(run);
      if (owner.stream == nullptr) {
        return 2;
      }
    }
    const bool ok =
        kind == "mms" ? mms.Connect(host, host, port, path) : rtsp.Connect(host, host, path, port);
    std::fprintf(owner.events, "connect %d\n", ok ? 1 : 0);
    if (!ok) {
      // A failed connect leaves nothing open behind the owner's back.
      std::fprintf(owner.events, "connected %d\n", client->connected);
      return 1;
    }
    if (kind == "rtsp") {
      std::fprintf(owner.events, "title %s\n", rtsp.description.title.c_str());
    }
    client->AddToSet(owner.master);
    client->SetReadRate(-1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!owner.closed && std::chrono::steady_clock::now() < end) {
      fd_set ready = owner.master;
      timeval timeout{0, 100000};
      if (select(FD_SETSIZE, &ready, nullptr, nullptr, &timeout) <= 0) {
        continue;
      }
      if (kind == "mms") {
        mms.OnReadable(ready);
      } else {
        rtsp.OnReadable(ready);
      }
    }
  }
  std::fflush(owner.stream);
  return 0;
}
