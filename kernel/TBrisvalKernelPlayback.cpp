#include "kernel/TBrisvalKernelPlayback.h"


#include <cstring>
#include <string>

#include "framework/links/AudioLink.h"
#include "framework/links/CacheLink.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"
#include "framework/links/UPnPLink.h"
#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/text/CharsetConversion.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlaybackListener.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "kernel/browse/TBrisvalKernelKeyFolder.h"
#include "platform/ConfinedFile.h"
#include "platform/ConfinedRoot.h"

namespace {

// The title of a file: the name after the last '/', without its last four
// characters (".mp3") when it is longer than that, in the display's Latin-1
// as the key's list shows names.
TMAString FileTitle(const TMAString& path) {
  std::string p = path.GetString();
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos) p = p.substr(slash + 1);
  if (p.size() > 4) p.resize(p.size() - 4);
  return TMAString(Utf8OrLatin1ToLatin1(p).c_str());
}

// Offset steps of an asset's volume adjustment byte: bits 6-3, negative
// when bit 7 is set.
int AdjustmentSteps(uint8_t adjustment) {
  const int steps = (adjustment >> 3) & 0x0F;
  return (adjustment & 0x80) != 0 ? -steps : steps;
}

int64_t Microseconds(const timeval& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

uint32_t Seconds(const uint8_t hms[3]) { return hms[0] * 3600u + hms[1] * 60u + hms[2]; }

}  // namespace

const char* TBrisvalKernelPlayback::ToString(ItemKind kind) {
  switch (kind) {
    case ItemKind::kFile: return "file";
    case ItemKind::kUsbFile: return "usb-file";
    case ItemKind::kServiceStream: return "service-stream";
    case ItemKind::kMediaServerUrl: return "media-server-url";
    case ItemKind::kRendererUrl: return "renderer-url";
  }
  return "?";
}

TBrisvalKernelPlayback::TBrisvalKernelPlayback(
    TMAEntClient* audioClient, TBrisvalKernelCache* cacheClient, TBrisvalKernelUPnP* upnpClient,
    TBrisvalKernelMainTool* tool, TBrisvalKernelPlaybackListener* playbackListener,
    TBrisvalKernelCacheListener* zapCacheListener, TBrisvalKernelUPnPListener* zapUPnPListener,
    PlatformClock* clk)
    : audio(audioClient),
      cache(cacheClient),
      upnp(upnpClient),
      playbackTool(tool),
      clock(clk),
      listener(playbackListener),
      cacheListener(zapCacheListener),
      upnpListener(zapUPnPListener) {
  audio->listener = this;
}

TBrisvalKernelPlayback::~TBrisvalKernelPlayback() {
  if (audio->listener == this) audio->listener = nullptr;
}

// ---- helpers

void TBrisvalKernelPlayback::WriteAudio(const ControlFrameWriter& frame) {
  // A frame written while the link is down is lost; the state moves on as
  // if it had been sent.
  (void)frame.SendTo(*audio);
}

void TBrisvalKernelPlayback::SendRendererStatus(uint8_t state, const TMAString& uri) {
  if (upnp != nullptr) upnp->SendRendererStatus(state, uri);
}

void TBrisvalKernelPlayback::Changed() { listener->OnPlaybackChanged(); }

void TBrisvalKernelPlayback::SetKind(ItemKind next, bool keepChoice) {
  kind = next;
  if (!keepChoice) chosenKind = next;
}

bool TBrisvalKernelPlayback::TakeZapAnswer() {
  const bool awaited = awaitingZapAnswer;
  awaitingZapAnswer = false;
  return awaited;
}

bool TBrisvalKernelPlayback::TakePendingZap(int& menu) {
  if (!pendingZap) return false;
  pendingZap = false;
  menu = pendingZapMenu;
  return true;
}

bool TBrisvalKernelPlayback::HandlePausedStreamStop() {
  if (pausedStreamStopTime == 0) return false;
  if (Now() >= pausedStreamStopTime) {
    Stop();
    pausedStreamStopTime = 0;
  }
  return true;
}

void TBrisvalKernelPlayback::RequestZapMenu(int menu) {
  if (cache != nullptr) cache->RequestMenu(cacheListener, static_cast<uint32_t>(menu));
}

uint32_t TBrisvalKernelPlayback::Position() {
  if (!positionKnown) return 0;
  if (paused) return heldPosition;
  const int64_t us = clock->MonotonicUs() - startMonoUs;
  return us > 0 ? static_cast<uint32_t>(us / 1000000) : 0;
}

int64_t TBrisvalKernelPlayback::PositionDueUs(uint32_t seconds) const {
  if (!positionKnown || paused) return -1;
  return startMonoUs + int64_t(seconds) * 1000000;
}

// ---- the audio link

void TBrisvalKernelPlayback::AddAudioFds(fd_set& set) {
  master = &set;
  audio->listener = this;
  audio->AddToMasterSet(set);
  // The engine gets the stored volume and equaliser preset once when the
  // loop starts.
  SendVolume();
  SendPreset(preset);
}

void TBrisvalKernelPlayback::RemoveAudioFds(fd_set& set) { audio->RemoveFromSet(set); }

void TBrisvalKernelPlayback::ServeAudio(fd_set& ready) { audio->OnReadable(ready); }

void TBrisvalKernelPlayback::OnClose(TMAEntClient* client) {
  // The audio link is not connected again; only its descriptor leaves.
  if (master != nullptr) client->RemoveFromSet(*master);
}

void TBrisvalKernelPlayback::OnReceive(TMAEntClient* client, const char* data, uint16_t length) {
  if (client != audio) return;
  queue.Append(data, length);
  queue.DrainFrames([this](const ControlFrameView& frame) { OnAudioMessage(frame); });
}

// ---- starting items

bool TBrisvalKernelPlayback::FailStart() {
  playing = paused = started = false;
  if (playbackTool != nullptr) secondLine = playbackTool->Translate("AUDIO_CONNECTION_FAILURE");
  lineFromTitle = false;
  SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
  Changed();
  return false;
}

bool TBrisvalKernelPlayback::PlayFile(const TMAString& itemTitle, const TMAString& path,
                                      bool fromKey, bool alarm) {
  pendingZap = false;
  if (playing) {
    if (IsFile() && !paused && filePath == path) return true;
    Stop();
  }
  positionKnown = false;
  presetItem = false;
  pausedStreamStopTime = 0;
  alarmMode = alarm;
  if (!alarm) filePath = path;
  hasLastItem = true;
  menuID = 0;
  SetKind(fromKey ? ItemKind::kUsbFile : ItemKind::kFile, alarm);
  if (path.GetLength() == 0) return false;
  title = itemTitle.GetLength() > 0 ? itemTitle : FileTitle(path);
  if (playbackTool != nullptr) secondLine = playbackTool->Translate("KERNEL_PLAY_INIT");
  lineFromTitle = false;
  playing = true;
  started = false;
  paused = false;
  if (!alarm) {
    lastTitle = title;
    lastPath = path;
    lastFromUsbKey = fromKey;
  }
  playMode = 0;
  if (static_cast<size_t>(path.GetLength()) > kMaxAudioText) return FailStart();
  Changed();
  WriteAudio(AudioLink::EncodePlayFile(path.GetString(), alarm));
  SendRendererStatus(UPnPLink::kPlayerPlaying, TMAString(""));
  return true;
}

bool TBrisvalKernelPlayback::PlayUrl(const TMAString& itemTitle, const TMAString& url,
                                     const TMAString& itemExtra, bool alarm, bool renderer) {
  pendingZap = false;
  if (playing && IsUrl() && !paused && url == currentUrl) return true;
  presetItem = false;
  if (playing) Stop();
  SetKind(renderer && !alarm ? ItemKind::kRendererUrl : ItemKind::kMediaServerUrl, alarm);
  positionKnown = false;
  hasLastItem = true;
  playing = true;
  started = false;
  paused = false;
  pausedStreamStopTime = 0;
  menuID = 0;
  lineFromTitle = false;
  if (itemExtra.GetLength() > 0) {
    // The first line shows the artist; the track title waits in extra.
    const TMAString track = itemTitle;
    title = itemExtra;
    extra = track;
  } else {
    title = itemTitle;
    extra = "";
  }
  if (playbackTool != nullptr) secondLine = playbackTool->Translate("KERNEL_PLAY_INIT");
  streamDocument = "";
  alarmMode = alarm;
  streamType = 0;
  if (!alarm) {
    currentUrl = url;
    lastTitle = title;
  }
  playMode = 0;
  // A URL the link cannot carry whole is refused: cut, it would name
  // another resource.
  if (static_cast<size_t>(url.GetLength()) > kMaxAudioText) return FailStart();
  Changed();
  WriteAudio(AudioLink::EncodePlayUrl(url.GetString(), alarm));
  return true;
}

bool TBrisvalKernelPlayback::PlayStreamDocument(const TMAString& document, bool alarm) {
  pendingZap = false;
  // The document goes out in one frame with its NUL.
  if (static_cast<size_t>(document.GetLength()) + 1 > ControlFrame::kMaxPayload) return false;
  TBVXMLParser parser;
  if (!parser.Parse(document)) return false;
  TBVXMLMenuAssetParser* asset = parser.GetMenuAssetParser();
  if (asset == nullptr || asset->audioStream == nullptr) return false;
  if (playing && !IsFile() && !paused && menuID == asset->menuID) return true;

  presetItem = false;
  if (playing) Stop();
  pausedStreamStopTime = 0;
  menuID = asset->menuID;
  playing = true;
  SetKind(ItemKind::kServiceStream, alarm);
  positionKnown = false;
  hasLastItem = true;
  lineFromTitle = false;
  started = false;
  paused = false;
  title = asset->title;
  if (playbackTool != nullptr) secondLine = playbackTool->Translate("KERNEL_PLAY_INIT");
  streamDocument = document;
  const TBVXMLAudioStreamParser* stream = asset->audioStream;
  streamType = stream->streamType;
  playMode = asset->playMode;
  reloadMenu = asset->reloadMenuID;
  authProfile = asset->authProfile;
  startTime = 0;
  volumeAdjustment = stream->volumeAdjustment;
  listener->OnItemTimeChanged();
  // Such a stream is read as it comes: it cannot be sought in.
  if (streamType == kStreamTypeSeekable && stream->access == 1 &&
      std::strcmp(stream->format.GetString(), "ASF") == 0)
    streamType = kStreamTypeProgressive;
  alarmMode = alarm;
  if (!alarm) {
    lastServiceMenu = menuID;
    lastDocument = document;
    lastTitle = title;
  }
  ApplyItemSound(true);
  Changed();
  WriteAudio(AudioLink::EncodePlayStream(document.GetString(), alarm));
  return true;
}

bool TBrisvalKernelPlayback::PlayAlarmFile() {
  if (playing) Stop();
  if (playbackTool != nullptr) secondLine = playbackTool->Translate("KERNEL_PLAY_INIT");
  lineFromTitle = false;
  playing = true;
  started = false;
  paused = false;
  // The engine plays its configured alarm file for this name.
  WriteAudio(AudioLink::EncodePlayFile("/file", true));
  SendRendererStatus(UPnPLink::kPlayerPlaying, TMAString(""));
  return true;
}

bool TBrisvalKernelPlayback::Replay() {
  if (!hasLastItem || alarmMode) {
    pausedStreamStopTime = 0;
    return false;
  }
  if (IsFile()) return PlayFile(lastTitle, lastPath, lastFromUsbKey, false);
  if (!IsUrl()) return PlayStreamDocument(lastDocument, false);
  return PlayUrl(lastTitle, currentUrl, TMAString(""), false, false);
}

void TBrisvalKernelPlayback::Stop() {
  positionKnown = false;
  listener->OnSeekStepsVoid();
  listener->OnItemTimeChanged();
  if (alarmMode) {
    // The alarm ends: the item chosen before it is the one shown again; a
    // service station comes back, anything else gives the last file.
    if (chosenKind != ItemKind::kServiceStream)
      SetKind(lastFromUsbKey ? ItemKind::kUsbFile : ItemKind::kFile, true);
    else
      SetKind(ItemKind::kServiceStream, true);
    alarmMode = false;
    title = lastTitle;
  }
  if (playing) {
    WriteAudio(AudioLink::EncodeStop());
    ApplyItemSound(false);
    playing = paused = started = false;
    Changed();
  }
  pausedStreamStopTime = 0;
  SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
}

void TBrisvalKernelPlayback::TogglePause() {
  listener->OnItemTimeChanged();
  WriteAudio(AudioLink::EncodePause());
  if (!paused) {
    SendRendererStatus(UPnPLink::kPlayerPaused, TMAString(""));
    paused = true;
  } else {
    SendRendererStatus(UPnPLink::kPlayerPlaying, TMAString(""));
    paused = false;
    // Playing again: the stop that waited for a paused live stream is off.
    pausedStreamStopTime = 0;
  }
  Changed();
  if (paused && streamType == kStreamTypeLive && !IsFile())
    pausedStreamStopTime = Now() + kPausedStreamStopSeconds;
}

void TBrisvalKernelPlayback::SetPendingZap(int menu) {
  pendingZap = true;
  pendingZapMenu = menu;
}

bool TBrisvalKernelPlayback::PlayMenuStream(const TMAString& document, int menu) {
  zapMenu = menu;
  return PlayStreamDocument(document, false);
}

bool TBrisvalKernelPlayback::PlayPresetStream(const TMAString& document) {
  const bool started = PlayStreamDocument(document, false);
  presetItem = true;
  return started;
}

void TBrisvalKernelPlayback::ZapToPreset(int menu) {
  SetPendingZap(menu);
  presetItem = true;
}

void TBrisvalKernelPlayback::PrepareAlarm(int number, bool allowSnooze) {
  alarmNumber = number;
  snoozeAllowed = allowSnooze;
}

void TBrisvalKernelPlayback::EndAlarm() {
  alarmMode = false;
  snoozeAllowed = false;
}

void TBrisvalKernelPlayback::SetRendererUri(const TMAString& uri, const TMAString& itemTitle,
                                            const TMAString& artist) {
  rendererUri = uri;
  rendererTitle = itemTitle;
  rendererArtist = artist;
  // Kept for a Play after the alarm; a ringing alarm goes on.
  if (alarmMode) return;
  // While nothing plays the URI waits for the control point's Play; only
  // the choice moves, what plays (nothing) keeps its kind.
  chosenKind = ItemKind::kRendererUrl;
  if (playing) {
    Stop();
    PlayUrl(rendererTitle, rendererUri, rendererArtist, false, true);
  }
}

uint32_t TBrisvalKernelPlayback::RendererElapsed() {
  if (playing && !paused) elapsed = Position();
  return elapsed;
}

bool TBrisvalKernelPlayback::GetPlayingSource(bool& mediaServer, bool& service, int& lastService,
                                              int& zap, TMAString& path) {
  mediaServer = chosenKind == ItemKind::kMediaServerUrl;
  service = chosenKind == ItemKind::kServiceStream;
  lastService = lastServiceMenu;
  zap = zapMenu;
  path = filePath;
  return true;
}

// ---- sound

void TBrisvalKernelPlayback::SendVolume() {
  int value = level + AdjustmentSteps(volumeAdjustment);
  if (value > kMaxLevel) value = kMaxLevel;
  // An adjustment never silences a level above 1 (value 1 is silence).
  if (value < 2) value = level <= 1 ? 1 : 2;
  muted = level == 1;
  WriteAudio(AudioLink::EncodeVolume(static_cast<uint8_t>(value)));
}

void TBrisvalKernelPlayback::SetLevel(int n) {
  level = n < kMaxLevel ? n : kMaxLevel;
  SendVolume();
}

void TBrisvalKernelPlayback::SendSilence() {
  const int kept = level;
  level = 1;
  SendVolume();
  level = kept;
}

void TBrisvalKernelPlayback::SetVolume(int n) {
  level = 2 * n;
  SendVolume();
}

bool TBrisvalKernelPlayback::StepVolume(bool up) {
  if (up ? level > kMaxLevel - 1 : level <= 1) return false;
  const timeval now = clock->Now();
  const uint64_t since = static_cast<uint64_t>(Microseconds(now) - Microseconds(lastVolumeKey));
  const bool quick = since < static_cast<uint64_t>(kQuickRepeatUs);
  if (up) {
    ++level;
    if (quick && level <= kMaxLevel - 1) ++level;
  } else {
    --level;
    if (quick && level > 1) --level;
  }
  lastVolumeKey = now;
  SendVolume();
  return true;
}

void TBrisvalKernelPlayback::SendPreset(uint8_t p) {
  preset = p;
  uint8_t value = p;
  if (p == 0) {
    const uint8_t own = volumeAdjustment & 0x07;
    value = own >= 1 && own <= 6 ? own : 1;
  } else if (p > 6) {
    value = 1;
  }
  WriteAudio(AudioLink::EncodeEqualizer(value, AudioLink::kEqualizerPresetBit));
}

void TBrisvalKernelPlayback::ApplyItemSound(bool keep) {
  if (!keep) volumeAdjustment = 0;
  SendPreset(preset);
  SendVolume();
}

void TBrisvalKernelPlayback::SendStreamDocument(const TMAString& document) {
  if (playing) Stop();
  // Not an item: the screen that sent it (a transaction) shows what plays.
  WriteAudio(AudioLink::EncodePlayStream(document.GetString(), false));
}

void TBrisvalKernelPlayback::SetCodecWatchdog(bool off) {
  WriteAudio(AudioLink::EncodeCodecWatch(off));
}

void TBrisvalKernelPlayback::SendSeek(uint8_t h, uint8_t m, uint8_t s) {
  WriteAudio(AudioLink::EncodeSeek(h, m, s));
}

// ---- audio events

void TBrisvalKernelPlayback::OnPosition(const ControlFrameView& frame) {
  AudioLink::Position p;
  if (!AudioLink::DecodePosition(frame, p)) return;  // shorter than its six bytes
  if (frame.ArgB() == AudioLink::kPositionRunning) {
    const uint32_t position = p.hours * 3600u + p.minutes * 60u + p.seconds;
    startTime = Now() - static_cast<time_t>(position);
    startMonoUs = clock->MonotonicUs() - int64_t(position) * 1000000;
    heldPosition = position;
    listener->OnItemTimeChanged();
    listener->OnClockRunning(p.hours, p.minutes, p.seconds);
    // The engine reports the duration of files and of URL items alike; a
    // URL item's clock total needs it as much as a file's.
    if (IsFile() || IsUrl()) {
      duration[0] = p.durationHours;
      duration[1] = p.durationMinutes;
      duration[2] = p.durationSeconds;
    }
    listener->OnClockTotal();
    positionKnown = true;
    listener->OnSeekStepsVoid();
    Changed();
  } else if (frame.ArgB() == AudioLink::kPositionHeld) {
    const uint32_t position = p.hours * 3600u + p.minutes * 60u + p.seconds;
    const uint32_t held = listener->OnClockHeld(position, Seconds(duration));
    duration[0] = p.durationHours;
    duration[1] = p.durationMinutes;
    duration[2] = p.durationSeconds;
    heldPosition = held;
    listener->OnItemTimeChanged();
    listener->OnClockTotal();
    positionKnown = true;
    Changed();
  }
}

void TBrisvalKernelPlayback::OnPlayResult(uint8_t result) {
  switch (result) {
    case AudioLink::kPlayResultStarted: {
      // The engine reports a start again when it connects the playing item
      // anew (a live stream that dropped): no new item, so the user stays on
      // the screen they are using; only a start brings the play screen.
      const bool again = started;
      started = true;
      playing = true;
      if (again)
        Changed();
      else
        listener->OnPlaybackStarted();
      return;
    }
    case AudioLink::kPlayResultFailed:
      playing = paused = started = false;
      SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
      Changed();
      return;
    case AudioLink::kPlayResultAlarmFallback:
      if (playbackTool != nullptr) title = playbackTool->Translate("KERNEL_PLAY_BEEP");
      started = true;
      playing = true;
      Changed();
      return;
    default:
      started = playing = paused = false;
      Changed();
      return;
  }
}

void TBrisvalKernelPlayback::OnAudioMessage(const ControlFrameView& frame) {
  switch (frame.Command()) {
    case AudioLink::BV_IPC_AUDIO_TYPE_TITLE:
      lineFromTitle = true;
      secondLine = AudioLink::PayloadText(frame).c_str();
      Changed();
      return;
    case AudioLink::BV_IPC_AUDIO_TYPE_STATUS:
      lineFromTitle = false;
      secondLine = AudioLink::PayloadText(frame).c_str();
      if (IsUrl() && positionKnown && extra.GetLength() > 0) secondLine = extra;
      Changed();
      return;
    case AudioLink::BV_IPC_AUDIO_TYPE_POSITION: OnPosition(frame); return;
    case AudioLink::BV_IPC_AUDIO_TYPE_PLAY_RESULT: OnPlayResult(frame.ArgB()); return;
    case AudioLink::BV_IPC_AUDIO_TYPE_STOPPED:
      if (started) {
        OnItemEnd();
      } else {
        started = playing = paused = false;
        Changed();
      }
      return;
    case AudioLink::BV_IPC_AUDIO_TYPE_ASSET: {
      if (!frame.Has(0, AudioLink::kAssetReportSize)) return;
      // Relayed byte for byte: the cache reports it to the service as is.
      uint8_t relay[ControlFrame::kHeaderSize + CacheLink::kAssetPayloadSize];
      ControlFrame header;
      header.command = CacheLink::BV_IPC_CACHE_TYPE_ASSET;
      header.module = BV_IPC_MODULE_CACHE;
      header.length = CacheLink::kAssetPayloadSize;
      header.Encode(relay);
      std::memcpy(relay + ControlFrame::kHeaderSize, frame.Payload(), CacheLink::kAssetPayloadSize);
      if (cache != nullptr) cache->SendAssetReport(relay);
      return;
    }
    case AudioLink::BV_IPC_AUDIO_TYPE_CONNECTED_URL:
      SendRendererStatus(UPnPLink::kPlayerPlaying,
                         TMAString(AudioLink::PayloadText(frame).c_str()));
      return;
    default: return;
  }
}

void TBrisvalKernelPlayback::OnItemEnd() {
  playing = paused = started = false;
  listener->OnItemEnded();
  SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
  switch (chosenKind) {
    case ItemKind::kServiceStream:
      if (playMode == kPlayModeSingle) {
        Changed();
        return;
      }
      zapState = ZapTransition(zapState, ZapEvent::kItemEnded);
      Stop();
      listener->OnItemEndZapping();
      awaitingZapAnswer = true;
      RequestZapMenu(playMode == kPlayModeReload ? reloadMenu : zapMenu);
      return;
    case ItemKind::kMediaServerUrl:
      Stop();
      zapState = ZapTransition(zapState, ZapEvent::kPlayingListEnded);
      listener->OnItemEndZapping();
      awaitingZapAnswer = true;
      if (upnp != nullptr) upnp->PlayingListNext(upnpListener);
      return;
    case ItemKind::kRendererUrl:
      positionKnown = false;
      Changed();
      return;
    case ItemKind::kFile:
    case ItemKind::kUsbFile: PlayNeighbourFile(false); return;
  }
}

// ---- zapping

void TBrisvalKernelPlayback::UserZap(bool forward) {
  if (chosenKind == ItemKind::kServiceStream) {
    zapState = ZapTransition(zapState, forward ? ZapEvent::kUserForward : ZapEvent::kUserBackward);
    Stop();
    listener->OnZapStarted();
    // The renderer zaps while another screen is current: the station has
    // stopped, so the answer must be taken there too or nothing plays.
    awaitingZapAnswer = true;
    RequestZapMenu(zapMenu);
  } else if (chosenKind == ItemKind::kMediaServerUrl) {
    NextMedia(forward);
  } else {
    PlayNeighbourFile(!forward);
  }
}

void TBrisvalKernelPlayback::Skip() {
  zapState = ZapTransition(zapState, ZapEvent::kSkip);
  Stop();
  listener->OnZapStarted();
  awaitingZapAnswer = true;
  RequestZapMenu(reloadMenu);
}

void TBrisvalKernelPlayback::NextMedia(bool forward) {
  Stop();
  listener->OnZapStarted();
  if (upnp == nullptr) return;
  if (forward)
    upnp->PlayingListNext(upnpListener);
  else
    upnp->PlayingListPrevious(upnpListener);
}

void TBrisvalKernelPlayback::OnZapMenu(TBVXMLParser& parser) {
  TBVXMLMenuNodeParser* menu = parser.GetMenuNodeParser();
  if (menu == nullptr) return;
  int id = 0;
  int icon = 0;
  TMAString itemTitle;
  if (!menu->FirstMenuItem(&id, itemTitle, &icon)) return;  // an empty menu
  while (id != lastServiceMenu && menu->NextMenuItem(&id, itemTitle, &icon)) {}
  bool found = false;
  if (zapState == ZapState::kBackward) {
    found =
        menu->PreviousMenuItem(&id, itemTitle, &icon) || menu->LastMenuItem(&id, itemTitle, &icon);
  } else if (ZapGoesForward(zapState)) {
    found = menu->NextMenuItem(&id, itemTitle, &icon);
    if (!found && (ZapMayWrap(zapState) || playMode == kPlayModeLoop))
      found = menu->FirstMenuItem(&id, itemTitle, &icon);
  }
  if (found) {
    listener->OnZapStarted();
    // Only the station asked for here is awaited: a menu that gives none
    // leaves no answer to take while another screen is current.
    awaitingZapAnswer = true;
    RequestZapMenu(id);
  }
  zapState = ZapTransition(zapState, ZapEvent::kMenuWalked);
}

void TBrisvalKernelPlayback::PlayNeighbourFile(bool backward) {
  Stop();
  // A file of the key (or any file where keys are mounted) is followed only
  // by what the mounted key's own listing shows, and by nothing once the
  // key is gone; the device's own files are no outside input.
  const bool onKey =
      lastFromUsbKey || ConfinedFile::Within(filePath.GetString(), ConfinedFile::kUsbMountFolder);
  TBrisvalKernelKeyFolder::Row next;
  ConfinedRoot deviceTop;
  const ConfinedRoot* root = onKey ? usbKey : &deviceTop;
  if (!onKey && !deviceTop.Open("/")) root = nullptr;
  if (root == nullptr || !TBrisvalKernelKeyFolder::Neighbour(*root, filePath, backward, next)) {
    // Nothing follows: the stop must show. At an item's end playing was
    // cleared before, so the Stop above drew nothing, and the screen would
    // keep its play icon and running clock.
    Changed();
    return;
  }
  PlayFile(next.shown, next.path, true, false);
}

void TBrisvalKernelPlayback::SetUsbKeyMount(const ConfinedRoot* key) { usbKey = key; }

TMAString TBrisvalKernelPlayback::UsbKeyMount() const {
  return usbKey != nullptr ? TMAString(usbKey->Path().c_str()) : TMAString();
}
