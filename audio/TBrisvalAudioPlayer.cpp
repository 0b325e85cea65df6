#include "audio/TBrisvalAudioPlayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/AsfHeaderReader.h"
#include "audio/AudioDecodeSession.h"
#include "audio/TBrisvalAudioPlayerListener.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "framework/net/TMAEntSelect.h"
#include "platform/CodecRegisters.h"
#include "platform/GeneralDriver.h"
#include "platform/PlatformClock.h"

namespace {

// At most size - 1 characters and a NUL.
void CopyText(char* out, const char* text, size_t size) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

TBrisvalAudioPlayer::TBrisvalAudioPlayer(TBrisvalAudioPlayerListener* owner, PlatformClock& clk)
    : listener(owner), clock(clk) {
  SetAmpLine(false);
  ringBase = new uint8_t[kRingSize];
  if (!mixer.Open()) {
    // Without a mixer the level writes fail silently, as on the device.
  }
  equalizer = new TBrisvalAudioEqualizer();
  session = AudioDecodeSession::Create(RefillCallback, this, equalizer);
}

TBrisvalAudioPlayer::~TBrisvalAudioPlayer() {
  AudioDecodeSession::Destroy(session);
  mixer.Close();
  FreeTitles();
  delete[] ringBase;
  delete equalizer;
}

int64_t TBrisvalAudioPlayer::SteadySeconds() const { return clock.MonotonicUs() / 1000000; }

void TBrisvalAudioPlayer::RefillCallback(void* player) {
  static_cast<TBrisvalAudioPlayer*>(player)->Refill();
}

bool TBrisvalAudioPlayer::RepositionCallback(void* opaque, int64_t offset) {
  TBrisvalAudioPlayer* player = static_cast<TBrisvalAudioPlayer*>(opaque);
  // Paused, a seek of the open decoder moves the input too: the resume
  // asks from there. An open that a pause cut short moves nothing: it
  // starts again at the resume.
  const bool seekWhilePaused = player->state == kStatePaused && player->session != nullptr &&
                               player->session->GetState() == AudioDecodeSession::kStateDecoding;
  if ((player->state != kStatePlaying && !seekWhilePaused) || player->localFile) return false;
  // What the ring holds comes from before the jump.
  player->ResetRing();
  return player->listener->RepositionStream(player, offset);
}

void TBrisvalAudioPlayer::SetSeekableInput(int64_t totalSize, bool rangesAccepted) {
  if (session != nullptr && !localFile)
    session->SetReposition(&RepositionCallback, totalSize, rangesAccepted);
}

void TBrisvalAudioPlayer::SetFormat(const AudioFormatTraits* format) {
  if (session != nullptr && !localFile) session->SetFormat(format);
}

bool TBrisvalAudioPlayer::SeekableInput() const {
  return session != nullptr && !localFile && session->Repositionable();
}

int64_t TBrisvalAudioPlayer::MeanBytesPerSecond() const {
  return session != nullptr ? session->MeanBytesPerSecond() : 0;
}

std::vector<std::pair<int64_t, int64_t>> TBrisvalAudioPlayer::SeekTable() const {
  std::vector<std::pair<int64_t, int64_t>> table;
  if (session == nullptr) return table;
  for (const AudioDecodeSession::SeekPoint& p : session->SeekTable()) table.emplace_back(p.ms, p.byte);
  return table;
}

const AudioFormatTraits* TBrisvalAudioPlayer::Format() const {
  return session != nullptr ? session->Traits() : nullptr;
}

int64_t TBrisvalAudioPlayer::AudioStart() const {
  return session != nullptr ? session->AudioStart() : 0;
}

int64_t TBrisvalAudioPlayer::OpenReach() const {
  return session != nullptr ? session->OpenReach() : 0;
}

bool TBrisvalAudioPlayer::SessionBusy() const { return session != nullptr && session->Busy(); }

bool TBrisvalAudioPlayer::ReadingSeek() const { return session != nullptr && session->ReadingSeek(); }

bool TBrisvalAudioPlayer::SeekOutOfReach() const {
  return session != nullptr && session->SeekOutOfReach();
}

bool TBrisvalAudioPlayer::SeeksByReading() const {
  return session != nullptr && session->SeeksByReading();
}

// ---------------------------------------------------------------- ring

uint32_t TBrisvalAudioPlayer::ReadRing(const uint8_t** out, uint32_t max, bool releaseTitles) {
  uint32_t n = std::min(ringFill, max);
  if (n == 0) return 0;
  // Contiguous: at most up to the ring's end.
  n = std::min(n, ringSize - readPos);
  if (out != nullptr) *out = ringBase + readPos;
  const uint32_t from = readPos;
  const uint32_t to = readPos + n;
  readPos = to == ringSize ? 0 : to;
  ringFill -= n;

  if (icyMode) {
    TitleNode** link = &titles;
    while (*link != nullptr) {
      TitleNode* node = *link;
      if (node->position < from || node->position > to) {
        link = &node->next;
        continue;
      }
      if (releaseTitles && titlesReleased) {
        if (std::strncmp(node->text, currentTitle, kTitleSize) != 0) {
          CopyText(currentTitle, node->text, kTitleSize);
          listener->OnTitle(this, currentTitle);
        }
        *link = node->next;
        delete node;
        --queuedTitles;
        continue;
      }
      // Not released yet, or bytes dropped: the title waits at the new
      // read position, so a drop never stalls on it.
      node->position = readPos;
      link = &node->next;
    }
  }

  if (throttled && ringFill < kReleaseLevel) {
    throttled = false;
    listener->Unthrottle(this);
  }
  return n;
}

uint32_t TBrisvalAudioPlayer::WriteRing(const uint8_t* bytes, uint32_t len) {
  if (len > ringSize) {
    // Only the newest ring-full can be kept.
    bytes += len - ringSize;
    len = ringSize;
  }
  while (ringFill + len > ringSize) {
    // Drop the oldest tenth, in two reads when it wraps.
    uint32_t left = std::min(ringSize / 10, ringFill);
    while (left > 0) {
      const uint32_t n = ReadRing(nullptr, left, false);
      if (n == 0) break;
      left -= n;
    }
  }
  const uint32_t before = writePos;
  const uint32_t first = std::min(len, ringSize - writePos);
  std::memcpy(ringBase + writePos, bytes, first);
  if (len > first) std::memcpy(ringBase, bytes + first, len - first);
  writePos = (writePos + len) % ringSize;
  ringFill += len;
  if (!throttled && ringFill >= kThrottleLevel) {
    throttled = true;
    listener->Throttle(this);
  }
  return before;
}

void TBrisvalAudioPlayer::FreeTitles() {
  while (titles != nullptr) {
    TitleNode* next = titles->next;
    delete titles;
    titles = next;
  }
  queuedTitles = 0;
}

void TBrisvalAudioPlayer::ResetRing() {
  FreeTitles();
  throttled = false;
  writePos = readPos = ringFill = 0;
}

void TBrisvalAudioPlayer::QueueTitle(uint32_t position, const char* text) {
  TitleNode** link = &titles;
  while (*link != nullptr && (*link)->next != nullptr) link = &(*link)->next;
  if (queuedTitles >= kMaxQueuedTitles && *link != nullptr) {
    // Titles that come faster than the queue holds could not all be
    // shown: the newest waiting one is replaced, the older ones keep
    // their places.
    (*link)->position = position;
    CopyText((*link)->text, text, kTitleSize);
    return;
  }
  TitleNode* node = new (std::nothrow) TitleNode();
  if (node == nullptr) return;  // the title is lost
  node->position = position;
  CopyText(node->text, text, kTitleSize);
  node->next = nullptr;
  if (*link != nullptr) link = &(*link)->next;
  *link = node;
  ++queuedTitles;
}

// ---------------------------------------------------------------- input

void TBrisvalAudioPlayer::PutData(const uint8_t* bytes, int len) {
  if (bytes == nullptr || len <= 0 || (state != kStatePlaying && state != kStatePaused)) return;
  // Input that arrives is progress, however slowly it comes: a low-rate
  // stream may need more than the stall time to gather its first 32 KiB,
  // and must not be taken for a stalled one while it does.
  lastInputTime = SteadySeconds();
  demux.Put(bytes, static_cast<size_t>(len));
}

// The stream demultiplexer's sink.

void TBrisvalAudioPlayer::WriteAudio(const uint8_t* data, size_t len) {
  if (len > 0) WriteRing(data, static_cast<uint32_t>(std::min<size_t>(len, ringSize)));
}

void TBrisvalAudioPlayer::WriteZeros(size_t len) {
  static constexpr uint8_t kZeros[1024] = {};
  while (len > 0) {
    const size_t n = std::min(len, sizeof kZeros);
    WriteRing(kZeros, static_cast<uint32_t>(n));
    len -= n;
  }
}

void TBrisvalAudioPlayer::OnTitle(const char* text, size_t) {
  // The title belongs where the next audio byte goes.
  QueueTitle(writePos, text);
}

uint32_t TBrisvalAudioPlayer::OnAsfHeader(const uint8_t* data, size_t len) {
  AsfHeaderReader::AsfHeaderInfo info;
  AsfHeaderReader::Parse(info, data, static_cast<int>(len));
  return info.packetSize;
}

void TBrisvalAudioPlayer::OnStreamChange() { ChangeStream(); }

void TBrisvalAudioPlayer::OnStreamEnd() { listener->OnEndOfStream(this, false); }

void TBrisvalAudioPlayer::ChangeStream() {
  ResetRing();
  rateTold = false;
  currentTitle[0] = '\0';
  if (session == nullptr) return;
  session->Close(false);
  if (session->Busy()) {
    // The decoder is inside the session: its close runs when the step
    // returns, and the new stream's bytes wait in the ring until then.
    refillBlocked = true;
    streamChangePending = true;
    return;
  }
  session->ClearBuffers();
  session->ResetForStream();
}

// ---------------------------------------------------------------- control

void TBrisvalAudioPlayer::StartStream(int kind, int metaint, bool urlStream) {
  state = kStatePlaying;
  localFile = false;
  buffering = true;
  throttled = false;
  codecTextSent = false;
  titlesReleased = false;
  started = false;
  refillBlocked = false;
  streamChangePending = false;
  openAbandoned = false;
  rateTold = false;
  ResetRing();
  lastInputTime = SteadySeconds();
  stallReported = false;
  if (session != nullptr) {
    session->ClearBuffers();
    session->ResetForStream();
  }
  icyMode = kind == kKindIcy;
  // Kinds 3 and 4 (MMS over TCP, RTSP) deliver bare ASF or RealMedia:
  // the demultiplexer passes them through like plain HTTP.
  demux.Start(static_cast<uint8_t>(kind), metaint);
  switch (kind) {
    case kKindIcy: prebufferFactor = 4; break;
    case kKindMmsHttp: prebufferFactor = 6; break;
    case kKindMms:
    case kKindRtsp: prebufferFactor = 6; break;
    default: prebufferFactor = urlStream ? 8 : 4; break;
  }
}

void TBrisvalAudioPlayer::StartFile(const char* path) {
  state = kStatePlaying;
  localFile = true;
  throttled = false;
  icyMode = false;
  demux.Start(static_cast<uint8_t>(kKindPlainHttp), -1);
  codecTextSent = false;
  titlesReleased = false;
  refillBlocked = false;
  streamChangePending = false;
  openAbandoned = false;
  rateTold = false;
  lastInputTime = SteadySeconds();
  stallReported = false;
  if (session == nullptr) return;
  session->SetFormatHint(&AudioFormatTraits::Hinted(path));
  session->OpenFile(path);
}

bool TBrisvalAudioPlayer::OpenLocalFile() {
  if (session == nullptr || !localFile || state != kStatePlaying) return false;
  if (session->GetState() == AudioDecodeSession::kStateReady && !session->Step()) return false;
  return session->GetState() == AudioDecodeSession::kStateDecoding;
}

void TBrisvalAudioPlayer::SetStartPosition(int64_t bytes, int64_t seconds, int64_t prerollMs) {
  if (session != nullptr) session->SetStartPosition(bytes, seconds, prerollMs);
}

bool TBrisvalAudioPlayer::GetPosition(int64_t& bytes, int64_t& seconds, int& bytesPerSecond,
                                      int& durationSeconds) const {
  if (session != nullptr && session->GetPosition(bytes, seconds, bytesPerSecond, durationSeconds))
    return true;
  bytes = 0;
  seconds = 0;
  bytesPerSecond = -1;
  durationSeconds = 0;
  return false;
}

uint32_t TBrisvalAudioPlayer::GetPrebufferThreshold(bool& known) const {
  int64_t bytes = 0;
  int64_t seconds = 0;
  int rate = 0;
  int duration = 0;
  known = GetPosition(bytes, seconds, rate, duration);
  if (!known) return kMinPrebuffer;
  const int64_t wanted = static_cast<int64_t>(prebufferFactor) * std::max(rate, 0);
  return static_cast<uint32_t>(
      std::clamp<int64_t>(wanted, kMinPrebuffer, static_cast<int64_t>(kMaxPrebuffer)));
}

void TBrisvalAudioPlayer::Stop(bool keepDevice) {
  state = kStateStopped;
  if (session != nullptr) {
    session->Close(keepDevice);
    if (session->Busy()) refillBlocked = true;  // nothing more for a session being closed
  }
  ResetRing();
  currentTitle[0] = '\0';
  SetAmpLine(false);
}

void TBrisvalAudioPlayer::TogglePause(bool clearBuffers) {
  // A stopped player has nothing to pause: a stream paused before its
  // answer came must not resume the last stream's state.
  if (state == kStateStopped) return;
  if (clearBuffers && session != nullptr) session->ClearBuffers();
  if (state == kStatePaused) {
    codecTextSent = false;
    state = kStatePlaying;
    throttled = false;
    // The time paused is no silence of the stream: its reconnection gets
    // the whole stall time to deliver.
    lastInputTime = SteadySeconds();
  } else {
    state = kStatePaused;
    throttled = false;
    SetAmpLine(false);
  }
}

void TBrisvalAudioPlayer::Seek(int64_t seconds) {
  if (session == nullptr || state == kStateStopped) return;
  if (!session->Seek(seconds)) {
    if (ampLine) SetAmpLine(false);
    listener->OnEndOfStream(this, false);
  }
}

void TBrisvalAudioPlayer::Refill() {
  if (session == nullptr || state != kStatePlaying || refillBlocked || !session->WantsData())
    return;
  const uint8_t* data = nullptr;
  const int wanted = session->WantedBytes();
  uint32_t n = ReadRing(&data, static_cast<uint32_t>(wanted), icyMode);
  if (n == 0 && (session->GetState() == AudioDecodeSession::kStateReady || session->ReadingSeek())) {
    listener->PumpNetwork(this);
    // The pump served the network and the controller: the playback may
    // have been stopped or changed meanwhile.
    if (state != kStatePlaying || refillBlocked || openAbandoned) return;
    n = ReadRing(&data, static_cast<uint32_t>(session->WantedBytes()), icyMode);
  }
  if (n > 0) session->PushData(data, static_cast<int>(n));
}

void TBrisvalAudioPlayer::FeedSession(bool releaseTitles) {
  if (session == nullptr || !session->WantsData()) return;
  const uint8_t* data = nullptr;
  const uint32_t n = ReadRing(&data, static_cast<uint32_t>(session->WantedBytes()), releaseTitles);
  if (n > 0) session->PushData(data, static_cast<int>(n));
}

void TBrisvalAudioPlayer::SendCodecText(bool withFormat) {
  const TMAString mono = listener->Translate(this, "AUDIO_MONO");
  const TMAString stereo = listener->Translate(this, "AUDIO_STEREO");
  const TMAString unit = listener->Translate(this, "AUDIO_KBITS");
  const char* const words[3] = {mono.GetString(), stereo.GetString(), unit.GetString()};
  if (withFormat && session->Traits() != nullptr) listener->OnFormat(this, *session->Traits());
  char text[256];
  if (session->GetCodecText(text, sizeof text, words) > 1) {
    listener->OnStatusText(this, text);
    codecTextSent = true;
    titleReleaseTime = clock.Time() + 1;
  }
}

void TBrisvalAudioPlayer::TellRateOnce() {
  int64_t bytes = 0, seconds = 0;
  int rate = 0, length = 0;
  if (rateTold || !session->GetPosition(bytes, seconds, rate, length) || rate <= 0) return;
  rateTold = true;
  listener->OnRateKnown(this);
}

void TBrisvalAudioPlayer::SendMetadataTitle() {
  if (!titlesReleased || session == nullptr) return;
  char text[kTitleSize];
  session->GetMetadataText(text, sizeof text);
  if (std::strncmp(text, currentTitle, kTitleSize) != 0) {
    CopyText(currentTitle, text, kTitleSize);
    listener->OnTitle(this, currentTitle);
  }
}

void TBrisvalAudioPlayer::Step(bool networkInputOpen) {
  const time_t now = clock.Time();
  const int64_t steadyNow = SteadySeconds();
  const int chunk = session ? session->ChunkSize() : 32768;
  const uint32_t held = ringFill + (session ? session->BufferedBytes() : 0);
  if (held >= static_cast<uint32_t>(chunk) && !buffering) lastInputTime = steadyNow;
  if (state != kStatePlaying || session == nullptr) return;

  if (localFile) {
    if (!ampLine && mixerLevel > 24) SetAmpLine(true);
    if (!session->Step()) {
      if (state == kStatePlaying) listener->OnEndOfStream(this, false);
      return;
    }
    if (state != kStatePlaying) return;
    TellRateOnce();
    if (!codecTextSent)
      SendCodecText(false);
    else if (!titlesReleased && now > titleReleaseTime)
      titlesReleased = true;
    SendMetadataTitle();
    return;
  }

  // A stream that stopped delivering.
  if (steadyNow > lastInputTime + kStallSeconds && !stallReported) {
    stallReported = true;
    if (started)
      listener->CloseStream(this);
    else
      listener->OnEndOfStream(this, false);
    if (state != kStatePlaying) return;
  }

  bool known = false;
  if (buffering && (!networkInputOpen || held > GetPrebufferThreshold(known))) {
    buffering = false;
    listener->OnBuffering(this, false);
    if (state != kStatePlaying) return;
    const int percent = started ? 100 : 16;
    if (started) prebufferFactor = 6;
    TMAString text;
    text.Format(listener->Translate(this, "AUDIO_CACHE"), percent);
    listener->OnStatusText(this, text.GetString());
    currentTitle[0] = '\0';
    codecTextSent = false;
    titlesReleased = false;
  }
  if (!buffering && networkInputOpen && held < static_cast<uint32_t>(chunk)) {
    buffering = true;
    listener->OnBuffering(this, true);
    SetAmpLine(false);
    if (state != kStatePlaying) return;
  }
  if (buffering) {
    if (now != lastProgressTime) {
      lastProgressTime = now;
      const uint32_t threshold = GetPrebufferThreshold(known);
      uint64_t percent = static_cast<uint64_t>(held) * 100 / threshold;
      if (!started) percent /= 6;
      TMAString text;
      text.Format(listener->Translate(this, "AUDIO_CACHE"), static_cast<int>(percent));
      listener->OnStatusText(this, text.GetString());
    }
    return;
  }

  if (!ampLine && mixerLevel > 24 && started) SetAmpLine(true);
  if (!networkInputOpen && ringFill == 0) session->EndOfInput();
  const bool opening = session->GetState() != AudioDecodeSession::kStateDecoding;
  const bool ok = session->Step();
  // The format is known from the open on: the owner learns it there.
  if (opening && session->GetState() == AudioDecodeSession::kStateDecoding)
    listener->OnFormat(this, *session->Traits());
  if (streamChangePending && !session->Busy()) {
    streamChangePending = false;
    refillBlocked = false;
    session->ClearBuffers();
    session->ResetForStream();
  }
  if (!ok) {
    if (openAbandoned) {
      // A play command is waiting; it replaces this playback.
      openAbandoned = false;
      return;
    }
    if (state == kStatePlaying) listener->OnEndOfStream(this, !started);
    return;
  }
  if (state != kStatePlaying) return;
  TellRateOnce();
  if (started && !codecTextSent)
    SendCodecText(true);
  else if (codecTextSent && !titlesReleased && now > titleReleaseTime)
    titlesReleased = true;
  if (!started && GetPrebufferThreshold(known) > 0 && known) {
    // The decoder knows the byte rate: the real prebuffering begins.
    buffering = true;
    started = true;
    listener->OnBuffering(this, true);
    SetAmpLine(false);
    if (state != kStatePlaying) return;
  }
  FeedSession(icyMode);
  if (icyMode) return;
  SendMetadataTitle();
}

long TBrisvalAudioPlayer::WaitUs(bool networkInputOpen) {
  if (state != kStatePlaying || session == nullptr) return -1;
  // Opening, decoding, or telling the end of what it decoded (a drained
  // decoder's step reports the end).
  const int decoding = session->GetState();
  const bool decodes = decoding == AudioDecodeSession::kStateReady ||
                       decoding == AudioDecodeSession::kStateDecoding;
  if (localFile) return decodes ? 0 : -1;
  long waitUs = -1;
  if (!stallReported) {
    // Step's rule: a whole second past kStallSeconds without input.
    const int64_t dueUs = (lastInputTime + kStallSeconds + 1) * 1000000;
    waitUs = static_cast<long>(std::max<int64_t>(dueUs - clock.MonotonicUs(), 0));
  }
  const uint32_t held = ringFill + session->BufferedBytes();
  if (buffering) {
    bool known = false;
    if (!networkInputOpen || held > GetPrebufferThreshold(known)) return 0;
    // The progress text goes out once a second of the wall clock.
    return TMAEntSelect::Nearer(waitUs, 1000000 - static_cast<long>(clock.Now().tv_usec));
  }
  if (networkInputOpen && held < static_cast<uint32_t>(session->ChunkSize())) return 0;
  if (decodes) return 0;
  // Not open yet: the ring's bytes go to the probe, or the input's end
  // opens the decoder with what came.
  if (ringFill > 0 && session->WantsData()) return 0;
  if (!networkInputOpen && decoding == AudioDecodeSession::kStateCollecting &&
      session->BufferedBytes() > 0)
    return 0;
  return waitUs;
}

// ---------------------------------------------------------------- effects

void TBrisvalAudioPlayer::SetPreset(int value) { equalizer->SetPreset(value - 1); }

void TBrisvalAudioPlayer::SetLoudness(bool on) { equalizer->SetLoudness(on ? 1 : 0); }

// ---------------------------------------------------------------- volume

int TBrisvalAudioPlayer::MixerLevelFor(int index) {
  if (index <= 1) return 24;
  if (index == 2) return 42;
  if (index <= 24) return 2 * index + 40;
  if (index <= 29) return index + 65;
  return 95;
}

void TBrisvalAudioPlayer::SetVolume(int index, bool force) {
  const int level = MixerLevelFor(index);
  if ((mixerLevel <= 50 || force) && level > 50)
    WriteAmpRegister(false);
  else if ((mixerLevel > 50 || force) && level <= 50)
    WriteAmpRegister(true);
  if ((ampLine || force) && level == 24)
    SetAmpLine(false);  // the lowest level silences the amplifier
  mixerLevel = level;
  mixer.WriteVolume(level);
}

void TBrisvalAudioPlayer::WriteAmpRegister(bool lowLevel) {
  char text[5] = {'0', '0', '0', '0', '\0'};
  if (ampLine)
    text[3] = lowLevel ? '1' : 'B';
  else
    text[3] = lowLevel ? '0' : 'A';
  CodecRegisters::Write("reg5a", text);
}

void TBrisvalAudioPlayer::SetAmpLine(bool on) {
  if (CodecRegisters::Write("gpio0", on ? "1" : "0")) ampLine = on;
}

void TBrisvalAudioPlayer::SetOutputSwitch(bool on) {
  GeneralDriver driver;
  if (!driver.Open()) return;
  int current = 0;
  if (!driver.GetState(current)) return;
  if (!on)
    driver.SetState(0);
  else if (current != 1)
    driver.SetState(1);
}
