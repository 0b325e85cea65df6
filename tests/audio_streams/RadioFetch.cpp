// radio_fetch: a host harness that runs the HTTP radio client and the stream
// demultiplexer alone, against a real server, and writes what a player
// would get into files, for the system tests of the stream clients.
//
//   radio_fetch HOST PORT PATH SECONDS OUTDIR [--start BYTES] [--auth KEYS_INI]
//               [--titles N]
//
// Writes OUTDIR/audio.bin (the audio bytes, framing removed),
// OUTDIR/titles.txt (one ICY title a line) and OUTDIR/events.txt (the
// stream start with its kind and interval, ASF header, stream change and
// end, and the close with the answer's status). With --auth the request
// carries the radio service's credentials computed from the keys of
// KEYS_INI ([Keys]), the MAC from $RADIO_FETCH_MAC, and the token kept in
// OUTDIR/BrisvalAudio.ini. With --titles it stops once N different titles
// came, so that a test waits for them rather than for a window of time.
// It runs from a folder that holds ./BrisvalDNS.
// Exits 0 when the connection was made.

#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "audio/streams/TBrisvalAudioStreamAuth.h"
#include "audio/streams/TBrisvalAudioStreamDemux.h"
#include "audio/streams/TMAEntClientHttpRadio.h"
#include "audio/streams/TMAListenerEntClientHttpRadio.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/text/TMAString.h"
#include "platform/SystemClock.h"

namespace {

class Fetcher : public TMAListenerEntClient,
                public TMAListenerEntClientHttpRadio,
                public TBrisvalAudioStreamSink {
 public:
  Fetcher(const std::string& dir, TBrisvalAudioStreamAuth* streamAuth)
      : outDir(dir), auth(streamAuth), demux(*this) {
    FD_ZERO(&master);
    audio = std::fopen((dir + "/audio.bin").c_str(), "wb");
    titles = std::fopen((dir + "/titles.txt").c_str(), "w");
    events = std::fopen((dir + "/events.txt").c_str(), "w");
    const char* m = std::getenv("RADIO_FETCH_MAC");
    mac = m != nullptr ? m : "00:00:00:00:00:00";
  }
  ~Fetcher() {
    for (FILE* f : {audio, titles, events}) {
      if (f != nullptr) {
        std::fclose(f);
      }
    }
  }
  bool Ok() const { return audio != nullptr && titles != nullptr && events != nullptr; }

  // TMAListenerEntClient
  void OnReceive(TMAEntClient*, const char* data, uint16_t len) override {
    demux.Put(reinterpret_cast<const uint8_t*>(data), len);
  }
  void OnClose(TMAEntClient* c) override {
    c->RemoveFromSet(master);
    std::fprintf(events, "close %d\n", static_cast<TMAEntClientHttp*>(c)->GetStatus(0));
    std::fflush(events);
  }

  // TMAListenerEntClientHttpRadio
  void GetVersion(TMAEntClientHttpRadio*, TMAString& version) override { version = "radio_fetch"; }
  void GetLocation(TMAEntClientHttpRadio*, TMAString& location) override { location = "en_GB"; }
  void MakePassword(TMAEntClientHttpRadio*, const TMAString& macText, TMAString& password,
                    TMAString& salt) override {
    if (auth != nullptr) {
      auth->MakePassword(macText, password, salt);
    }
  }
  bool CheckNewToken(TMAEntClientHttpRadio*, const TMAString& macText, const TMAString& proof,
                     const TMAString& newToken) override {
    const bool accepted = auth != nullptr && auth->CheckNewToken(macText, proof, newToken);
    std::fprintf(events, "token %s\n", accepted ? "accepted" : "refused");
    return accepted;
  }
  void OnStreamStart(TMAEntClientHttpRadio* c, uint8_t kind, int metaInt) override {
    std::fprintf(events, "start %d %d %lld\n", kind, metaInt, static_cast<long long>(c->contentLength));
    demux.Start(kind, metaInt);
  }
  void Unwatch(TMAEntClientHttpRadio* c) override { c->RemoveFromSet(master); }
  bool Watch(TMAEntClientHttpRadio* c) override { return c->AddToSet(master); }
  void GetMacAddress(TMAEntClientHttpRadio*, TMAString& macText) override { macText = mac.c_str(); }

  // TBrisvalAudioStreamSink
  void WriteAudio(const uint8_t* data, size_t len) override { std::fwrite(data, 1, len, audio); }
  void WriteZeros(size_t len) override {
    for (size_t i = 0; i < len; ++i) {
      std::fputc(0, audio);
    }
  }
  void OnTitle(const char* text, size_t len) override {
    heard.insert(std::string(text, len));
    std::fwrite(text, 1, len, titles);
    std::fputc('\n', titles);
    std::fflush(titles);
  }
  uint32_t OnAsfHeader(const uint8_t*, size_t len) override {
    std::fprintf(events, "asf %zu\n", len);
    return 0;
  }
  void OnStreamChange() override { std::fprintf(events, "change\n"); }
  void OnStreamEnd() override { std::fprintf(events, "end\n"); }

  fd_set master;
  std::set<std::string> heard;  // the different titles so far

 private:
  std::string outDir;
  TBrisvalAudioStreamAuth* auth;
  TBrisvalAudioStreamDemux demux;
  FILE* audio;
  FILE* titles;
  FILE* events;
  std::string mac;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(
        stderr,
        "usage: radio_fetch HOST PORT PATH SECONDS OUTDIR [--start BYTES] [--auth KEYS_INI] "
        "[--titles N]\n");
    return 2;
  }
  const std::string host = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string path = argv[3];
  const int seconds = std::atoi(argv[4]);
  const std::string outDir = argv[5];
  int startByte = 0;
  std::string keysFile;
  size_t titlesWanted = 0;
  for (int i = 6; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--start") == 0) {
      startByte = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--auth") == 0) {
      keysFile = argv[i + 1];
    } else if (std::strcmp(argv[i], "--titles") == 0) {
      titlesWanted = static_cast<size_t>(std::atoi(argv[i + 1]));
    }
  }

  std::unique_ptr<TBrisvalAudioStreamAuth> auth;
  if (!keysFile.empty()) {
    TBrisvalAudioServiceKeys keys;
    if (!keys.Load(keysFile.c_str())) {
      std::fprintf(stderr, "radio_fetch: no valid keys in %s\n", keysFile.c_str());
      return 2;
    }
    auth = std::make_unique<TBrisvalAudioStreamAuth>(keys, outDir + "/BrisvalAudio.ini");
    auth->Load();
  }
  Fetcher fetcher(outDir, auth.get());
  if (!fetcher.Ok()) {
    std::fprintf(stderr, "radio_fetch: cannot write into %s\n", outDir.c_str());
    return 2;
  }
  SystemClock clock;
  TMAEntClientHttpRadio client(&clock);
  client.listener = &fetcher;
  client.radioListener = &fetcher;
  client.keepContent = 0;
  client.SetStartPosition(startByte, 0);
  client.SetAuthMode(auth ? 1 : 0);
  if (!client.Connect(host.c_str(), host.c_str(), static_cast<uint16_t>(port), path.c_str(), "")) {
    std::fprintf(stderr, "radio_fetch: cannot connect to %s:%d\n", host.c_str(), port);
    return 1;
  }
  client.AddToSet(fetcher.master);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (client.connected && std::chrono::steady_clock::now() < end &&
         (titlesWanted == 0 || fetcher.heard.size() < titlesWanted)) {
    fd_set ready = fetcher.master;
    timeval tv{0, 100000};
    if (select(FD_SETSIZE, &ready, nullptr, nullptr, &tv) < 0) {
      continue;
    }
    client.OnReadable(ready);
  }
  client.Close();
  return 0;
}
