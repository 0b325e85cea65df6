#include "audio/TBrisvalAudioMain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <strings.h>
#include <string>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/TBrisvalAudioPlayer.h"
#include "audio/TBrisvalAudioStreamClients.h"
#include "audio/TBrisvalAudioStreamUrl.h"
#include "audio/streams/TBrisvalAudioStreamClient.h"
#include "framework/links/ControlFrameView.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAEntSelect.h"
#include "framework/net/TMAEntServer.h"
#include "framework/service/TBVLanguage.h"
#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLStreamURLsParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "framework/text/TextAffixes.h"
#include "platform/AtomicFile.h"
#include "platform/CodecRegisters.h"
#include "platform/ConfinedFile.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformIdentity.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformStopSignals.h"

using namespace AudioLink;

TBrisvalAudioMain::TBrisvalAudioMain(PlatformStopSignal& stopSignal, PlatformClock& clk)
    : stop(stopSignal), listenRetry(clk), clock(clk) {
  FD_ZERO(&masterSet);
  language = new TBVLanguage(TMAString(kLanguageFile));
  server = new TMAEntServer();
  streamClients =
      new TBrisvalAudioStreamClients(&clock, static_cast<TMAListenerEntClient*>(this), this);
  httpStream = streamClients->For(TBrisvalAudioStreamClients::Kind::Http);
  if (!keys.Load())
    std::fprintf(stderr,
                 "BrisvalAudio: the radio service's keys in %s are missing or "
                 "malformed\n",
                 TBrisvalAudioServiceKeys::kKeysFile);
  auth = new TBrisvalAudioStreamAuth(keys);
  player = new TBrisvalAudioPlayer(this, clock);
  player->SetVolume(24, false);
}

TBrisvalAudioMain::~TBrisvalAudioMain() {
  // The server closes the controller it accepted and the stream client
  // closes its connection (their OnClose still finds this object whole)
  // before the player goes.
  delete server;
  server = nullptr;
  controller = nullptr;
  delete streamClients;
  streamClients = nullptr;
  httpStream = nullptr;
  delete player;
  delete auth;
  delete language;
}

void TBrisvalAudioMain::GetVersion(TMAEntClientHttpRadio*, TMAString& out) { out = version; }

void TBrisvalAudioMain::GetLocation(TMAEntClientHttpRadio*, TMAString& out) {
  out = language->current;
}

void TBrisvalAudioMain::GetMacAddress(TMAEntClientHttpRadio*, TMAString& mac) { mac = macAddress; }

void TBrisvalAudioMain::MakePassword(TMAEntClientHttpRadio*, const TMAString& mac,
                                     TMAString& password, TMAString& salt) {
  auth->MakePassword(mac, password, salt);
}

bool TBrisvalAudioMain::CheckNewToken(TMAEntClientHttpRadio*, const TMAString& mac,
                                      const TMAString& proof, const TMAString& newToken) {
  return auth->CheckNewToken(mac, proof, newToken);
}

// Only the HTTP client asks (for the connections its redirects make).
void TBrisvalAudioMain::Unwatch(TMAEntClientHttpRadio*) { httpStream->Unwatch(masterSet); }

bool TBrisvalAudioMain::Watch(TMAEntClientHttpRadio*) { return httpStream->Watch(masterSet); }

TMAString TBrisvalAudioMain::Translate(TBrisvalAudioPlayer*, const char* key) {
  return language->Translate(TMAString(key));
}

// ---------------------------------------------------------------- loop

void TBrisvalAudioMain::Run() {
  Start();
  {
    const PlatformStopSignalWindow window;
    waitMask = window.WaitMask();
    while (!stop.Requested()) RunOnce(-1, waitMask);
    waitMask = nullptr;
  }
  streamClients->Close();
  server->Close();
}

void TBrisvalAudioMain::Start() {
  FD_ZERO(&masterSet);
  int port = 0;
  {
    TMAIniFile ini(kConfigFile, true);
    port = SavedNumbers::kListenPort.Read(ini);
    serviceStreamHost = ini.ReadString("Stream", "ServiceHost").GetString();
  }
  // No port in the settings: the port the controller connects to.
  listenPort = port != 0 ? static_cast<uint16_t>(port) : AudioLink::kPort;
  server->listener = this;
  TryListen();

  StartUp();
}

void TBrisvalAudioMain::RunOnce(long waitUs, const sigset_t* mask) {
  TryListen();
  fd_set waitSet = masterSet;
  waitUs = TMAEntSelect::Nearer(waitUs, WaitUs(waitSet));
  fd_set readSet;
  const int ready = TMAEntSelect::Wait(waitSet, readSet, waitUs, mask);
  if (stop.Requested()) return;
  if (ready < 0) {
    // Interrupted: nothing is dispatched on this pass.
    DropLostDescriptors();
    return;
  }
  ServeOnce(readSet);
}

long TBrisvalAudioMain::WaitUs(fd_set& waitSet) {
  // What the next pass does at once: a reconnection or the next URL, a
  // seek the open decoder takes, commands that waited for the session or
  // were taken while a connection was made, the running position of a
  // file.
  if (ReconnectDue() || (Active() && source.networkStream && steps.nextUrlPending)) return 0;
  if (SeekDue()) return 0;
  if (!deferredFrames.empty() && !player->SessionBusy()) return 0;
  if (rxQueue.HoldsCommand([](uint8_t) { return true; })) return 0;
  if (Active() && !Paused() && clockHeldSent && !source.networkStream) return 0;
  // The sockets, until the first of the timers: the streams' deadlines
  // and paced reads, the player's (decoding is no wait at all: the
  // device's write paces it), the next listen attempt, the codec watch.
  long waitUs = streamClients->PrepareWait(waitSet);
  if (Active() && !Paused())
    waitUs = TMAEntSelect::Nearer(waitUs, player->WaitUs(source.networkStream && !steps.connectionClosed));
  if (!server->listening) waitUs = TMAEntSelect::Nearer(waitUs, listenRetry.WaitUs());
  // The watch runs on the first pass of each new second.
  if (!watchdogOff)
    waitUs = TMAEntSelect::Nearer(waitUs, 1000000 - static_cast<long>(clock.Now().tv_usec));
  return waitUs;
}

void TBrisvalAudioMain::TryListen() {
  // The audio link serves only the controller on this machine. While the
  // port cannot be had the loop tries again once a second.
  if (server->listening || !listenRetry.Due()) return;
  if (server->Open(TMAString("127.0.0.1"), listenPort)) server->AddToMasterSet(masterSet);
}

void TBrisvalAudioMain::StartUp() {
  // Saves of the token cut short by a kill leave their temporary files.
  AtomicFile::RemoveLeftovers(PlatformPath(TBrisvalAudioStreamAuth::kTokenFile));
  {
    TMAIniFile ini(PlatformIdentity::kVersionFile, true);
    version = ini.ReadString("Version", "Version");
  }
  const std::string mac = PlatformIdentity::MacAddress();
  macAddress = mac.empty() ? "00:00:00:00:00:00" : mac.c_str();
  auth->Load();
  player->SetVolume(1, false);
  quiet = true;
  alarmMode = false;
  fileSize = duration = position = byteOffset = 0;
  // Played at the lowest level, at which the amplifier line stays off, so
  // that it is not heard.
  PlayLocalFile(TMAString(kStartupFile), false);
}

void TBrisvalAudioMain::DropLostDescriptors() {
  fd_set lost;
  if (TMAEntSelect::DropClosed(masterSet, lost, "BrisvalAudio") == 0) return;
  // The controller is one of the server's clients.
  server->CloseIfLost(lost);
  streamClients->CloseIfLost(lost);
}

void TBrisvalAudioMain::ServeOnce(const fd_set& readSet) {
  // Fixed order: the server, the stream clients, then the controller.
  server->OnReadable(readSet);
  streamClients->Serve(readSet);
  if (controller != nullptr) controller->OnReadable(readSet);

  tm local{};
  const time_t now = clock.Time();
  localtime_r(&now, &local);
  if (local.tm_sec != lastSecond) {
    lastSecond = local.tm_sec;
    if (!watchdogOff) CheckCodec();
  }

  if (Active() && source.networkStream) {
    if (ReconnectDue()) ReconnectStep();
    if (steps.nextUrlPending) NextUrlStep();
  }
  // What the controller sent while a connection was made (TakeCommands)
  // goes first: a stop, not the player, comes next.
  DispatchQueued();
  if (Active() && !Paused()) {
    player->Step(source.networkStream && !steps.connectionClosed);
    if (Active() && clockHeldSent && !source.networkStream) SendPositionRunning(position);
  }
  if (SeekDue()) {
    // A seek that came before the decoder had opened, or while paused on
    // an input whose seeks read.
    const int t = pendingSeek;
    pendingSeek = -1;
    Seek(t);
  }
  DispatchDeferred();
  DispatchQueued();
}

// ---------------------------------------------------------------- link

void TBrisvalAudioMain::OnAccept(TMAEntServer*, TMAEntClient* client) {
  if (controller != nullptr) {
    client->Close();  // one controller at a time
    return;
  }
  client->listener = this;
  controller = client;
  client->AddToMasterSet(masterSet);
}

void TBrisvalAudioMain::OnReceive(TMAEntClient* client, const char* data, uint16_t len) {
  if (client == controller && controller != nullptr) {
    rxQueue.Append(data, len);
    if (!takingCommands) DispatchQueued();
    return;
  }
  // Bytes of a stream client.
  if (!Active() || len == 0) return;
  everDataSeen = true;
  steps.dataSeen = true;
  steps.restRetried = false;
  dataUrlIndex = static_cast<uint8_t>(assetReport.urlIndex & 0xFF);
  byteOffset += len;
  connectionBytes += len;
  player->PutData(reinterpret_cast<const uint8_t*>(data), len);
}

void TBrisvalAudioMain::OnClose(TMAEntClient* client) {
  client->RemoveFromSet(masterSet);
  if (client == controller) {
    controller = nullptr;
    // A new controller starts a new conversation: half a frame or a
    // waiting command of the old one must not be taken as its own.
    rxQueue.Clear();
    deferredFrames.clear();
    return;
  }
  OnStreamClose(client);
}

bool TBrisvalAudioMain::SeekDue() const {
  return pendingSeek >= 0 && Active() && player->Format() != nullptr &&
         !(Paused() && player->SeeksByReading());
}

bool TBrisvalAudioMain::ReconnectDue() const {
  // A pause that comes between a cut and the reconnection asked for it
  // (both seen on one pass) holds: connecting then would end the pause
  // while the player stays paused, and its resume would pause again.
  return steps.reconnectPending && Active() && source.networkStream && !Paused();
}

bool TBrisvalAudioMain::MustWaitForSession(uint8_t command) const {
  CommandFacts facts;
  facts.sessionBusy = player->SessionBusy();
  facts.sessionSeeking = player->ReadingSeek();
  facts.movesInput = command == BV_IPC_AUDIO_TYPE_SEEK || command == BV_IPC_AUDIO_TYPE_PAUSE;
  facts.othersWaiting = !deferredFrames.empty();
  facts.startsPlayback = StartsPlayback(command);
  facts.resumesStream = command == BV_IPC_AUDIO_TYPE_PAUSE && Paused() && source.networkStream &&
                        !source.liveStream;
  return CommandWaitsForSession(facts);
}

void TBrisvalAudioMain::DispatchDeferred() {
  if (deferredFrames.empty() || player->SessionBusy()) return;
  // In order; those not yet handled stay in sight of EndAsked.
  redispatching.swap(deferredFrames);
  for (redispatched = 0; redispatched < redispatching.size();) {
    const std::vector<uint8_t> bytes = std::move(redispatching[redispatched++]);
    ControlFrameView view;
    view.header = ControlFrame::Decode(bytes.data());
    view.bytes = bytes.data();
    view.size = bytes.size();
    Dispatch(view);
  }
  redispatching.clear();
  redispatched = 0;
}

void TBrisvalAudioMain::DispatchQueued() {
  rxQueue.DrainFrames([this](const ControlFrameView& frame) { Dispatch(frame); });
}

bool TBrisvalAudioMain::StartsPlayback(uint8_t command) {
  return command == BV_IPC_AUDIO_TYPE_PLAY_STREAM || command == BV_IPC_AUDIO_TYPE_PLAY_FILE ||
         command == BV_IPC_AUDIO_TYPE_PLAY_URL;
}

void TBrisvalAudioMain::TakeCommands() {
  if (controller == nullptr) return;
  fd_set readSet;
  if (TMAEntSelect::Wait(masterSet, readSet, 0, waitMask) <= 0) return;
  takingCommands = true;
  controller->OnReadable(readSet);
  takingCommands = false;
}

bool TBrisvalAudioMain::EndAsked() const {
  auto ends = [](uint8_t command) { return command == BV_IPC_AUDIO_TYPE_STOP || StartsPlayback(command); };
  if (rxQueue.HoldsCommand(ends)) return true;
  for (const std::vector<uint8_t>& frame : deferredFrames)
    if (ends(ControlFrame::Decode(frame.data()).command)) return true;
  for (size_t i = redispatched; i < redispatching.size(); ++i)
    if (ends(ControlFrame::Decode(redispatching[i].data()).command)) return true;
  return false;
}

void TBrisvalAudioMain::ResetForPlay() {
  player->SetVolume(volumeIndex, false);
  formatUnsupported = false;
  bytesPerSecond = -1;
  alarmMode = false;
  serviceStreamId = 0;
  fileSize = 0;
  muted = false;
  quiet = false;
  duration = position = byteOffset = 0;
  audioStart = 0;
  fileFormat = nullptr;
  meanBytesPerSecond = 0;
  seekTable.clear();
  pendingSeek = -1;
  seekPrerollMs = 0;
  stoppedSent = false;
  failureKey = nullptr;
  steps.restRetried = false;
}

void TBrisvalAudioMain::Dispatch(const ControlFrameView& frame) {
  const uint8_t command = frame.Command();
  if (MustWaitForSession(command)) {
    deferredFrames.emplace_back(frame.bytes, frame.bytes + frame.size);
    // A seek that reads is left to end: it has marked the fragment it
    // reads as read.
    if (!player->ReadingSeek()) player->AbandonOpen();
    return;
  }
  PlayCommand play;
  if (DecodePlay(frame, play)) {
    ResetForPlay();
    alarmMode = play.alarm;
    serviceDocument = "";
    if (command == BV_IPC_AUDIO_TYPE_PLAY_STREAM) {
      serviceDocument = play.text.c_str();
      StartServiceStream();
    } else if (command == BV_IPC_AUDIO_TYPE_PLAY_FILE) {
      PlayLocalFile(TMAString(play.text.c_str()), true);
    } else {
      PlayUrl(TMAString(play.text.c_str()), true);
    }
    return;
  }
  switch (command) {
    case BV_IPC_AUDIO_TYPE_STOP:
      steps.dataSeen = false;
      muted = false;
      alarmMode = false;
      StopPlayback();
      break;
    case BV_IPC_AUDIO_TYPE_VOLUME: {
      const uint8_t index = DecodeVolume(frame);
      volumeIndex = index;
      if (firstVolume) {
        firstVolume = false;  // only stored: the next play applies it
        break;
      }
      if (!muted) player->SetVolume(index, false);
      break;
    }
    case BV_IPC_AUDIO_TYPE_PAUSE:
      if (source.networkStream && source.liveStream) {
        alarmMode = false;
        muted = !muted;
        player->SetVolume(muted ? 1 : volumeIndex, false);
      } else {
        TogglePause();
      }
      break;
    case BV_IPC_AUDIO_TYPE_SEEK: {
      int seconds = 0;
      if (!quiet && DecodeSeek(frame, seconds)) Seek(seconds);
      break;
    }
    case BV_IPC_AUDIO_TYPE_LANGUAGE: language->current = DecodeLanguage(frame).c_str(); break;
    case BV_IPC_AUDIO_TYPE_EQUALIZER: {
      const EqualizerCommand equalizer = DecodeEqualizer(frame);
      if (equalizer.kind == EqualizerCommand::Kind::Preset)
        player->SetPreset(equalizer.preset);
      else if (equalizer.kind == EqualizerCommand::Kind::Loudness)
        player->SetLoudness(equalizer.loudness);
      break;
    }
    case BV_IPC_AUDIO_TYPE_CODEC_WATCH_OFF: watchdogOff = true; break;
    case BV_IPC_AUDIO_TYPE_CODEC_WATCH_ON: watchdogOff = false; break;
    case BV_IPC_AUDIO_TYPE_TOKEN: auth->SetToken(TMAString(DecodeToken(frame).c_str())); break;
    case BV_IPC_AUDIO_TYPE_TIME_CHANGED:
      if (listenStart != 0) listenStart = clock.Time();
      break;
    case BV_IPC_AUDIO_TYPE_OUTPUT_SWITCH: player->SetOutputSwitch(DecodeOutputSwitch(frame)); break;
    default: break;  // KEY and unknown commands are consumed and ignored
  }
}

// ---------------------------------------------------------------- events

void TBrisvalAudioMain::Send(const ControlFrameWriter& frame) {
  if (controller != nullptr && frame.SendTo(*controller)) {}
}

void TBrisvalAudioMain::SendStatus(const char* text) {
  if (!quiet && controller != nullptr) Send(EncodeStatus(text));
}

void TBrisvalAudioMain::SendStatusKey(const char* key) {
  SendStatus(language->Translate(TMAString(key)).GetString());
}

void TBrisvalAudioMain::SendTitle(const char* text) {
  if (!quiet && controller != nullptr) Send(EncodeTitle(text));
}

void TBrisvalAudioMain::SendPositionHeld(int t) {
  if (source.networkStream && source.noPositionClock) return;
  clockHeldSent = true;
  if (!source.noPositionClock && !quiet && controller != nullptr && !EndAsked())
    Send(EncodePosition(kPositionHeld, t, duration));
}

void TBrisvalAudioMain::SendPositionRunning(int t) {
  if (source.networkStream && source.noPositionClock) return;
  clockHeldSent = false;
  if (!quiet && controller != nullptr && !EndAsked()) Send(EncodePosition(kPositionRunning, t, duration));
}

void TBrisvalAudioMain::SendPlayResult(uint8_t result) {
  if (controller != nullptr) Send(EncodePlayResult(result));
}

void TBrisvalAudioMain::SendStopped() {
  // Once a playback: its end may be seen twice (the URL given up, then the
  // player's own end of what its ring held).
  if (stoppedSent || quiet || controller == nullptr) return;
  stoppedSent = true;
  Send(EncodeStopped());
}

void TBrisvalAudioMain::SendAsset() {
  if (!source.urlStream && source.networkStream && assetReport.serviceStreamId != 0 && !quiet &&
      controller != nullptr)
    Send(EncodeAsset(assetReport));
  assetReport.serviceStreamId = 0;
  assetReport.result = 0;
  assetReport.seconds = 0;
}

void TBrisvalAudioMain::StartListening() {
  if (listenStart == 0) listenStart = clock.Time();
}

void TBrisvalAudioMain::AddListeningTime() {
  const time_t now = clock.Time();
  // A clock set forward while listening counts nothing.
  if (listenStart + kClockJumpSeconds < now) listenStart = now;
  const time_t listened = now - listenStart;
  if (listened > 0)
    assetReport.seconds += static_cast<uint32_t>(std::min<time_t>(listened, UINT32_MAX));
  listenStart = 0;
}

// ---------------------------------------------------------------- playback

void TBrisvalAudioMain::PlayLocalFile(const TMAString& path, bool notify) {
  if (Active()) StopPlayback();
  steps.stopRequested = false;
  // A file on a USB key opens only on the key, whatever links its path
  // passes through now: a path that leads off the key fails as a missing
  // file does.
  const int fd = ConfinedFile::OpenToRead(path.GetString());
  if (fd < 0) {
    PlayLocalFileFailed(path, notify, "AUDIO_LOCAL_FILE_FAILURE");
    return;
  }
  struct stat st {};
  fileSize = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  ::close(fd);
  source.noPositionClock = false;
  source.networkStream = false;
  filePath = path;
  source.urlStream = false;
  Apply(PlaybackEvent::kFileStarted);
  source.liveStream = false;
  steps.seekPending = false;
  player->StartFile(path.GetString());
  player->SetStartPosition(byteOffset, position);
  // A file that opens but holds nothing this engine can decode is a
  // failure, reported before any success is claimed.
  if (!player->OpenLocalFile()) {
    player->Stop(false);
    Apply(PlaybackEvent::kFileRefused);
    steps.connectionClosed = true;
    PlayLocalFileFailed(path, notify, "AUDIO_LOCAL_STREAM_PROTOCOL_NOT_SUPPORTED");
    return;
  }
  LearnDuration();
  if (notify && controller != nullptr)
    SendPlayResult(alarmMode && path == TMAString(kAlarmFile) ? kPlayResultAlarmFallback
                                                              : kPlayResultStarted);
  SendPositionHeld(position);
}

void TBrisvalAudioMain::PlayLocalFileFailed(const TMAString& path, bool notify, const char* status) {
  if (alarmMode && !(path == TMAString(kAlarmFile))) {
    PlayLocalFile(TMAString(kAlarmFile), notify);
    return;
  }
  if (controller != nullptr) SendPlayResult(kPlayResultFailed);
  // Said as a stream's failure is: the play screen shows the last status
  // text, which would otherwise stay its starting text.
  SendStatusKey(status);
}

void TBrisvalAudioMain::PlayUrl(const TMAString& text, bool notify) {
  if (Active()) StopPlayback();
  steps.nextUrlPending = false;
  serviceAuth = 0;
  const std::string url = text.GetString();
  TBrisvalAudioStreamUrl target;
  TBrisvalAudioStreamUrl::KindOf(url, target.access, target.httpFile);
  source.liveStream = !target.httpFile;
  source.noPositionClock = !target.httpFile;
  const TBrisvalAudioStreamUrl::Verdict verdict = TBrisvalAudioStreamUrl::FromPlayUrl(url, target);
  if (verdict != TBrisvalAudioStreamUrl::Verdict::Ok) {
    if (controller != nullptr) SendPlayResult(kPlayResultFailed);
    SendStatusKey(verdict == TBrisvalAudioStreamUrl::Verdict::Unsupported
                      ? "AUDIO_LOCAL_STREAM_PROTOCOL_NOT_SUPPORTED"
                      : "AUDIO_LOCAL_STREAM_CONNECTION_FAILURE");
    return;
  }
  Apply(PlaybackEvent::kConnecting);
  source.urlStream = true;
  ConnectStream(TMAString(target.host.c_str()), TMAString(target.host.c_str()), target.port,
                TMAString(target.path.c_str()), target.access, notify);
}

void TBrisvalAudioMain::StartServiceStream() {
  steps.nextUrlPending = false;
  source.urlStream = false;
  if (!PlayServiceStream(0, true)) {
    if (controller != nullptr) SendPlayResult(kPlayResultFailed);
    SendStatusKey("AUDIO_CONNECTION_FAILURE");
  }
}

bool TBrisvalAudioMain::PlayServiceStream(uint16_t index, bool notify) {
  if (Active()) StopPlayback();
  // Another URL may carry another format.
  fileFormat = nullptr;
  meanBytesPerSecond = 0;
  seekTable.clear();
  audioStart = 0;
  TBVXMLParser reader;
  if (!reader.Parse(serviceDocument)) return false;
  TBVXMLAudioStreamParser* stream = nullptr;
  if (TBVXMLMenuAssetParser* asset = reader.GetMenuAssetParser()) {
    serviceStreamId = asset->menuID;
    serviceAuth = asset->authProfile == 1 ? 1 : 0;
    stream = asset->audioStream;
  } else if (TBVXMLTransactionParser* transaction = reader.GetTransactionParser()) {
    if (!transaction->hasAudioStream) return false;
    serviceStreamId = transaction->menuID;
    quiet = true;  // a transaction's stream sends no events
    serviceAuth = 0;
    stream = transaction->audioStream;
  }
  if (stream == nullptr || stream->streamURLs == nullptr) return false;
  TMAString host, address, url;
  uint16_t port = 0;
  uint8_t access = 0;
  if (!stream->streamURLs->FirstStreamURL(host, address, &port, url, &access)) return false;
  for (uint16_t i = 0; i < index; ++i) {
    if (!stream->streamURLs->NextStreamURL(host, address, &port, url, &access)) return false;
  }
  assetReport.urlIndex = index;
  if (!serviceStreamHost.empty() && std::strcmp(host.GetString(), serviceStreamHost.c_str()) == 0)
    serviceAuth = 1;
  if (stream->streamType == 1) {
    source.liveStream = true;
    source.noPositionClock = true;
  } else {
    source.liveStream = false;
    source.noPositionClock = stream->streamType == 2;
    duration = stream->duration;
  }
  if ((host.GetLength() == 0 && address.GetLength() == 0) || port == 0) {
    // The URL text itself names host, port and path.
    TBrisvalAudioStreamUrl target;
    if (!TBrisvalAudioStreamUrl::FromServiceUrl(url.GetString(), target)) return false;
    Apply(PlaybackEvent::kConnecting);
    ConnectStream(TMAString(target.host.c_str()), TMAString(target.host.c_str()), target.port,
                  TMAString(target.path.c_str()), TBrisvalAudioStreamUrl::AccessOf(access), notify);
    return true;
  }
  if (host.GetLength() == 0) host = address;
  if (address.GetLength() == 0) address = host;
  Apply(PlaybackEvent::kConnecting);
  ConnectStream(host, address, port, url, TBrisvalAudioStreamUrl::AccessOf(access), notify);
  return true;
}

void TBrisvalAudioMain::ConnectStream(const TMAString& host, const TMAString& address,
                                      uint16_t port, const TMAString& path, StreamAccess access,
                                      bool notify) {
  if (Active()) {
    if ((!Paused() && steps.cutResume != CutResume::kAsked) || steps.seekPending)
      StopPlayback();
    else
      SendAsset();  // a paused or cut stream reconnecting to go on
  }
  steps.cutResume = CutResume::kNone;
  steps.stopRequested = false;
  SendStatusKey("AUDIO_CONNECTING");
  streamHost = host;
  streamAddress = address;
  streamPort = port;
  streamPath = path;
  assetReport.serviceStreamId = static_cast<uint32_t>(serviceStreamId);
  assetReport.result = 0;
  assetReport.seconds = 0;
  streamAccess = access;
  steps.reconnectPending = steps.dataSeen = steps.connectionClosed = false;
  streamKind = 0;
  listenStart = 0;

  const std::string p = path.GetString();
  const bool playList = EndsWithNoCase(p, ".m3u") || EndsWithNoCase(p, ".pls") ||
                        EndsWithNoCase(p, ".ram") || EndsWithNoCase(p, ".asx");
  const char* scheme = nullptr;
  if (!playList) {
    const auto kind = TBrisvalAudioStreamClients::KindFor(port, access);
    TBrisvalAudioStreamClient* client = streamClients->For(kind);
    TBrisvalAudioStreamClient::StreamTarget target;
    target.host = host;
    target.address = address;
    target.port = port;
    target.path = path;
    target.startSeconds = position;
    target.startByte = byteOffset;
    target.authMode = serviceAuth;
    target.file = !source.liveStream;
    steps.connectInProgress = true;
    const bool connected = client->Open(target, masterSet);
    steps.connectInProgress = false;
    TakeCommands();
    if (connected) {
      scheme = client->Scheme();
      source.mmsInUse = kind == TBrisvalAudioStreamClients::Kind::Mms;
      // MMS and RTSP start their stream here; HTTP reports its start once
      // the answer header has come.
      if (client->OpenedKind() >= 0)
        OnStreamStart(nullptr, static_cast<uint8_t>(client->OpenedKind()), -1);
    }
  }
  if (scheme == nullptr) {
    ConnectFailed(notify);
    return;
  }
  assetReport.result = 1;
  Apply(PlaybackEvent::kConnected);
  source.networkStream = true;
  if (notify && controller != nullptr) {
    SendPlayResult(kPlayResultStarted);
    std::string connected = scheme;
    connected += host.GetString();
    if (port != 0) connected += ":" + std::to_string(port);
    connected += path.GetString();
    Send(EncodeConnectedUrl(connected));
  }
  if (!source.liveStream) SendPositionHeld(position);
  SendStatusKey("AUDIO_CACHE_0");
}

void TBrisvalAudioMain::ConnectFailed(bool notify) {
  source.networkStream = true;
  steps.connectionClosed = true;
  const char* status = "AUDIO_LOCAL_STREAM_CONNECTION_FAILURE";
  if (!source.urlStream) {
    SendAsset();
    if (PlayServiceStream(static_cast<uint16_t>(assetReport.urlIndex + 1), notify)) return;
    status = "AUDIO_CONNECTION_FAILURE";
  }
  if (alarmMode)
    PlayLocalFile(TMAString(kAlarmFile), notify);
  else if (notify && controller != nullptr)
    SendPlayResult(kPlayResultFailed);
  SendStatusKey(status);
}

TBrisvalAudioStreamClient* TBrisvalAudioMain::CurrentStreamClient() const {
  return streamClients->Current(source.mmsInUse);
}

void TBrisvalAudioMain::CloseCurrentStream() {
  TBrisvalAudioStreamClient* client = CurrentStreamClient();
  if (client != nullptr && client->IsOpen()) client->Stop();
}

void TBrisvalAudioMain::CloseCurrentStreamAsked() {
  steps.closeAsked = true;
  CloseCurrentStream();
  steps.closeAsked = false;
}

void TBrisvalAudioMain::SetStreamReadRate(int rate) {
  TBrisvalAudioStreamClient* client = CurrentStreamClient();
  if (client != nullptr) client->Pace(rate);
}

void TBrisvalAudioMain::OnStreamStart(TMAEntClientHttpRadio*, uint8_t kind, int metaInt) {
  // Against the whole size the client learnt: a chunked range answer has
  // no Content-Length.
  // A file's answer told without a length goes on from the byte asked for
  // too (the client skips to it).
  if (!source.mmsInUse && !steps.seekPending && kind == 0 && byteOffset != 0 &&
      (httpStream->TotalLength() > 0 || !source.liveStream) &&
      player->State() != TBrisvalAudioPlayer::kStateStopped) {
    // A paused HTTP file resumed: the ring still holds what came before.
    // Its size may be told only now (a chunked first answer has none).
    OfferSeekableInput();
    SendPositionRunning(position);
    StartListening();
    return;
  }
  streamKind = kind;
  streamStartOffset = byteOffset;
  player->StartStream(kind, metaInt, source.urlStream);
  player->SetStartPosition(byteOffset, position, steps.seekPending ? seekPrerollMs : 0);
  seekPrerollMs = 0;
  OfferSeekableInput();
  const bool file = !source.mmsInUse && kind == 0 && httpStream->TotalLength() > 0;
  if (steps.seekPending && fileFormat != nullptr) {
    // The same file asked for again: its format is known, whatever its
    // first bytes from here look like.
    player->SetFormat(fileFormat);
    // A container started again from its first byte (a pause cut its open
    // short) seeks to the held second once it has opened again.
    if (file && byteOffset == 0 && position > 0 && fileFormat->seek == FormatSeek::kInDemuxer)
      pendingSeek = position;
  }
  steps.seekPending = false;
}

void TBrisvalAudioMain::OfferSeekableInput() {
  // A plain file of a known size, or from a server that takes ranges, can
  // be asked for again from any byte (a chunked answer tells no size), and
  // so can any file: a server that ignores the range sends it from its
  // first byte, and the client skips to the byte asked for.
  if (source.mmsInUse || streamKind != 0) return;
  if (httpStream->TotalLength() > 0 || httpStream->Seekable() || !source.liveStream)
    player->SetSeekableInput(httpStream->TotalLength(), httpStream->Seekable());
  // A resumed file may tell its size only now (a chunked first answer has
  // none).
  LearnDuration();
}

void TBrisvalAudioMain::GiveUpUrl() {
  if (steps.stopRequested) {
    // A stop before the stream delivered: the playback ends here.
    SendStatus("");
    EndPlayback();
    return;
  }
  source.networkStream = true;
  steps.dataSeen = false;
  Apply(PlaybackEvent::kConnectionClosed);
  if (!Paused()) steps.nextUrlPending = true;
}

void TBrisvalAudioMain::OnStreamClose(TMAEntClient* client) {
  client->RemoveFromSet(masterSet);
  StreamCloseFacts facts;
  // A client that gives up inside its own Connect: the connect's result
  // is the report, and ConnectStream moves on to the next URL itself.
  // Taking this close as well would skip a URL.
  facts.insideConnect = steps.connectInProgress;
  facts.httpClient = httpStream->Is(client);
  facts.status = facts.httpClient ? httpStream->AnswerStatus() : 0;
  facts.dataSeen = steps.dataSeen;
  facts.liveStream = source.liveStream;
  facts.paused = Paused();
  facts.seekPending = steps.seekPending;
  facts.stopRequested = steps.stopRequested;
  facts.formatUnsupported = formatUnsupported;
  facts.plainFile = facts.httpClient && streamKind == 0 && httpStream->TotalLength() > 0;
  facts.shortOfLength = facts.plainFile && byteOffset < httpStream->TotalLength();
  facts.asked = steps.closeAsked;
  facts.continuation = facts.httpClient && !source.liveStream && streamKind == 0 && byteOffset > 0;
  facts.retried = steps.restRetried;
  const StreamCloseOutcome outcome = StreamCloseOutcomeOf(facts);
  if (outcome == StreamCloseOutcome::kIgnored) return;
  steps.connectionClosed = true;
  if (facts.httpClient) assetReport.result = static_cast<uint32_t>(facts.status);
  switch (outcome) {
    case StreamCloseOutcome::kIgnored: break;
    case StreamCloseOutcome::kGiveUpUrl: GiveUpUrl(); break;
    case StreamCloseOutcome::kSeekReconnect:
      steps.reconnectPending = true;
      player->Stop(false);
      source.networkStream = true;
      steps.dataSeen = false;
      Apply(PlaybackEvent::kConnectionClosed);
      break;
    case StreamCloseOutcome::kEnd:
      SendStatus("");
      EndPlayback();
      break;
    case StreamCloseOutcome::kRestRefused:
      // A service document's next URL may still have the file.
      if (!source.urlStream) {
        GiveUpUrl();
        break;
      }
      // The file has failed: said once what came of it has played (a
      // seek's stopped player has nothing left: at once).
      failureKey = "AUDIO_LOCAL_STREAM_DISCONNECTION";
      source.networkStream = true;
      steps.dataSeen = false;
      Apply(PlaybackEvent::kConnectionClosed);
      if (player->State() == TBrisvalAudioPlayer::kStateStopped) {
        SayEnd();
        EndPlayback();
      }
      break;
    case StreamCloseOutcome::kResumeCut:
      // The server cut a file short of its announced length: the rest is
      // asked for from the byte offset reached, while the ring plays on,
      // so the sound continues.
      steps.reconnectPending = true;
      steps.cutResume = CutResume::kAsked;
      [[fallthrough]];
    case StreamCloseOutcome::kRetryRest:
      if (outcome == StreamCloseOutcome::kRetryRest) {
        // Asked for once more from the same byte, as a cut file's rest is.
        steps.restRetried = true;
        steps.reconnectPending = true;
        steps.cutResume = CutResume::kAsked;
      }
      [[fallthrough]];
    case StreamCloseOutcome::kLiveGoesOn:
    case StreamCloseOutcome::kPlayOut:
      // A paused stream waits for its resume; a running one plays out the ring.
      source.networkStream = true;
      steps.dataSeen = false;
      Apply(PlaybackEvent::kConnectionClosed);
      break;
  }
}

void TBrisvalAudioMain::ReconnectStep() {
  ConnectStream(streamHost, streamAddress, streamPort, streamPath, streamAccess, false);
  steps.reconnectPending = false;
  if (!Active()) {
    const char* key = source.urlStream ? "AUDIO_LOCAL_STREAM_DISCONNECTION" : "AUDIO_DISCONNECTION";
    SendStatusKey(key);
    SendStopped();
    if (alarmMode)
      PlayLocalFile(TMAString(kAlarmFile), false);
    else
      EndPlayback();
    return;
  }
  SendStatus("");
}

void TBrisvalAudioMain::NextUrlStep() {
  steps.nextUrlPending = false;
  if (source.urlStream) {
    if (!steps.dataSeen && byteOffset == 0) {
      if (controller != nullptr) SendPlayResult(kPlayResultFailed);
      SendStatusKey("AUDIO_LOCAL_STREAM_DISCONNECTION");
    } else {
      SendStopped();
    }
    return;  // the player plays out what it holds and reports its end
  }
  if (PlayServiceStream(static_cast<uint16_t>(assetReport.urlIndex + 1), false)) return;
  auto finish = [this] {
    if (alarmMode)
      PlayLocalFile(TMAString(kAlarmFile), false);
    else
      EndPlayback();
  };
  if (!everDataSeen) {
    SendStatusKey("AUDIO_DISCONNECTION");
    SendStopped();
    finish();
    return;
  }
  everDataSeen = false;
  if (formatUnsupported) {
    formatUnsupported = false;
    SendStatusKey("AUDIO_NOT_SUPPORTED");
    if (controller != nullptr) SendPlayResult(kPlayResultFailed);
    finish();
    return;
  }
  if (!PlayServiceStream(dataUrlIndex, true)) {
    SendStatusKey("AUDIO_CONNECTION_FAILURE");
    if (controller != nullptr) SendPlayResult(kPlayResultFailed);
    finish();
  }
}

void TBrisvalAudioMain::StopPlayback() {
  steps.stopRequested = true;
  if (!Active()) return;
  if (!source.networkStream || steps.connectionClosed) {
    SendStatus("");
    EndPlayback();
    return;
  }
  // The stream client's close sees the stop request and ends the playback.
  CloseCurrentStream();
  if (Active() && !steps.connectionClosed && CurrentStreamClient() == nullptr) {
    SendStatus("");
    EndPlayback();
  }
}

void TBrisvalAudioMain::EndPlayback() {
  if (!Active()) return;
  // Asked for: the device's queue is dropped; ended on its own: it plays out.
  player->Stop(!steps.stopRequested);
  steps.connectionClosed = true;
  connectionBytes = 0;
  if (steps.cutResume == CutResume::kAsked) steps.cutResume = CutResume::kNone;
  Apply(PlaybackEvent::kEnded);
  if (!quiet && !steps.stopRequested && controller != nullptr) SendStopped();
  AddListeningTime();
  SendAsset();
}

void TBrisvalAudioMain::SayEnd() {
  if (failureKey != nullptr)
    SendStatusKey(failureKey);
  else
    SendStatus("");
}

void TBrisvalAudioMain::TogglePause() {
  // A stream that could not be decoded has failed: a pause does not start
  // it again.
  if (!Active() || formatUnsupported) return;
  if (Paused()) {
    ResumeFacts facts;
    facts.networkStream = source.networkStream;
    facts.mms = source.mmsInUse;
    facts.seekPending = steps.seekPending;
    facts.plainFile = streamKind == 0 && httpStream->TotalLength() > 0;
    // Against the whole file: a range answer's length counts from the
    // byte it was asked from.
    facts.bodyHere = httpStream->TotalLength() > 0 && httpStream->TotalLength() <= byteOffset;
    switch (ResumeWayOf(facts)) {
      case ResumeWay::kLocalFile:
        SendPositionRunning(position);
        player->TogglePause(false);
        steps.seekPending = false;
        break;
      case ResumeWay::kFromRing:
        SendPositionRunning(position);
        player->TogglePause(false);
        StartListening();
        break;
      case ResumeWay::kReconnect:
        player->TogglePause(false);
        ConnectStream(streamHost, streamAddress, streamPort, streamPath, streamAccess, false);
        if (steps.connectionClosed) SendStopped();
        break;
    }
    Apply(PlaybackEvent::kResumeAsked);
    return;
  }
  PauseFacts pause;
  pause.networkStream = source.networkStream;
  pause.connectionOpen = !steps.connectionClosed;
  // Only the network wait of the decoder's open serves the controller
  // while the decoder is inside the session.
  pause.decoderOpening = player->SessionBusy();
  pause.reconnectPending = steps.reconnectPending;
  const PauseWay way = PauseWayOf(pause);
  int64_t bytes = 0, seconds = 0;
  int rate = 0, length = 0;
  if (player->GetPosition(bytes, seconds, rate, length)) {
    position = static_cast<int>(seconds);
    bytesPerSecond = rate;
    if (!source.networkStream) byteOffset = bytes;
  }
  SendPositionHeld(position);
  Apply(PlaybackEvent::kPauseAsked);
  player->TogglePause(false);
  if (source.networkStream) AddListeningTime();
  if (way == PauseWay::kHold) return;
  if (way == PauseWay::kCloseRestart) {
    // The open has read what came so far and cannot have it again: the
    // resume asks for the stream from where it began, at the held position.
    steps.seekPending = true;
    byteOffset = streamStartOffset;
    seekPrerollMs = 0;
  }
  CloseCurrentStreamAsked();  // its close sees the pause and only marks it
}

void TBrisvalAudioMain::Seek(int t) {
  if (!Active()) return;
  int64_t bytes = 0, seconds = 0;
  int rate = 0, length = 0;
  if (player->GetPosition(bytes, seconds, rate, length)) {
    position = static_cast<int>(seconds);
    bytesPerSecond = rate;
  }
  const AudioFormatTraits* open = player->Format();
  SeekFacts facts;
  facts.networkStream = source.networkStream;
  facts.liveStream = source.liveStream;
  facts.rateKnown = bytesPerSecond > 0;
  facts.connectionClosed = steps.connectionClosed;
  facts.paused = Paused();
  facts.decoderOpen = open != nullptr;
  facts.seekableInput = player->SeekableInput();
  // MMS and RTSP start a stream at a time of their own; over HTTP the
  // format decides.
  if (TBrisvalAudioStreamClients::KindFor(streamPort, streamAccess) !=
      TBrisvalAudioStreamClients::Kind::Http)
    facts.format = FormatSeek::kByteOffset;
  else
    facts.format = AudioFormatTraits::SeekOf(open != nullptr ? open : fileFormat);
  const SeekWay way = SeekWayOf(facts);
  switch (way) {
    case SeekWay::kRefused: return;
    case SeekWay::kLocalFile:
    case SeekWay::kInDemuxer:
      if (Paused() && player->SeeksByReading()) {
        // Its demuxer reads the input while it seeks: at the resume.
        pendingSeek = t;
        position = t;
        SendPositionHeld(position);
        return;
      }
      // The demuxer seeks; a network input restarts at the byte it names
      // (RepositionStream), or at the resume when paused.
      pendingSeek = -1;
      position = t;
      player->Seek(t);
      if (Active()) SendPositionHeld(position);
      return;
    case SeekWay::kAtOpen:
      // The last seek wins: the open decoder takes it (ServeOnce).
      pendingSeek = t;
      position = t;
      SendPositionHeld(position);
      return;
    case SeekWay::kCloseThenReconnect:
    case SeekWay::kReconnectNow:
    case SeekWay::kAtResume: break;
  }
  // Frames are found from any byte past the tag. The frame's byte rate is
  // the file's unless the file's mean rate says otherwise: a VBR file's
  // frames vary, and its mean rate comes from its header's length.
  int64_t rateForSeek = bytesPerSecond;
  if (meanBytesPerSecond > 0 && std::abs(meanBytesPerSecond - rateForSeek) * 50 > rateForSeek)
    rateForSeek = meanBytesPerSecond;
  // A format with a bit reservoir is asked for a little before its second
  // (not before the audio's start); the decoder does not play that part.
  const int64_t ms =
      std::max<int64_t>(int64_t{t} * 1000 - (fileFormat != nullptr ? fileFormat->PrerollMs() : 0), 0);
  int64_t offset = AudioStartOfFile() + rateForSeek * ms / 1000;
  // A VBR header's table of contents knows better: between its two points
  // around the second, in proportion.
  const auto after = std::upper_bound(
      seekTable.begin(), seekTable.end(), ms,
      [](int64_t v, const std::pair<int64_t, int64_t>& p) { return v < p.first; });
  if (after != seekTable.begin()) {
    const auto& [fromMs, fromByte] = *(after - 1);
    const int64_t toMs = after != seekTable.end() ? after->first : int64_t{duration} * 1000;
    const int64_t toByte = after != seekTable.end() ? after->second : httpStream->TotalLength();
    offset = fromByte;
    if (toMs > fromMs && toByte > fromByte) offset += (toByte - fromByte) * (ms - fromMs) / (toMs - fromMs);
  }
  pendingSeek = -1;
  steps.seekPending = true;
  byteOffset = offset;
  position = t;
  seekPrerollMs = int64_t{t} * 1000 - ms;
  if (way == SeekWay::kCloseThenReconnect) {
    // The stream client's close asks for the reconnect at the offset.
    CloseCurrentStreamAsked();
  } else if (way == SeekWay::kReconnectNow) {
    // The whole body has already arrived (the ring plays it out): there is
    // no close to wait for, so the reconnect is asked for here, or the seek
    // would be lost depending on how fast the server sent the file.
    steps.reconnectPending = true;
    player->Stop(false);
    steps.dataSeen = false;
  }
}

// ---------------------------------------------------------------- player

void TBrisvalAudioMain::CloseStream(TBrisvalAudioPlayer*) { CloseCurrentStream(); }

void TBrisvalAudioMain::OnTitle(TBrisvalAudioPlayer*, const char* text) { SendTitle(text); }

void TBrisvalAudioMain::OnStatusText(TBrisvalAudioPlayer*, const char* text) { SendStatus(text); }

void TBrisvalAudioMain::Throttle(TBrisvalAudioPlayer*) {
  if (source.networkStream) SetStreamReadRate(1000);
}

void TBrisvalAudioMain::Unthrottle(TBrisvalAudioPlayer*) {
  if (source.networkStream) SetStreamReadRate(-1);
}

void TBrisvalAudioMain::OnEndOfStream(TBrisvalAudioPlayer*, bool unsupported) {
  if (!source.networkStream) {
    if (!alarmMode) {
      SendStatus("");
      EndPlayback();
      return;
    }
    // An alarm keeps sounding: the file starts again from its beginning.
    player->Stop(true);
    player->StartFile(filePath.GetString());
    position = 0;
    byteOffset = 0;
    SendPositionHeld(0);
    return;
  }
  if (unsupported) {
    formatUnsupported = true;
    // Nothing of this stream can be decoded: the player stops instead of
    // probing what is left in its ring again and again.
    player->Stop(false);
    if (source.urlStream) {
      if (controller != nullptr) SendPlayResult(kPlayResultFailed);
      position = 0;
      byteOffset = 0;
      SendPositionHeld(0);
      SendStatusKey("AUDIO_LOCAL_STREAM_PROTOCOL_NOT_SUPPORTED");
    }
  }
  // A second the stream cannot reach ends the play with a failure said.
  if (player->SeekOutOfReach() && failureKey == nullptr) failureKey = "AUDIO_NOT_SUPPORTED";
  const bool open = !steps.connectionClosed;
  if (!source.liveStream) {
    if (open) {
      CloseCurrentStream();  // its close goes on
    } else if (!alarmMode) {
      SayEnd();
      EndPlayback();
    } else {
      position = 0;
      byteOffset = 0;
      ConnectStream(streamHost, streamAddress, streamPort, streamPath, streamAccess, false);
    }
    return;
  }
  if (open)
    CloseCurrentStream();
  else
    steps.nextUrlPending = true;
}

void TBrisvalAudioMain::OnBuffering(TBrisvalAudioPlayer*, bool buffering) {
  if (!source.liveStream) {
    if (!buffering) {
      SendPositionRunning(position);
    } else {
      int64_t bytes = 0, seconds = 0;
      int rate = 0, length = 0;
      player->GetPosition(bytes, seconds, rate, length);
      position = static_cast<int>(seconds);
      SendPositionHeld(position);
    }
  }
  if (!buffering) {
    StartListening();
    return;
  }
  AddListeningTime();
  if (source.urlStream) httpStream->Pace(-1);
}

int64_t TBrisvalAudioMain::AudioStartOfFile() {
  // Learnt from a stream that began at the file's first byte; one asked
  // for from inside the file never sees the tag.
  if (streamStartOffset == 0 && player->AudioStart() > 0) audioStart = player->AudioStart();
  return audioStart;
}

void TBrisvalAudioMain::LearnDuration() {
  int64_t bytes = 0, seconds = 0;
  int rate = 0, length = 0;
  if (!player->GetPosition(bytes, seconds, rate, length)) return;
  if (length != 0) duration = length;
  if (duration != 0 || rate <= 0) return;
  if (!source.networkStream) {
    duration = static_cast<int>(std::min<int64_t>(fileSize / rate, INT_MAX));
    return;
  }
  // The audio alone: a tag before it is no playing time.
  const int64_t audio = httpStream->TotalLength() - AudioStartOfFile();
  if (audio > 0) duration = static_cast<int>(std::min<int64_t>(audio / rate, INT_MAX));
}

void TBrisvalAudioMain::OnRateKnown(TBrisvalAudioPlayer*) { LearnDuration(); }

void TBrisvalAudioMain::OnFormat(TBrisvalAudioPlayer*, const AudioFormatTraits& format) {
  LearnDuration();
  // The file's format and mean byte rate, kept for a stream asked for
  // again from inside it once its decoder has closed.
  fileFormat = &format;
  if (player->MeanBytesPerSecond() > 0) meanBytesPerSecond = player->MeanBytesPerSecond();
  // A table of contents in proportion to time (a CBR file's) says no more
  // than the frames' rate, which is exact.
  std::vector<std::pair<int64_t, int64_t>> table = player->SeekTable();
  if (table.size() >= 2) {
    const auto& [firstMs, firstByte] = table.front();
    const auto& [lastMs, lastByte] = table.back();
    bool proportional = lastMs > firstMs;
    for (const auto& [ms, byte] : table) {
      const int64_t linear = proportional ? firstByte + (lastByte - firstByte) * (ms - firstMs) /
                                                            (lastMs - firstMs)
                                          : 0;
      if (std::abs(byte - linear) * 50 > lastByte - firstByte) proportional = false;
    }
    if (!proportional) seekTable.swap(table);
  }
  if (!source.urlStream) return;
  // Formats the demuxer reads in big pieces get the input unpaced; the
  // rest is read at 256 KiB/s once its codec is known.
  httpStream->Pace(format.unpaced ? -1 : 262144);
}

void TBrisvalAudioMain::PumpNetwork(TBrisvalAudioPlayer*) {
  // The open may need a header larger than the limit (an MP4's index with
  // its cover, a tag): what the stream says its header holds is waited for
  // too.
  // A seek that reads asks for the few bytes of one fragment's header.
  if (!player->ReadingSeek() && connectionBytes >= kPumpByteLimit + player->OpenReach()) return;
  // Bounded: a stream that sends nothing, a stop signal or a waiting
  // command ends the wait; the controller is served meanwhile.
  const int64_t deadline = clock.MonotonicUs() + int64_t{kPumpLimitSeconds} * 1000000;
  while (player->RingFill() == 0 && !stop.Requested() &&
         (deferredFrames.empty() || player->ReadingSeek()) && Active() &&
         clock.MonotonicUs() < deadline) {
    if (steps.connectionClosed) {
      // A file cut short while its decoder opens (inside an MP4's index,
      // say): the rest is asked for from the byte reached, or the open
      // would fail on what it has.
      if (!ReconnectDue() || steps.cutResume != CutResume::kAsked) break;
      ReconnectStep();
      DispatchQueued();
      continue;
    }
    fd_set waitSet = masterSet;
    const long waitUs = TMAEntSelect::Nearer(int64_t{kPumpSelectSeconds} * 1000000,
                                             streamClients->PrepareWait(waitSet));
    fd_set readSet;
    if (TMAEntSelect::Wait(waitSet, readSet, waitUs, waitMask) < 0) {
      if (stop.Requested()) break;
      DropLostDescriptors();
      continue;
    }
    streamClients->Serve(readSet);
    // The controller is served too: a stop or a volume change must not
    // wait for a silent server; a play command or a resume that would
    // connect again waits (MustWaitForSession) and ends this wait.
    if (controller != nullptr) controller->OnReadable(readSet);
    DispatchQueued();
  }
}

bool TBrisvalAudioMain::RepositionStream(TBrisvalAudioPlayer*, int64_t offset) {
  if (!Active() || !source.networkStream || source.mmsInUse || offset < 0)
    return false;
  if (Paused()) {
    // A seek while paused: the resume asks for the file from there.
    if (!steps.connectionClosed) CloseCurrentStreamAsked();
    connectionBytes = 0;
    byteOffset = offset;
    return true;
  }
  steps.connectInProgress = true;
  const bool asked = httpStream->Seek(offset);
  steps.connectInProgress = false;
  TakeCommands();
  // The old connection went without a close report; the new one (if any)
  // carries the stream from offset and is waited for like a first one.
  steps.connectionClosed = !asked;
  steps.dataSeen = false;
  connectionBytes = 0;
  byteOffset = offset;
  return asked;
}

// ---------------------------------------------------------------- codec

void TBrisvalAudioMain::CheckCodec() {
  char text[5];
  // A register that cannot be read counts as lost, every time alike.
  if (CodecRegisters::Read("reg5c", text) && std::strcmp(text, "000b") == 0) {
    char rate[5];
    if (CodecRegisters::Read("reg2c", rate)) std::memcpy(savedRateRegister, rate, sizeof rate);
    return;
  }
  CodecRegisters::Write("reg00", "ffff");
  CodecRegisters::Write("reg2a", "0001");
  CodecRegisters::Write("reg5c", "000b");
  CodecRegisters::Write("reg66", "8010");
  CodecRegisters::Write("reg6a", "7850");
  CodecRegisters::Write("reg6c", "0030");
  CodecRegisters::Write("reg2c", savedRateRegister);
  if (!muted) {
    player->SetVolume(1, true);
    player->SetVolume(volumeIndex, true);
  } else {
    player->SetVolume(2, true);
    player->SetVolume(1, true);
  }
}
