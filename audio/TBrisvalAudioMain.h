#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/select.h>
#include <utility>
#include <vector>

#include "audio/TBrisvalAudioPlaybackState.h"
#include "audio/TBrisvalAudioPlayerListener.h"
#include "audio/TBrisvalAudioStreamState.h"
#include "audio/TBrisvalAudioStreamUrl.h"
#include "audio/streams/TBrisvalAudioStreamAuth.h"
#include "audio/streams/TMAListenerEntClientHttpRadio.h"
#include "framework/links/AudioLink.h"
#include "framework/links/ReceiveQueue.h"
#include "framework/net/TMAEntRetry.h"
#include "framework/net/TMAListenerEntClient.h"
#include "framework/net/TMAListenerEntServer.h"
#include "framework/text/TMAString.h"

class PlatformClock;
class PlatformStopSignal;
class TBVLanguage;
class TBrisvalAudioPlayer;
class TBrisvalAudioStreamClient;
class TBrisvalAudioStreamClients;
class TMAEntClient;
class TMAEntClientHttpRadio;
class TMAEntServer;
struct ControlFrameView;

// TBrisvalAudioMain: the audio engine's main object. It owns every other
// object of the program, holds the playback state, serves the controller's
// audio link from its one select loop, starts and ends playbacks, and
// reports status, titles, positions, play results and listening statistics.
//
// The stream clients feed the player: the loop serves them in a fixed order,
// their bytes reach OnReceive and their end OnClose, and the play, pause,
// seek and reconnect handling drive them. The HTTP radio, MMS-over-TCP and
// RTSP clients are built by TBrisvalAudioStreamClients; this object sees each
// only through the TBrisvalAudioStreamClient interface.
//
// While the audio link's port cannot be had, the loop tries to listen again
// once a second (the platform clock's monotonic time).
//
// The loop's one wait lasts until a socket is ready or the first of the
// timers is due (WaitUs); it does not wait while the decoder has work,
// whose blocking writes to the device pace it. While nothing plays it
// sleeps.
//
// Threading: one thread. The stop signal is the only thing a signal handler
// touches; Run takes it only inside the loop's waits (and the network
// pump's), so that none is lost between the look at the flag and the wait.
class TBrisvalAudioMain : public TMAListenerEntServer,
                          public TMAListenerEntClient,
                          public TMAListenerEntClientHttpRadio,
                          public TBrisvalAudioPlayerListener {
 public:
  static constexpr const char* kConfigFile = "..//data//conf//BrisvalAudio.ini";
  static constexpr const char* kLanguageFile = "../data/conf/BrisvalLanguage.ini";
  static constexpr const char* kAlarmFile = "../data/conf/default_alarm.mp3";
  static constexpr const char* kStartupFile = "../data/conf/Recording2.mp3";
  // The longest the network pump waits for the first bytes of a stream
  // while its decoder probes, in all, and per select.
  static constexpr int kPumpLimitSeconds = 20;
  static constexpr int kPumpSelectSeconds = 2;
  // The pump serves a connection's first bytes only (and the header its
  // stream says it has, AudioDecodeSession::OpenReach).
  static constexpr int kPumpByteLimit = 262144;
  static constexpr time_t kClockJumpSeconds = 5000000;

  TBrisvalAudioMain(PlatformStopSignal& stop, PlatformClock& clock);
  virtual ~TBrisvalAudioMain();
  TBrisvalAudioMain(const TBrisvalAudioMain&) = delete;
  TBrisvalAudioMain& operator=(const TBrisvalAudioMain&) = delete;

  // Start-up and loop; returns when the stop flag is set.
  void Run();
  // Start-up alone, and one pass of the loop waiting at most waitUs
  // (negative: until something is due) with the signal mask mask during
  // the wait (null: the thread's own); for callers that pump the loop.
  void Start();
  void RunOnce(long waitUs, const sigset_t* mask);

  // TMAListenerEntServer / TMAListenerEntClient.
  void OnAccept(TMAEntServer* server, TMAEntClient* client) override;
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;

  // TBrisvalAudioPlayerListener.
  void CloseStream(TBrisvalAudioPlayer* player) override;
  void OnTitle(TBrisvalAudioPlayer* player, const char* text) override;
  void OnStatusText(TBrisvalAudioPlayer* player, const char* text) override;
  void Throttle(TBrisvalAudioPlayer* player) override;
  void Unthrottle(TBrisvalAudioPlayer* player) override;
  void OnEndOfStream(TBrisvalAudioPlayer* player, bool unsupported) override;
  TMAString Translate(TBrisvalAudioPlayer* player, const char* key) override;
  void OnBuffering(TBrisvalAudioPlayer* player, bool buffering) override;
  void OnFormat(TBrisvalAudioPlayer* player, const AudioFormatTraits& format) override;
  void OnRateKnown(TBrisvalAudioPlayer* player) override;
  void PumpNetwork(TBrisvalAudioPlayer* player) override;
  bool RepositionStream(TBrisvalAudioPlayer* player, int64_t offset) override;

  // TMAListenerEntClientHttpRadio.
  void GetVersion(TMAEntClientHttpRadio* client, TMAString& out) override;
  void GetLocation(TMAEntClientHttpRadio* client, TMAString& out) override;
  void MakePassword(TMAEntClientHttpRadio* client, const TMAString& mac, TMAString& password,
                    TMAString& salt) override;
  bool CheckNewToken(TMAEntClientHttpRadio* client, const TMAString& mac, const TMAString& proof,
                     const TMAString& newToken) override;
  void OnStreamStart(TMAEntClientHttpRadio* client, uint8_t kind, int metaInt) override;
  void Unwatch(TMAEntClientHttpRadio* client) override;
  bool Watch(TMAEntClientHttpRadio* client) override;
  void GetMacAddress(TMAEntClientHttpRadio* client, TMAString& mac) override;

  // The codec watchdog, once per new second unless switched off.
  void CheckCodec();

 private:
  using StreamAccess = TBrisvalAudioStreamUrl::Access;

  void StartUp();
  // Listens on the audio link when not yet (once a second at most).
  void TryListen();
  void ServeOnce(const fd_set& readSet);
  // How long the next wait may last (negative: until a socket is ready or
  // a signal comes): 0 when the next pass has work at once, else until
  // the first timer due. Takes paced sockets out of waitSet.
  long WaitUs(fd_set& waitSet);
  // After a select that failed: descriptors closed behind their objects'
  // backs leave the master set, and the objects that held them close.
  void DropLostDescriptors();
  void Dispatch(const ControlFrameView& frame);
  bool MustWaitForSession(uint8_t command) const;
  // A seek held back (before the decoder opened, or paused on an input
  // whose seeks read) is to be made now.
  bool SeekDue() const;
  // A reconnection asked for (a cut file's rest, a seek's offset) is to be
  // made now. A paused playback asks for nothing: its resume connects.
  bool ReconnectDue() const;
  void DispatchDeferred();
  // Handles the whole frames the controller's queue holds (none from
  // inside a handler: the handling under way goes on with them).
  void DispatchQueued();
  static bool StartsPlayback(uint8_t command);
  // After a connection was made (its host looked up by a helper the engine
  // waits for, then the connect): what the controller sent meanwhile is
  // read into its queue, not handled, so that EndAsked sees it.
  void TakeCommands();
  // A STOP or a play command waits unhandled: the playback it ends tells no
  // more positions.
  bool EndAsked() const;

  // Play commands.
  void ResetForPlay();
  void PlayLocalFile(const TMAString& path, bool notify);
  // The file did not play: the alarm's own sound in its place, or the
  // failure and its status text (a language key).
  void PlayLocalFileFailed(const TMAString& path, bool notify, const char* status);
  void PlayUrl(const TMAString& url, bool notify);
  void StartServiceStream();
  bool PlayServiceStream(uint16_t index, bool notify);
  void ConnectStream(const TMAString& host, const TMAString& address, uint16_t port,
                     const TMAString& path, StreamAccess access, bool notify);
  void ConnectFailed(bool notify);
  void ReconnectStep();
  void NextUrlStep();
  void OnStreamClose(TMAEntClient* client);
  // The client of the current stream (null when none is built in).
  TBrisvalAudioStreamClient* CurrentStreamClient() const;
  void CloseCurrentStream();
  // Closes it for a pause or a seek: its close goes where that asked.
  void CloseCurrentStreamAsked();
  void SetStreamReadRate(int rate);
  void StopPlayback();
  void EndPlayback();
  // The status text of a playback that ends on its own: its failure, or
  // none when it played to its end.
  void SayEnd();
  // The current URL gave no stream: move on to the next one, or end the
  // playback when a stop was asked for meanwhile.
  void GiveUpUrl();
  // Tells the player whether the current HTTP file can be asked for again
  // from any byte, and its whole size.
  void OfferSeekableInput();
  void TogglePause();
  void Seek(int seconds);
  // The bytes before the current HTTP file's audio (a tag).
  int64_t AudioStartOfFile();
  // The duration, learnt as soon as what tells it is known (the decoder
  // opens, its byte rate becomes known, the file's size comes): the
  // decoder's own length, or else the file's size at its byte rate (a
  // local file's, or an HTTP file's audio without its tag). Position
  // reports only tell it.
  void LearnDuration();
  // The playback state changes only here, through PlaybackTransition.
  void Apply(PlaybackEvent event) { playback = PlaybackTransition(playback, event); }
  bool Active() const { return playback != PlaybackState::kIdle; }
  bool Paused() const { return playback == PlaybackState::kPaused; }

  // Events.
  void Send(const ControlFrameWriter& frame);
  void SendStatus(const char* text);
  void SendStatusKey(const char* key);
  void SendTitle(const char* text);
  void SendPositionHeld(int t);
  void SendPositionRunning(int t);
  void SendPlayResult(uint8_t result);
  void SendStopped();
  void SendAsset();
  void StartListening();
  void AddListeningTime();

  PlatformStopSignal& stop;
  // The signal mask of the loop's waits (PlatformStopSignalWindow) while Run
  // loops: the network pump's wait takes it too.
  const sigset_t* waitMask = nullptr;
  TMAEntRetry listenRetry;
  uint16_t listenPort = 0;
  PlatformClock& clock;

  TMAEntServer* server = nullptr;
  TMAEntClient* controller = nullptr;
  // The HTTP, MMS-over-TCP and RTSP clients.
  TBrisvalAudioStreamClients* streamClients = nullptr;
  // The HTTP client among them: its answer facts, its pacing and its
  // range requests.
  TBrisvalAudioStreamClient* httpStream = nullptr;
  TBrisvalAudioServiceKeys keys;
  TBrisvalAudioStreamAuth* auth = nullptr;
  TBrisvalAudioPlayer* player = nullptr;
  TBVLanguage* language = nullptr;
  ReceiveQueue rxQueue;
  std::vector<std::vector<uint8_t>> deferredFrames;
  // The waiting commands DispatchDeferred hands on, and how many of them
  // it has.
  std::vector<std::vector<uint8_t>> redispatching;
  size_t redispatched = 0;
  // TakeCommands reads: the controller's bytes are only queued.
  bool takingCommands = false;
  fd_set masterSet;
  PlaybackState playback = PlaybackState::kIdle;
  StreamSteps steps;
  PlaybackSource source;
  int lastSecond = 0;
  TMAString streamHost;
  TMAString streamAddress;
  uint16_t streamPort = 0;
  StreamAccess streamAccess = StreamAccess::Unknown;
  TMAString streamPath;
  TMAString filePath;
  int volumeIndex = 24;
  bool firstVolume = true;
  bool alarmMode = false;
  int64_t fileSize = 0;
  int duration = 0;
  int position = 0;
  int64_t byteOffset = 0;
  uint32_t connectionBytes = 0;
  int bytesPerSecond = -1;
  bool clockHeldSent = true;
  bool quiet = false;
  bool muted = false;
  int serviceAuth = 0;
  TMAString version;
  TMAString macAddress;
  // The radio service's token and salt counter live in `auth`.
  int streamKind = 0;
  int serviceStreamId = 0;
  TMAString serviceDocument;
  // The radio service's stream host ([Stream] ServiceHost of the ini
  // file): its streams are requested with the service's authentication.
  std::string serviceStreamHost;
  // The byte offset at which the player's current stream began.
  int64_t streamStartOffset = 0;
  // The format of the current file as its decoder found it when it opened
  // (null until then), and the bytes before its audio (a tag).
  const AudioFormatTraits* fileFormat = nullptr;
  int64_t audioStart = 0;
  // A seek that came before the decoder had opened (-1: none): the open
  // decoder takes it.
  int pendingSeek = -1;
  // The file's mean byte rate as its decoder found it at its first byte (0: not known).
  int64_t meanBytesPerSecond = 0;
  // Where its seconds lie, as its decoder found it at its first byte (a VBR
  // MP3's table of contents): milliseconds and bytes of the file.
  std::vector<std::pair<int64_t, int64_t>> seekTable;
  // A seek's stream asked for a little before its target (a bit reservoir
  // to fill): the milliseconds decoded there but not played.
  int64_t seekPrerollMs = 0;
  // STOPPED went to the controller for this playback.
  bool stoppedSent = false;
  // Why this playback fails once its ring has played out (a language key;
  // null: it plays to its end).
  const char* failureKey = nullptr;
  bool watchdogOff = false;
  char savedRateRegister[5] = {'b', 'b', '8', '0', '\0'};
  AudioLink::AssetReport assetReport;
  time_t listenStart = 0;
  bool everDataSeen = false;
  uint8_t dataUrlIndex = 0;
  bool formatUnsupported = false;
};
