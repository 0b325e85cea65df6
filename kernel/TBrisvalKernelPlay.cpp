#include "kernel/TBrisvalKernelPlay.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/links/AudioLink.h"
#include "framework/links/CacheLink.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"
#include "framework/links/UPnPLink.h"
#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLObjectParser.h"
#include "framework/service/TBVXMLParser.h"
#include "kernel/TBrisvalKernelCache.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "platform/PlatformPath.h"

namespace {

constexpr int kPopupIconZap = 4;
constexpr int kPopupIconError = 3;
constexpr int kCacheErrorCode = 666;
constexpr int kPlayModeSingle = 1;
constexpr int kPlayModeReload = 2;
constexpr int kPlayModeLoop = 4;
constexpr int kStreamTypeLive = 1;
constexpr int kStreamTypeProgressive = 2;
constexpr int kStreamTypeSeekable = 3;

// Bar icons of the main display.
constexpr uint8_t kIconLeft = 13;
constexpr uint8_t kIconPaused = 11;
constexpr uint8_t kIconPlaying = 12;
constexpr uint8_t kIconStopped = 23;
constexpr uint8_t kIconOptions = 14;
constexpr uint8_t kIconSkip = 26;

// File names the audio engine plays from a directory.
constexpr const char* kAudioSuffixes[] = {"mp3", "wma", "wav", "ra",  "rm", "aac",
                                          "mov", "mp4", "m4a", "3gp", "3g2"};

bool HasAudioSuffix(const std::string& name) {
  for (const char* suffix : kAudioSuffixes) {
    const size_t n = std::strlen(suffix);
    if (name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0) return true;
  }
  return false;
}

bool IsRegularFile(const std::string& devicePath) {
  struct stat st;
  return stat(PlatformPath(devicePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The title of a file: the name after the last '/', without its last four
// characters (".mp3") when it is longer than that.
TMAString FileTitle(const TMAString& path) {
  std::string p = path.GetString();
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos) p = p.substr(slash + 1);
  if (p.size() > 4) p.resize(p.size() - 4);
  return TMAString(p.c_str());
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

}  // namespace

TBrisvalKernelPlay::TBrisvalKernelPlay(TMAEntClient* display, TMAEntClient* audio,
                                       TBrisvalKernelCache* cache, TBrisvalKernelUPnP* upnp,
                                       TBrisvalKernelMainTool* tool, PlatformClock* clock)
    : TBrisvalKernelButton(display, tool), audio(audio), cache(cache), upnp(upnp), clock(clock) {
  audio->listener = this;
  // The renderer's requests come to the one object that knows what plays.
  if (upnp != nullptr) upnp->eventListener = this;
}

TBrisvalKernelPlay::~TBrisvalKernelPlay() {
  if (audio->listener == this) audio->listener = nullptr;
  if (upnp != nullptr && upnp->eventListener == this) upnp->eventListener = nullptr;
}

// ---- helpers

void TBrisvalKernelPlay::WriteAudio(const ControlFrameWriter& frame) {
  // A frame written while the link is down is lost; the state moves on as
  // if it had been sent.
  (void)frame.SendTo(*audio);
}

void TBrisvalKernelPlay::SendRendererStatus(uint8_t state, const TMAString& uri) {
  if (upnp != nullptr) upnp->SendRendererStatus(state, uri);
}

void TBrisvalKernelPlay::ShowZappingPopup() {
  popupShown = true;
  if (tool != nullptr)
    tool->ShowPopup(nullptr, kPopupIconZap, TBrisvalKernelMainTool::kPopupPlain,
                    tool->Translate("KERNEL_PLAY_ZAPPING"));
}

void TBrisvalKernelPlay::ClosePopupIfShown() {
  if (!popupShown) return;
  popupShown = false;
  if (tool != nullptr) tool->ClosePopup(this);
}

bool TBrisvalKernelPlay::AnyMenuOpen() const {
  return optionsOpen || presetListOpen || sleepMenuOpen || sleepInputOpen || sleepConfirmOpen;
}

void TBrisvalKernelPlay::ClearSeekSteps() {
  forwardStep = false;
  backwardStep = false;
  seekPositionKnown = false;
}

void TBrisvalKernelPlay::TakeVolumeKeys(bool on) {
  volumeKeysTaken = on;
  if (tool != nullptr) tool->SetVolumeTarget(this, on);
}

// ---- screen slots

void TBrisvalKernelPlay::Enter(intptr_t) {
  layout = kLayoutMenu;
  active = true;
  popupShown = false;
  menuDeadline = 0;
  optionsOpen = presetListOpen = sleepMenuOpen = sleepInputOpen = sleepConfirmOpen = false;
  seekMode = false;
  ClearSeekSteps();
  pausedStreamStopTime = 0;
}

void TBrisvalKernelPlay::AfterLeave() { active = false; }

void TBrisvalKernelPlay::Leave() {
  if (!active) return;
  if (tool != nullptr) tool->EnableKeyFilter(this, false);
  // The sleep-minutes input takes the volume keys; leaving the screen from
  // there (sleep, alarm, a key of the main object) must give them back, or
  // the volume keys would reach this screen while another is current.
  if (volumeKeysTaken) TakeVolumeKeys(false);
  transactionShown = false;
  ClosePopupIfShown();
  menuDeadline = 0;
  StopWait();
}

void TBrisvalKernelPlay::Draw() {
  if (active) {
    DrawMain();
    SendScreen();
  }
  if (pendingZap) {
    ShowZappingPopup();
    if (cache != nullptr) cache->RequestMenu(this, static_cast<uint32_t>(pendingZapMenu));
    pendingZap = false;
  }
}

void TBrisvalKernelPlay::AddFds(fd_set& set) {
  master = &set;
  audio->listener = this;
  audio->AddToSet(set);
  // The engine gets the stored volume once when the loop starts.
  SendVolume();
}

void TBrisvalKernelPlay::RemoveFds(fd_set& set) { audio->RemoveFromSet(set); }

void TBrisvalKernelPlay::OnClose(TMAEntClient* client) {
  // The audio link is not connected again; only its descriptor leaves.
  if (master != nullptr) client->RemoveFromSet(*master);
}

void TBrisvalKernelPlay::HandleFds(fd_set& ready) {
  audio->OnReadable(ready);
  const time_t now = Now();
  // One periodic duty per pass, the first that is pending.
  if (transactionShown) return;
  if (menuDeadline != 0) {
    if (menuDeadline < now) {
      ClosePopupIfShown();
      optionsOpen = false;
      menuDeadline = 0;
      DrawMain();
      SendScreen();
    }
    return;
  }
  if (seekMode) return;
  if (pausedStreamStopTime != 0) {
    if (now >= pausedStreamStopTime) {
      Stop();
      pausedStreamStopTime = 0;
    }
    return;
  }
}

// ---- main display

void TBrisvalKernelPlay::DrawMain() {
  if (menuDeadline != 0 || AnyMenuOpen()) return;
  layout = kLayoutMenu;
  ClearMenu();
  if (seekMode && tool != nullptr) SetMenuTitle(tool->Translate("KERNEL_PLAY_SEEK_TITLE"));
  const TMAString& second = secondLine;
  uint8_t row = 1;
  if (alarmMode) {
    TMAString label;
    if (tool != nullptr)
      label.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_ALARM_ALARM"), alarmNumber);
    SetMenuLayout(positionKnown ? 4 : 3);
    AddMenuItem(label, row++, 1, 1, 0);
  } else {
    SetMenuLayout(positionKnown ? 3 : 2);
  }
  AddMenuItem(title, row++, 1, 1, 0);
  AddMenuItem(second, row++, 1, 1, 0);
  if (positionKnown) AddMenuItem(TMAString(""), row, 1, 1, 1);

  if (seekMode) {
    const uint32_t total = duration[0] * 3600u + duration[1] * 60u + duration[2];
    const uint32_t target = seekTarget[0] * 3600u + seekTarget[1] * 60u + seekTarget[2];
    SetMenuGaugeIcon(static_cast<uint8_t>(total == 0 ? 0 : target * 100 / total));
    return;
  }
  if (!alarmMode) {
    SetMenuButton(kBarLeft, TMAString(""), kIconLeft);
    uint8_t centre = kIconStopped;
    if (started)
      centre = paused ? kIconPaused : kIconPlaying;
    else if (playing)
      centre = kIconPlaying;
    SetMenuButton(kBarCentre, TMAString(""), centre);
    uint8_t right = 0;
    if (playMode == kPlayModeReload && authProfile == 1)
      right = kIconSkip;
    else if (title.GetLength() > 0)
      right = kIconOptions;
    SetMenuButton(kBarRight, TMAString(""), right);
  } else if (tool != nullptr) {
    SetMenuButton(kBarLeft, tool->Translate("KERNEL_PLAY_ALARM_SNOOZE_OFF"), kIconLeft);
    if (snoozeAllowed)
      SetMenuButton(kBarRight, tool->Translate("KERNEL_PLAY_ALARM_SNOOZE_ON"), kIconOptions);
  }
}

// ---- starting items

bool TBrisvalKernelPlay::FailStart() {
  playing = paused = started = false;
  if (tool != nullptr) secondLine = tool->Translate("AUDIO_CONNECTION_FAILURE");
  lineFromTitle = false;
  SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
  Draw();
  return false;
}

bool TBrisvalKernelPlay::PlayFile(const TMAString& itemTitle, const TMAString& path, bool fromKey,
                                  bool alarm) {
  pendingZap = false;
  if (playing) {
    if (localFile && !paused && filePath == path) return true;
    Stop();
  }
  positionKnown = false;
  presetItem = false;
  pausedStreamStopTime = 0;
  alarmMode = alarm;
  if (!alarm) {
    serviceItem = false;
    mediaServerItem = false;
    filePath = path;
  }
  hasLastItem = true;
  menuID = 0;
  fromUsbKey = fromKey;
  if (path.GetLength() == 0) return false;
  title = itemTitle.GetLength() > 0 ? itemTitle : FileTitle(path);
  if (tool != nullptr) secondLine = tool->Translate("KERNEL_PLAY_INIT");
  lineFromTitle = false;
  playing = true;
  started = false;
  paused = false;
  localFile = true;
  urlItem = false;
  if (!alarm) {
    lastTitle = title;
    lastPath = path;
    lastFromUsbKey = fromKey;
  }
  playMode = 0;
  rendererItem = false;
  if (static_cast<size_t>(path.GetLength()) > kMaxAudioText) return FailStart();
  Draw();
  WriteAudio(AudioLink::EncodePlayFile(path.GetString(), alarm));
  SendRendererStatus(UPnPLink::kPlayerPlaying, TMAString(""));
  return true;
}

bool TBrisvalKernelPlay::PlayUrl(const TMAString& itemTitle, const TMAString& url,
                                 const TMAString& itemExtra, bool alarm, bool renderer) {
  pendingZap = false;
  if (playing && urlItem && !paused && url == currentUrl) return true;
  fromUsbKey = false;
  presetItem = false;
  if (playing) Stop();
  localFile = false;
  urlItem = true;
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
  if (tool != nullptr) secondLine = tool->Translate("KERNEL_PLAY_INIT");
  streamDocument = "";
  alarmMode = alarm;
  streamType = 0;
  if (!alarm) {
    rendererItem = renderer;
    mediaServerItem = !renderer;
    serviceItem = false;
    currentUrl = url;
    lastTitle = title;
  }
  playMode = 0;
  // A URL the link cannot carry whole is refused: cut, it would name
  // another resource.
  if (static_cast<size_t>(url.GetLength()) > kMaxAudioText) return FailStart();
  Draw();
  WriteAudio(AudioLink::EncodePlayUrl(url.GetString(), alarm));
  return true;
}

bool TBrisvalKernelPlay::PlayStreamDocument(const TMAString& document, bool alarm) {
  pendingZap = false;
  // The document goes out in one frame with its NUL.
  if (static_cast<size_t>(document.GetLength()) + 1 > ControlFrame::kMaxPayload) return false;
  TBVXMLParser parser;
  if (!parser.Parse(document)) return false;
  TBVXMLMenuAssetParser* asset = parser.GetMenuAssetParser();
  if (asset == nullptr || asset->audioStream == nullptr) return false;
  if (playing && !localFile && !paused && menuID == asset->menuID) return true;

  fromUsbKey = false;
  presetItem = false;
  if (playing) Stop();
  pausedStreamStopTime = 0;
  menuID = asset->menuID;
  playing = true;
  urlItem = false;
  positionKnown = false;
  hasLastItem = true;
  lineFromTitle = false;
  started = false;
  paused = false;
  localFile = false;
  title = asset->title;
  if (tool != nullptr) secondLine = tool->Translate("KERNEL_PLAY_INIT");
  streamDocument = document;
  const TBVXMLAudioStreamParser* stream = asset->audioStream;
  streamType = stream->streamType;
  playMode = asset->playMode;
  reloadMenu = asset->reloadMenuID;
  authProfile = asset->authProfile;
  startTime = 0;
  volumeAdjustment = stream->volumeAdjustment;
  RefreshBookmarkAction();
  // Such a stream is read as it comes: it cannot be sought in.
  if (streamType == kStreamTypeSeekable && stream->access == 1 &&
      std::strcmp(stream->format.GetString(), "ASF") == 0)
    streamType = kStreamTypeProgressive;
  alarmMode = alarm;
  if (!alarm) {
    lastServiceMenu = menuID;
    serviceItem = true;
    lastDocument = document;
    lastTitle = title;
    mediaServerItem = false;
  }
  ApplyItemSound(true);
  Draw();
  WriteAudio(AudioLink::EncodePlayStream(document.GetString(), alarm));
  rendererItem = false;
  return true;
}

bool TBrisvalKernelPlay::PlayAlarmFile() {
  if (playing) Stop();
  if (tool != nullptr) secondLine = tool->Translate("KERNEL_PLAY_INIT");
  lineFromTitle = false;
  playing = true;
  started = false;
  paused = false;
  // The engine plays its configured alarm file for this name.
  WriteAudio(AudioLink::EncodePlayFile("/file", true));
  rendererItem = false;
  SendRendererStatus(UPnPLink::kPlayerPlaying, TMAString(""));
  return true;
}

bool TBrisvalKernelPlay::Replay() {
  if (!hasLastItem || alarmMode) {
    pausedStreamStopTime = 0;
    return false;
  }
  if (localFile) return PlayFile(lastTitle, lastPath, lastFromUsbKey, false);
  if (!urlItem) return PlayStreamDocument(lastDocument, false);
  return PlayUrl(lastTitle, currentUrl, TMAString(""), false, false);
}

void TBrisvalKernelPlay::Stop() {
  positionKnown = false;
  ClearSeekSteps();
  RefreshBookmarkAction();
  if (alarmMode) {
    // The alarm ends: the item chosen before it is the one shown again.
    localFile = !serviceItem;
    alarmMode = false;
    title = lastTitle;
  }
  if (playing) {
    WriteAudio(AudioLink::EncodeStop());
    ApplyItemSound(false);
    playing = paused = started = false;
    Draw();
  }
  pausedStreamStopTime = 0;
  SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
}

void TBrisvalKernelPlay::TogglePause() {
  RefreshBookmarkAction();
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
  Draw();
  if (paused && streamType == kStreamTypeLive && !localFile)
    pausedStreamStopTime = Now() + kPausedStreamStopSeconds;
}

void TBrisvalKernelPlay::SetPendingZap(int menu) {
  pendingZap = true;
  pendingZapMenu = menu;
}

bool TBrisvalKernelPlay::GetPlayingSource(bool& mediaServer, bool& service, int& lastService,
                                          int& zap, TMAString& path) {
  mediaServer = mediaServerItem;
  service = serviceItem;
  lastService = lastServiceMenu;
  zap = zapMenu;
  path = filePath;
  return true;
}

void TBrisvalKernelPlay::OnUsbKeyRemoved() {
  if (!fromUsbKey) return;
  const bool wasAlarm = alarmMode;
  Stop();
  if (wasAlarm) {
    const TMAString beep = tool != nullptr ? tool->Translate("KERNEL_PLAY_BEEP") : TMAString("");
    PlayFile(beep, TMAString("/beep"), false, true);
  } else if (active && owner != nullptr) {
    owner->OnButtonFinished(this);
  }
}

// ---- sound

void TBrisvalKernelPlay::SendVolume() {
  int value = level + AdjustmentSteps(volumeAdjustment);
  if (value > kMaxLevel) value = kMaxLevel;
  // An adjustment never silences a level above 1 (value 1 is silence).
  if (value < 2) value = level <= 1 ? 1 : 2;
  muted = level == 1;
  WriteAudio(AudioLink::EncodeVolume(static_cast<uint8_t>(value)));
}

void TBrisvalKernelPlay::SetVolume(int n) {
  level = 2 * n;
  SendVolume();
}

void TBrisvalKernelPlay::VolumeUp() {
  if (seekMode) {
    OnKeyRight(0, 0);
    return;
  }
  if (level <= kMaxLevel - 1) {
    const timeval now = clock->Now();
    const uint64_t since = static_cast<uint64_t>(Microseconds(now) - Microseconds(lastVolumeKey));
    ++level;
    if (since < static_cast<uint64_t>(kQuickRepeatUs) && level <= kMaxLevel - 1) ++level;
    lastVolumeKey = now;
    SendVolume();
  }
  SetWaitValue((level + 1) / 2);
}

void TBrisvalKernelPlay::VolumeDown() {
  if (seekMode) {
    OnKeyLeft(0, 0);
    return;
  }
  if (level > 1) {
    const timeval now = clock->Now();
    const uint64_t since = static_cast<uint64_t>(Microseconds(now) - Microseconds(lastVolumeKey));
    --level;
    if (since < static_cast<uint64_t>(kQuickRepeatUs) && level > 1) --level;
    lastVolumeKey = now;
    SendVolume();
  }
  SetWaitValue((level + 1) / 2);
}

void TBrisvalKernelPlay::SendPreset(uint8_t p) {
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

void TBrisvalKernelPlay::ApplyItemSound(bool keep) {
  if (!keep) volumeAdjustment = 0;
  SendPreset(preset);
  SendVolume();
}

void TBrisvalKernelPlay::SendStreamDocument(const TMAString& document) {
  if (playing) Stop();
  WriteAudio(AudioLink::EncodePlayStream(document.GetString(), false));
  rendererItem = false;
}

void TBrisvalKernelPlay::SetCodecWatchdog(bool off) {
  WriteAudio(AudioLink::EncodeCodecWatch(off));
}

// ---- audio events

void TBrisvalKernelPlay::OnReceive(TMAEntClient* client, const char* data, uint16_t length) {
  if (client != audio) return;
  queue.Append(data, length);
  queue.DrainFrames([this](const ControlFrameView& frame) { OnAudioMessage(frame); });
}

void TBrisvalKernelPlay::OnPosition(const ControlFrameView& frame) {
  AudioLink::Position p;
  if (!AudioLink::DecodePosition(frame, p)) return;  // shorter than its six bytes
  // The engine reports the duration of files and of URL items alike; a
  // URL item's clock total needs it as much as a file's.
  const bool takesDuration = localFile || urlItem;
  if (frame.ArgB() == AudioLink::kPositionRunning) {
    const uint32_t position = p.hours * 3600u + p.minutes * 60u + p.seconds;
    startTime = Now() - static_cast<time_t>(position);
    heldPosition = position;
    RefreshBookmarkAction();
    StartChrono(p.hours, p.minutes, p.seconds, true);
    if (takesDuration) {
      duration[0] = p.durationHours;
      duration[1] = p.durationMinutes;
      duration[2] = p.durationSeconds;
    }
    if (seekMode || urlItem) SetChronoTotal(duration[0], duration[1], duration[2]);
    positionKnown = true;
    ClearSeekSteps();
    Draw();
  } else if (frame.ArgB() == AudioLink::kPositionHeld) {
    seekPositionKnown = true;
    int32_t t = p.hours * 3600 + p.minutes * 60 + p.seconds;
    const int32_t total = duration[0] * 3600 + duration[1] * 60 + duration[2];
    if (forwardStep) {
      t += 10;
      if (t > total) t = total;
    } else if (backwardStep) {
      t -= 10;
      if (t < 0) t = 0;
    }
    forwardStep = backwardStep = false;
    seekTarget[0] = static_cast<uint8_t>(t / 3600);
    seekTarget[1] = static_cast<uint8_t>((t / 60) % 60);
    seekTarget[2] = static_cast<uint8_t>(t % 60);
    FreezeChrono(seekTarget[0], seekTarget[1], seekTarget[2]);
    duration[0] = p.durationHours;
    duration[1] = p.durationMinutes;
    duration[2] = p.durationSeconds;
    heldPosition = static_cast<uint32_t>(t);
    RefreshBookmarkAction();
    if (seekMode || urlItem) SetChronoTotal(duration[0], duration[1], duration[2]);
    positionKnown = true;
    Draw();
  }
}

void TBrisvalKernelPlay::OnAudioMessage(const ControlFrameView& frame) {
  switch (frame.Command()) {
    case AudioLink::BV_IPC_AUDIO_TYPE_TITLE:
      lineFromTitle = true;
      secondLine = AudioLink::PayloadText(frame).c_str();
      Draw();
      return;
    case AudioLink::BV_IPC_AUDIO_TYPE_STATUS:
      lineFromTitle = false;
      secondLine = AudioLink::PayloadText(frame).c_str();
      if (urlItem && positionKnown && extra.GetLength() > 0) secondLine = extra;
      Draw();
      return;
    case AudioLink::BV_IPC_AUDIO_TYPE_POSITION: OnPosition(frame); return;
    case AudioLink::BV_IPC_AUDIO_TYPE_PLAY_RESULT:
      switch (frame.ArgB()) {
        case AudioLink::kPlayResultStarted:
          started = true;
          playing = true;
          if (!active && tool != nullptr)
            tool->ShowPlay(this);
          else
            Draw();
          return;
        case AudioLink::kPlayResultFailed:
          playing = paused = started = false;
          SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
          Draw();
          return;
        case AudioLink::kPlayResultAlarmFallback:
          if (tool != nullptr) title = tool->Translate("KERNEL_PLAY_BEEP");
          started = true;
          playing = true;
          Draw();
          return;
        default:
          started = playing = paused = false;
          Draw();
          return;
      }
    case AudioLink::BV_IPC_AUDIO_TYPE_STOPPED:
      if (started) {
        OnItemEnd();
      } else {
        started = playing = paused = false;
        Draw();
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

void TBrisvalKernelPlay::OnItemEnd() {
  playing = paused = started = false;
  seekMode = false;
  SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
  if (serviceItem) {
    if (playMode == kPlayModeSingle) {
      Draw();
      return;
    }
    zapForward = true;
    zapBackward = false;
    zapMayWrap = false;
    Stop();
    popupShown = true;
    DrawMain();
    SendScreen();
    ShowZappingPopup();
    awaitingZapAnswer = true;
    if (cache != nullptr)
      cache->RequestMenu(this,
                         static_cast<uint32_t>(playMode == kPlayModeReload ? reloadMenu : zapMenu));
    return;
  }
  if (mediaServerItem) {
    Stop();
    popupShown = true;
    zapForward = true;
    zapBackward = false;
    DrawMain();
    SendScreen();
    ShowZappingPopup();
    awaitingZapAnswer = true;
    if (upnp != nullptr) upnp->PlayingListNext(this);
    return;
  }
  if (rendererItem) {
    positionKnown = false;
    Draw();
    return;
  }
  PlayNeighbourFile(false);
}

// ---- zapping

void TBrisvalKernelPlay::UserZap(bool forward) {
  if (serviceItem) {
    zapMayWrap = true;
    zapForward = forward;
    zapBackward = !forward;
    Stop();
    ShowZappingPopup();
    if (cache != nullptr) cache->RequestMenu(this, static_cast<uint32_t>(zapMenu));
  } else if (mediaServerItem) {
    Stop();
    ShowZappingPopup();
    if (upnp != nullptr) {
      if (forward)
        upnp->PlayingListNext(this);
      else
        upnp->PlayingListPrevious(this);
    }
  } else {
    PlayNeighbourFile(!forward);
  }
}

void TBrisvalKernelPlay::Skip() {
  zapForward = true;
  zapBackward = false;
  Stop();
  ShowZappingPopup();
  if (cache != nullptr) cache->RequestMenu(this, static_cast<uint32_t>(reloadMenu));
}

void TBrisvalKernelPlay::OnZapMenu(TBVXMLParser& parser) {
  awaitingZapAnswer = true;
  TBVXMLMenuNodeParser* menu = parser.GetMenuNodeParser();
  if (menu == nullptr) return;
  int id = 0;
  int icon = 0;
  TMAString itemTitle;
  if (!menu->FirstMenuItem(&id, itemTitle, &icon)) return;  // an empty menu
  while (id != lastServiceMenu && menu->NextMenuItem(&id, itemTitle, &icon)) {}
  bool found = false;
  if (zapBackward) {
    found =
        menu->PreviousMenuItem(&id, itemTitle, &icon) || menu->LastMenuItem(&id, itemTitle, &icon);
  } else if (zapForward) {
    found = menu->NextMenuItem(&id, itemTitle, &icon);
    if (!found && (zapMayWrap || playMode == kPlayModeLoop))
      found = menu->FirstMenuItem(&id, itemTitle, &icon);
  }
  if (found) {
    ShowZappingPopup();
    if (cache != nullptr) cache->RequestMenu(this, static_cast<uint32_t>(id));
  }
  zapMayWrap = true;
}

void TBrisvalKernelPlay::PlayNeighbourFile(bool backward) {
  Stop();
  const std::string path = filePath.GetString();
  if (!IsRegularFile(path)) return;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  std::vector<std::string> files;
  if (DIR* d = opendir(PlatformPath(dir).c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string full = dir + "/" + name;
      if (HasAudioSuffix(name) && IsRegularFile(full)) files.push_back(full);
    }
    closedir(d);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i] != path) continue;
    const size_t next =
        backward ? (i == 0 ? files.size() - 1 : i - 1) : (i + 1 == files.size() ? 0 : i + 1);
    const TMAString entry(files[next].c_str());
    PlayFile(FileTitle(entry), entry, true, false);
    return;
  }
}

// ---- keys

void TBrisvalKernelPlay::OnKeyDown(uint8_t longPress, uint8_t kind4) {
  if (transactionShown || AnyMenuOpen() || seekMode) return;
  if (presetItem) {
    if (serviceItem && playing && tool != nullptr) tool->NextPreset(this);
  } else if (playMode == kPlayModeReload && authProfile == 1) {
    OnKeyRight(1, kind4);
  } else {
    UserZap(true);
  }
  (void)longPress;
}

void TBrisvalKernelPlay::OnKeyUp(uint8_t, uint8_t) {
  if (transactionShown || AnyMenuOpen() || seekMode) return;
  if (presetItem) {
    if (serviceItem && playing && tool != nullptr) tool->PreviousPreset(this);
  } else if (playMode == kPlayModeReload && authProfile == 1) {
    return;
  } else {
    UserZap(false);
  }
}

void TBrisvalKernelPlay::OnKeyRight(uint8_t longPress, uint8_t kind4) {
  if (transactionShown || AnyMenuOpen() || seekMode) return;
  if (longPress && playMode == kPlayModeReload && authProfile == 1) {
    Skip();
  } else if (longPress && urlItem) {
    Stop();
    ShowZappingPopup();
    if (upnp != nullptr) upnp->PlayingListNext(this);
  } else if (kind4 || alarmMode) {
    return;
  } else if (longPress && playing && (streamType == kStreamTypeSeekable || localFile)) {
    EnterSeekMode(true);
  } else if (title.GetLength() > 0) {
    OpenOptions();
  }
}

void TBrisvalKernelPlay::OnKeyLeft(uint8_t longPress, uint8_t) {
  if (transactionShown) {
    if (owner != nullptr) owner->OnButtonFinished(this);
    return;
  }
  if (AnyMenuOpen() || seekMode) return;
  if (longPress && playing && (streamType == kStreamTypeSeekable || localFile)) {
    EnterSeekMode(false);
  } else if (presetItem) {
    if (tool != nullptr && !(longPress && !serviceItem)) tool->OnPresetKey(this, 0, longPress);
  } else if (owner != nullptr) {
    owner->OnButtonFinished(this);
  }
}

void TBrisvalKernelPlay::OnKeySelect(uint8_t longPress, uint8_t) {
  if (transactionShown || AnyMenuOpen() || seekMode) return;
  if (!playing) {
    Replay();
  } else if (longPress) {
    Stop();
  } else {
    if (!paused) ClearSeekSteps();
    TogglePause();
  }
}

void TBrisvalKernelPlay::OnKeyHome(uint8_t, uint8_t) {
  optionsOpen = presetListOpen = sleepMenuOpen = sleepInputOpen = sleepConfirmOpen = false;
  seekMode = false;
  menuDeadline = 0;
  DrawMain();
  TakeVolumeKeys(false);
  if (owner != nullptr) owner->OnButtonNext(this);
}

void TBrisvalKernelPlay::OnKeyFav(uint8_t, uint8_t) {}

void TBrisvalKernelPlay::OnKeyPreset(uint8_t n, uint8_t longPress, uint8_t) {
  if (tool == nullptr || (longPress && !(serviceItem && playing))) return;
  tool->OnPresetKey(this, n, longPress);
}

// ---- cache answers

void TBrisvalKernelPlay::OnCacheAnswer(TBrisvalKernelCache*, const char* text, uint16_t, uint8_t) {
  ClosePopupIfShown();
  if (!active && !awaitingZapAnswer) return;
  awaitingZapAnswer = false;
  const TMAString document(text);
  TBVXMLParser parser;
  parser.Parse(document);
  switch (parser.GetContentType()) {
    case 0:
    case TBVXMLObjectParser::kAuthentication: {
      if (tool == nullptr) return;
      const TBVXMLAuthenticationParser* auth = parser.authentication;
      if (auth == nullptr)
        tool->ShowPopup(nullptr, kPopupIconError, TBrisvalKernelMainTool::kPopupPlain,
                        tool->Translate("KERNEL_PLAY_FAVOURITE_ERROR"));
      else if (auth->errorCode == kCacheErrorCode)
        tool->ShowPopup(this, kPopupIconError, TBrisvalKernelMainTool::kPopupPlain,
                        tool->Translate(auth->errorTitle));
      else
        tool->ShowPopup(nullptr, kPopupIconError, TBrisvalKernelMainTool::kPopupPlain,
                        auth->errorTitle);
      popupShown = true;
      return;
    }
    case TBVXMLObjectParser::kMenuNode: OnZapMenu(parser); return;
    case TBVXMLObjectParser::kMenuAsset: PlayStreamDocument(document, false); return;
    default:
      // Favourites and transaction answers belong to the options features.
      return;
  }
}

// ---- UPnP frames

void TBrisvalKernelPlay::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame, uint32_t count) {
  ClosePopupIfShown();
  ControlFrameView view;
  view.header = ControlFrame::Decode(frame);
  if (count < view.header.FrameSize()) return;
  view.bytes = frame;
  view.size = view.header.FrameSize();
  if (view.Command() == UPnPLink::BV_IPC_UPNP_TYPE_PLAY_ITEM_RES) {
    awaitingZapAnswer = false;
    UPnPLink::PlayItem item;
    if ((view.ArgB() & UPnPLink::kStatusOkBitB) == 0 || !UPnPLink::DecodePlayItem(view, item))
      return;
    PlayUrl(TMAString(item.title.c_str()), TMAString(item.url.c_str()),
            TMAString(item.tags.artist.c_str()), false, false);
    return;
  }
  if (UPnPLink::IsRendererRequest(view.Command())) OnRendererRequest(frame, count);
}

void TBrisvalKernelPlay::OnRendererRequest(const uint8_t* frame, uint32_t count) {
  ControlFrameView view;
  view.header = ControlFrame::Decode(frame);
  view.bytes = frame;
  view.size = count < view.header.FrameSize() ? count : view.header.FrameSize();
  const uint8_t b = view.ArgB();
  switch (view.Command()) {
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY:
      // A control point does not silence a ringing alarm.
      if (alarmMode) return;
      if (rendererItem)
        PlayUrl(rendererTitle, rendererUri, rendererArtist, false, true);
      else if (playing && paused)
        TogglePause();
      else
        Replay();
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PAUSE:
      if (playing) {
        if (!paused) ClearSeekSteps();
        TogglePause();
      }
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_STOP:
      if (playing && !alarmMode) Stop();
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_NEXT:
      if (playMode == kPlayModeReload && authProfile == 1)
        OnKeyRight(1, 0);
      else
        UserZap(true);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PREVIOUS:
      if (!(playMode == kPlayModeReload && authProfile == 1)) UserZap(false);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_VOLUME: {
      const int steps = 3 * b / 10 + 1;
      level = steps < kMaxLevel ? steps : kMaxLevel;
      SendVolume();
      SetWaitValue((level + 1) / 2);
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_MUTE:
      if ((b & 1) != 0) {
        SendVolume();
        SetWaitValue((level + 1) / 2);
      } else {
        const int kept = level;
        level = 1;
        SendVolume();
        SetWaitValue(1);
        level = kept;
      }
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_VOLUME:
      if (upnp != nullptr) upnp->SendVolumeAnswer(static_cast<uint8_t>(10 * level / 3));
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_MUTE:
      if (upnp != nullptr) upnp->SendMuteAnswer(muted);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_INFO: {
      uint8_t state = UPnPLink::kPlayerStopped;
      if (playing) state = paused ? UPnPLink::kPlayerPaused : UPnPLink::kPlayerPlaying;
      if (upnp != nullptr) upnp->SendTransportInfo(state, 0, "1");
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_TRANSPORT_SETTINGS:
      if (upnp != nullptr) upnp->SendTransportSettings(UPnPLink::kPlayModeNormal);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_POSITION_INFO: SendPositionAnswer(); return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_SET_URI: {
      UPnPLink::SetUriRequest request;
      if (!UPnPLink::DecodeSetUri(view, request)) return;  // shorter than its record
      rendererUri = request.uri.c_str();
      rendererTitle = request.title.c_str();
      rendererArtist = request.artist.c_str();
      // Kept for a Play after the alarm; a ringing alarm goes on.
      if (alarmMode) return;
      rendererItem = true;
      if (playing) {
        Stop();
        PlayUrl(rendererTitle, rendererUri, rendererArtist, false, true);
      }
      return;
    }
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_PLAY_PRESET:
      if (b >= 1 && b <= 8) OnKeyPreset(b, 0, 0);
      return;
    case UPnPLink::BV_IPC_UPNP_TYPE_DMR_ADD_BOOKMARK: OnKeyFav(0, 0); return;
    default: return;  // SEEK carries no target
  }
}

void TBrisvalKernelPlay::SendPositionAnswer() {
  uint32_t total = 0;
  uint32_t shown = 0;
  if (positionKnown) {
    total = duration[0] * 3600u + duration[1] * 60u + duration[2];
    // A paused item reports what the last query made while it played saw.
    if (playing && !paused) {
      const time_t now = Now();
      elapsed = now > startTime ? static_cast<uint32_t>(now - startTime) : 0;
    }
    shown = elapsed;
  }
  TMAString first, second, uri;
  if (playing) {
    first = title;
    second = secondLine;
    if (mediaServerItem || rendererItem) uri = currentUrl;
  }
  if (upnp != nullptr)
    upnp->SendPositionInfo(first, second, 1, TMAString(UPnPLink::FormatTime(total).c_str()),
                           TMAString(UPnPLink::FormatTime(shown).c_str()), uri);
}
