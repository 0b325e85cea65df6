#include "audio/AudioDecodeSession.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/AsfHeaderReader.h"
#include "audio/AudioFormatTraits.h"
#include "audio/AudioStreamFront.h"
#include "audio/FaadAudioDecoder.h"
#include "audio/FfmpegAudioDecoder.h"
#include "audio/PcmChannels.h"
#include "audio/codecs/OwnDecoders.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "framework/text/CharsetConversion.h"
#include "framework/text/TextAffixes.h"
#include "platform/ConfinedFile.h"

namespace {

std::unique_ptr<AudioDecoder> CreateDecoder(const AVCodecParameters* parameters) {
  std::unique_ptr<AudioDecoder> decoder = OwnDecoders::Create(parameters);
  if (decoder == nullptr && parameters->codec_id == AV_CODEC_ID_AAC)
    decoder = std::make_unique<FaadAudioDecoder>();
  if (decoder == nullptr && FfmpegAudioDecoder::FindDecoder(parameters->codec_id) != nullptr)
    decoder = std::make_unique<FfmpegAudioDecoder>();
  if (decoder != nullptr && !decoder->Open(parameters)) decoder.reset();
  return decoder;
}

}  // namespace

AudioDecodeSession* AudioDecodeSession::Create(RefillFunction refill, void* player,
                                               TBrisvalAudioEqualizer* equalizer) {
  std::unique_ptr<AudioDecodeSession> s(new (std::nothrow) AudioDecodeSession());
  if (!s) return nullptr;
  s->refill = refill;
  s->player = player;
  s->equalizer = equalizer;
  s->outputBuffer = new (std::nothrow) int16_t[kOutputBufferBytes / 2];
  s->packet = av_packet_alloc();
  if (s->outputBuffer == nullptr || s->packet == nullptr) return nullptr;
  if (!s->sound.Open()) return nullptr;
  return s.release();
}

void AudioDecodeSession::Destroy(AudioDecodeSession* session) { delete session; }

AudioDecodeSession::~AudioDecodeSession() {
  busy = false;
  CloseNow(false);
  av_packet_free(&packet);
  delete[] outputBuffer;
  sound.Close();
}

int AudioDecodeSession::WantedBytes() const {
  if (state <= kStateReady) return kProbeSize - probeCount;
  if (state == kStateDecoding) return std::max(chunkSize - pendingCount, 0);
  return 0;
}

void AudioDecodeSession::PushData(const uint8_t* bytes, int n) {
  if (bytes == nullptr || n <= 0) return;
  if (state <= kStateReady) {
    if (tagSkipLeft > 0) {
      const int drop = static_cast<int>(std::min<int64_t>(tagSkipLeft, n));
      tagSkipLeft -= drop;
      bytes += drop;
      n -= drop;
      if (n == 0) return;
    }
    const int take = std::min(n, kProbeSize - probeCount);
    std::memcpy(probeBuffer + probeCount, bytes, static_cast<size_t>(take));
    probeCount += take;
    if (!frontChecked && state != kStateReady) CheckFront();
    if (state != kStateReady) state = probeCount == kProbeSize ? kStateReady : kStateCollecting;
  } else if (state == kStateDecoding) {
    const int take = std::min(n, kPendingSize - pendingCount);
    std::memcpy(pending + pendingCount, bytes, static_cast<size_t>(take));
    pendingCount += take;
  }
}

void AudioDecodeSession::EndOfInput() {
  if (state == kStateCollecting && probeCount > 0) state = kStateReady;
}

void AudioDecodeSession::DropProbe(int n) {
  n = std::min(n, probeCount);
  std::memmove(probeBuffer, probeBuffer + n, static_cast<size_t>(probeCount - n));
  probeCount -= n;
}

void AudioDecodeSession::CheckFront() {
  if (localFile || frontBeyondFile) {
    frontChecked = true;
    return;
  }
  if (startByte == 0) {
    if (probeCount < AudioStreamFront::kId3HeaderSize) return;  // its header first
    frontChecked = true;
    audioStart = AudioStreamFront::Id3TagSize(probeBuffer, probeCount);
    if (streamSize > 0 && audioStart > streamSize) {
      // Nothing to drop or wait for: the open fails at once.
      frontBeyondFile = true;
      state = kStateReady;
      return;
    }
    if (audioStart > kLargestProbedTag) {
      const int dropped = static_cast<int>(std::min<int64_t>(audioStart, probeCount));
      DropProbe(dropped);
      tagSkipLeft = audioStart - dropped;
      // The demuxer's bytes now count from the audio's first.
      droppedFront = audioStart;
    }
    return;
  }
  if (knownFormat != nullptr && knownFormat->adts) {
    // Asked for from inside the file: the first bytes are the rest of a
    // frame, and may hold a sync word that starts none.
    if (probeCount < kProbeSize) return;
    frontChecked = true;
    const int first = AudioStreamFront::FirstAdtsFrame(probeBuffer, probeCount);
    if (first > 0) DropProbe(first);
    return;
  }
  frontChecked = true;
}

void AudioDecodeSession::SetReposition(RepositionFunction fn, int64_t totalSize, bool ranges) {
  reposition = fn;
  streamSize = fn != nullptr ? totalSize : 0;
  rangesAccepted = fn != nullptr && ranges;
}

void AudioDecodeSession::SetStartPosition(int64_t bytes, int64_t seconds, int64_t preroll) {
  startSeconds = seconds;
  byteCount = bytes;
  durationSum = 0;
  startByte = bytes;
  prerollPending = preroll > 0;
  prerollUntil = AV_NOPTS_VALUE;
  prerollMs = std::max<int64_t>(preroll, 0);
}

void AudioDecodeSession::OpenFile(const char* filePath) {
  // Never while FFmpeg is inside the session: the owner does not start a
  // playback from inside a step.
  if (busy) return;
  if (fileFd >= 0) ::close(fileFd);
  fileFd = -1;
  localFile = true;
  path.assign(filePath ? filePath : "", 0,
              std::min<size_t>(filePath ? std::strlen(filePath) : 0, kMaxPathLength));
  ForgetPlay();
  filePos = fileSize = 0;
  probeCount = 0;
  std::memset(probeBuffer, 0, sizeof probeBuffer);
  // Opened again here, confined as the engine's first look was: the key
  // may have changed since.
  fileFd = ConfinedFile::OpenToRead(path);
  if (fileFd >= 0) {
    const ssize_t n = ::pread(fileFd, probeBuffer, kProbeSize, 0);
    if (n > 0) probeCount = static_cast<int>(n);
    struct stat st {};
    if (::fstat(fileFd, &st) == 0) fileSize = st.st_size;
  }
  audioStart = AudioStreamFront::Id3TagSize(probeBuffer, probeCount);
  frontBeyondFile = audioStart > fileSize;
  state = kStateReady;
}

void AudioDecodeSession::ResetForStream() {
  if (busy) return;
  localFile = false;
  path.clear();
  if (fileFd >= 0) ::close(fileFd);
  fileFd = -1;
  ForgetPlay();
  streamPos = 0;
  reposition = nullptr;
  streamSize = 0;
  rangesAccepted = false;
  startByte = 0;
  knownFormat = nullptr;
  frontChecked = false;
  frontBeyondFile = false;
  tagSkipLeft = 0;
  droppedFront = 0;
  audioStart = 0;
  openReach = 0;
}

void AudioDecodeSession::ForgetPlay() {
  // A seek that found no packet (one past the end) leaves its target and
  // its preroll behind: the next play must not skip to them.
  byteCount = startSeconds = durationSum = 0;
  seeking = false;
  seekTarget = -1;
  seekOutOfReach = false;
  positionFromPacket = false;
  prerollPending = false;
  prerollUntil = AV_NOPTS_VALUE;
  prerollMs = 0;
  prerollTicks = 0;
  pcmMuted = false;
}

void AudioDecodeSession::ClearBuffers() {
  if (busy) return;
  pendingCount = 0;
  probeCount = 0;
}

void AudioDecodeSession::Close(bool keepDevice) {
  if (busy) {
    // FFmpeg is inside a read callback: free nothing under it.
    closeDeferred = true;
    closeDeferredKeepDevice = keepDevice;
    return;
  }
  CloseNow(keepDevice);
}

void AudioDecodeSession::CloseNow(bool keepDevice) {
  probeCount = 0;
  state = kStateIdle;
  chunkSize = kIdleChunkSize;
  pendingCount = 0;
  decoder.reset();
  decoderOpen = false;
  inputFormat = nullptr;
  traits = nullptr;
  if (formatContext != nullptr) avformat_close_input(&formatContext);
  if (ioContext != nullptr) {
    av_freep(&ioContext->buffer);
    avio_context_free(&ioContext);
  }
  if (sound.IsOpen()) {
    if (!keepDevice) sound.Reset();
    sound.Close();
  }
  if (equalizer != nullptr) {
    equalizer->FreeEqualizer();
    equalizer->FreeToneFilter();
  }
  formatHint = nullptr;
  audioStream = -1;
  channels = 0;
  drained = false;
  if (fileFd >= 0) ::close(fileFd);
  fileFd = -1;
}

bool AudioDecodeSession::Step() {
  if (state == kStateIdle || state == kStateCollecting) return true;
  if (state != kStateReady && state != kStateDecoding) return false;
  return Inside(state == kStateReady ? &AudioDecodeSession::Open : &AudioDecodeSession::DecodeStep);
}

bool AudioDecodeSession::Inside(bool (AudioDecodeSession::*step)()) {
  busy = true;
  bool ok = (this->*step)();
  busy = false;
  if (closeDeferred) {
    closeDeferred = false;
    CloseNow(closeDeferredKeepDevice);
    ok = true;  // the owner stopped this playback; nothing to report
  }
  return ok;
}

bool AudioDecodeSession::Open() {
  AVProbeData probe{};
  probe.filename = localFile ? path.c_str() : "";
  probe.buf = probeBuffer;
  probe.buf_size = probeCount;
  std::memset(probeBuffer + probeCount, 0, AVPROBE_PADDING_SIZE);
  int score = 0;
  // The format is learnt here, once, for every later question about it:
  // the file's known one, else the probe's, else the hint's.
  inputFormat = nullptr;
  traits = nullptr;
  if (!localFile && knownFormat != nullptr) {
    // The same file as before, from inside: its first bytes need not look
    // like its format.
    traits = knownFormat;
  } else {
    inputFormat = av_probe_input_format3(&probe, 1, &score);
    traits = inputFormat != nullptr ? AudioFormatTraits::Of(inputFormat->name) : nullptr;
    if (inputFormat != nullptr && traits == nullptr && score > kForeignFormatScore) {
      // The probe is sure of a format the engine does not ship (Ogg,
      // FLAC...): the hint's demuxer would only search the stream for
      // frames that never come, reading for as long as the stream lasts.
      CloseNow(false);
      return false;
    }
    if (traits == nullptr) {
      inputFormat = nullptr;
      traits = formatHint != nullptr ? formatHint : &AudioFormatTraits::Hinted("");
    }
  }
  if (inputFormat == nullptr) inputFormat = av_find_input_format(traits->demuxer);
  if (inputFormat == nullptr) traits = nullptr;
  // A tag that claims more than the whole file holds no audio: it would be
  // read (or dropped) to the end in silence.
  bool ok = traits != nullptr && !frontBeyondFile;

  if (ok) {
    // How far the header before the samples reaches.
    int64_t header = 0;
    chunkSize = kFileChunkSize;
    if (traits->header == FormatHeader::kAsf) {
      // The packet size comes from the stream: bound it before it
      // sizes a buffer.
      AsfHeaderReader::AsfHeaderInfo info;
      AsfHeaderReader::Parse(info, probeBuffer, probeCount);
      asfDataStart = header = info.DataStart();
      asfPacketCount = info.dataPacketCount;
      asfPacketSize = info.packetSize;
      chunkSize = info.packetSize == 0 ? kIdleChunkSize
                  : info.packetSize > static_cast<uint32_t>(kIoBufferSize)
                      ? kIoBufferSize
                      : static_cast<int>(info.packetSize);
    } else if (traits->header == FormatHeader::kMp4) {
      header = AudioStreamFront::Mp4IndexEnd(probeBuffer, probeCount);
    }
    fragmented = traits->header == FormatHeader::kMp4 &&
                 AudioStreamFront::Mp4Fragmented(probeBuffer, probeCount);
    openReach = audioStart + std::min(header, kLargestHeader);
    // Nor does a header that claims more than the whole file.
    const int64_t size = localFile ? fileSize : streamSize;
    if (size > 0 && audioStart + header > size) ok = false;
    uint8_t* ioBuffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(chunkSize)));
    formatContext = avformat_alloc_context();
    if (ioBuffer != nullptr)
      ioContext =
          avio_alloc_context(ioBuffer, chunkSize, 0, this, localFile ? ReadLocal : ReadNetwork,
                             nullptr, localFile ? SeekLocal : SeekNetwork);
    if (ioContext == nullptr) av_free(ioBuffer);
    ok = formatContext != nullptr && ioContext != nullptr;
  }
  if (ok) {
    // Only the MP4 demuxer is let seek a network stream: the others would
    // jump to the end for tags and cost every stream two more requests.
    // And only with the file's size: the demuxer's reading is bounded by it.
    networkSeekable = !localFile && rangesAccepted && reposition != nullptr && streamSize > 0 &&
                      traits->header == FormatHeader::kMp4;
    ioContext->seekable = localFile || networkSeekable ? AVIO_SEEKABLE_NORMAL : 0;
    formatContext->pb = ioContext;
    formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    filePos = 0;
    streamPos = 0;
    // A network MP3 from its first byte keeps its VBR header's table of
    // contents as its index: the owner asks for the byte of a second by it
    // (a file's own seek reads its frames instead, which is exact).
    AVDictionary* options = nullptr;
    if (!localFile && startByte == 0) av_dict_set(&options, "usetoc", "1", 0);
    // The header may be as large as it says (a tag, an index) and more;
    // after it the frames are searched for within kFrameSearchBytes.
    searchBytes = 0;
    searchLimit = audioStart + kLargestHeader + kFrameSearchBytes;
    // A fragmented MP4 read with seeks: its fragments' index at the file's
    // end (mfra) is read at the first fragment, or the demuxer would walk
    // every fragment of the file before its first sound.
    if (networkSeekable) av_dict_set(&options, "use_mfra_for", "dts", 0);
    // On failure FFmpeg frees the context and clears the pointer.
    ok = avformat_open_input(&formatContext, localFile ? path.c_str() : "stream", inputFormat,
                             &options) >= 0;
    av_dict_free(&options);
  }
  if (ok && !localFile && !networkSeekable && traits->header == FormatHeader::kMp4) {
    // An MP4 read forward whose index came after its samples: the samples
    // lie behind the read position and can never be read again. That is a
    // failure to open, not a stream that starts and ends in silence.
    for (unsigned i = 0; ok && i < formatContext->nb_streams; ++i) {
      const AVIndexEntry* first = avformat_index_get_entry(formatContext->streams[i], 0);
      if (first != nullptr && first->pos < avio_tell(formatContext->pb)) ok = false;
    }
  }
  if (ok) {
    // The analysis reads up to FFmpeg's probe size of packets.
    searchBytes = 0;
    searchLimit = std::max<int64_t>(formatContext->probesize, 0) + kFrameSearchBytes;
    ok = avformat_find_stream_info(formatContext, nullptr) >= 0;
    searchBytes = 0;
    searchLimit = kFrameSearchBytes;
  }
  if (ok) {
    audioStream = -1;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
      AVStream* st = formatContext->streams[i];
      if (audioStream < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        audioStream = static_cast<int>(i);
      else
        st->discard = AVDISCARD_ALL;  // cover art and other streams
    }
    ok = audioStream >= 0;
  }
  if (ok) {
    decoder = CreateDecoder(formatContext->streams[audioStream]->codecpar);
    ok = decoder != nullptr && PcmChannels::Supported(decoder->Channels()) &&
         decoder->SampleRate() > 0;
  }
  if (ok) {
    decoderOpen = true;
    channels = static_cast<uint8_t>(decoder->Channels());
    sound.Close();
    ok = sound.Open();
  }
  if (ok) {
    // The device's answers are taken as they come; only the rate it
    // gives back matters, and every later use of the rate takes it.
    sound.Reset();
    sound.Sync();
    int deviceChannels = 2;
    sound.SetChannels(deviceChannels);
    deviceRate = decoder->SampleRate();
    sound.SetSpeed(deviceRate);
    sound.SetFormatS16LE();
    state = kStateDecoding;
    drained = false;
    if (equalizer != nullptr) {
      equalizer->SetBlockSize(kOutputBufferBytes);
      equalizer->CreateEqualizer(deviceRate);
      equalizer->CreateToneFilter(deviceRate);
    }
    // Bytes the demuxer has not taken yet are the next of the input.
    if (!localFile && probeCount > 0) {
      const int take = std::min(probeCount, kPendingSize - pendingCount);
      std::memmove(pending + take, pending, static_cast<size_t>(pendingCount));
      std::memcpy(pending, probeBuffer, static_cast<size_t>(take));
      pendingCount += take;
    }
    probeCount = 0;
    return true;
  }
  CloseNow(false);
  return false;
}

bool AudioDecodeSession::DecodeStep() {
  if (drained) return false;
  if (!localFile && formatContext->pb != nullptr) {
    // A starved read marked the input ended; new bytes may have come.
    formatContext->pb->eof_reached = 0;
    formatContext->pb->error = 0;
  }
  const int read = av_read_frame(formatContext, packet);
  searchBytes = 0;
  if (read < 0) {
    // End of input: what the decoder still holds is played, then the
    // step fails, which ends the playback.
    decoder->Decode(nullptr, *this);
    drained = true;
    return false;
  }
  if (packet->stream_index != audioStream) {
    av_packet_unref(packet);
    return true;
  }
  const AVStream* st = formatContext->streams[audioStream];
  if (prerollPending) {
    prerollPending = false;
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (prerollUntil != AV_NOPTS_VALUE)
      prerollTicks = ts != AV_NOPTS_VALUE ? prerollUntil - ts : 0;
    else
      prerollTicks = av_rescale_q(prerollMs, AVRational{1, 1000}, st->time_base);
    prerollUntil = AV_NOPTS_VALUE;
    prerollMs = 0;
  }
  // A packet that ends before the target only fills the reservoir; the one
  // that holds the target is played whole.
  pcmMuted = prerollTicks > 0 && packet->duration > 0 && packet->duration <= prerollTicks;
  prerollTicks = pcmMuted ? prerollTicks - packet->duration : 0;
  if (positionFromPacket && !pcmMuted) {
    positionFromPacket = false;
    int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts != AV_NOPTS_VALUE && st->time_base.den > 0) {
      if (st->start_time != AV_NOPTS_VALUE) ts -= st->start_time;
      // To the nearest second: a seek lands on the frame or packet at or
      // just before its second.
      const int64_t den = st->time_base.den;
      startSeconds = (std::max<int64_t>(ts, 0) * st->time_base.num + den / 2) / den;
      durationSum = 0;
    }
  }
  if (packet->duration > 0 && !pcmMuted) durationSum += packet->duration;
  byteCount += packet->size;
  const bool ok = decoder->Decode(packet, *this);
  pcmMuted = false;
  av_packet_unref(packet);
  return ok;
}

void AudioDecodeSession::OnPcm(const int16_t* samples, int frames, int count, int rate,
                               uint64_t layout) {
  if (samples == nullptr || frames <= 0 || !PcmChannels::Supported(count) || pcmMuted) return;
  if (rate > 0 && rate != deviceRate && sound.IsOpen()) {
    // HE-AAC may reveal its output rate only with its first frame.
    deviceRate = rate;
    sound.SetSpeed(deviceRate);
  }
  const int maxFrames = kOutputBufferBytes / 4;
  while (frames > 0) {
    const int n = std::min(frames, maxFrames);
    PcmChannels::ToDeviceStereo(samples, n, count, layout, outputBuffer);
    if (equalizer != nullptr) equalizer->RunEffects(outputBuffer, n * 2);
    WriteDevice(outputBuffer, n * 2);
    samples += static_cast<size_t>(n) * count;
    frames -= n;
  }
}

void AudioDecodeSession::WriteDevice(const int16_t* samples, int count) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
  size_t left = static_cast<size_t>(count) * 2;
  int failures = 0;
  while (left > 0) {
    const long n = sound.Write(bytes, left);
    if (n > 0) {
      bytes += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    // A device that takes nothing does not get the block forever: a few
    // interrupted writes are retried, then the rest of the block is dropped.
    if (n < 0 && errno == EINTR && ++failures < 8) continue;
    return;
  }
}

int AudioDecodeSession::TakeQueued(uint8_t* buf, int n) {
  uint8_t* queue = nullptr;
  int* count = nullptr;
  if (state == kStateReady || (state == kStateDecoding && probeCount > 0)) {
    queue = probeBuffer;
    count = &probeCount;
  } else if (state == kStateDecoding) {
    queue = pending;
    count = &pendingCount;
  } else {
    return 0;
  }
  const int take = std::min(n, *count);
  if (take <= 0) return 0;
  if (buf != nullptr) std::memcpy(buf, queue, static_cast<size_t>(take));
  std::memmove(queue, queue + take, static_cast<size_t>(*count - take));
  *count -= take;
  return take;
}

int AudioDecodeSession::ReadNetwork(void* opaque, uint8_t* buf, int n) {
  AudioDecodeSession* s = static_cast<AudioDecodeSession*>(opaque);
  // A seek only notes where the input goes; what is queued lies elsewhere.
  // But a fragmented MP4's demuxer reads the fragment it seeks into (it
  // knows the fragments' places from their index, not their samples): the
  // input goes there now, and the read waits for its bytes.
  if (s->seeking) {
    if (!s->fragmented) return AVERROR_EOF;
    if (s->seekTarget >= 0 && !s->MoveInputTo(s->seekTarget)) return AVERROR(EIO);
    s->seekTarget = -1;
  }
  if (s->SearchOver()) return AVERROR_INVALIDDATA;
  if (s->refill != nullptr) s->refill(s->player);
  const int given = s->TakeQueued(buf, n);
  s->streamPos += given;
  s->searchBytes += given;
  return given > 0 ? given : AVERROR_EOF;
}

int64_t AudioDecodeSession::SeekNetwork(void* opaque, int64_t offset, int whence) {
  AudioDecodeSession* s = static_cast<AudioDecodeSession*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (s->seeking) {
    const int64_t size = s->InputSize();
    if (whence == AVSEEK_SIZE) return size > 0 ? size : -1;
    int64_t target = -1;
    if (whence == SEEK_SET)
      target = offset;
    else if (whence == SEEK_END && size > 0)
      target = size + offset;
    if (target < 0) return -1;
    s->seekTarget = target;
    return target;
  }
  const bool seekable = s->networkSeekable && s->reposition != nullptr;
  const int64_t size = s->InputSize();
  // The size is told whenever it is known, seekable or not, and an
  // unknown one as 0, which FFmpeg takes for unknown: an MP3's demuxer
  // takes a VBR header's length only against the file's size, and counts
  // an error's size as endless (the header then a concatenation).
  if (whence == AVSEEK_SIZE) return std::max<int64_t>(size, 0);
  int64_t target = -1;
  if (whence == SEEK_SET)
    target = offset;
  else if (whence == SEEK_CUR)
    target = s->streamPos + offset;
  else if (whence == SEEK_END && seekable && size > 0)
    target = size + offset;
  if (target < 0) return -1;
  const int64_t queued = s->probeCount + s->pendingCount;
  if (seekable && (target < s->streamPos || target > s->streamPos + queued + kNearSkip)) {
    // Far ahead or behind: the input restarts there.
    return s->RestartInputAt(target) ? target : -1;
  }
  if (target < s->streamPos) return -1;  // backward: a stream read forward cannot
  while (s->streamPos < target) {
    if (s->refill != nullptr) s->refill(s->player);
    const int64_t want = std::min<int64_t>(target - s->streamPos, kPendingSize);
    const int dropped = s->TakeQueued(nullptr, static_cast<int>(want));
    if (dropped <= 0) return -1;
    s->streamPos += dropped;
  }
  return s->streamPos;
}

bool AudioDecodeSession::SeekStream(int64_t seconds) {
  AVStream* st = formatContext->streams[audioStream];
  AVIOContext* io = formatContext->pb;
  // A network input's seeks reach the session here (none is served by
  // reading on), and none of them reads: the target is noted, and the
  // input moves there once the demuxer is done. A file is simply read
  // where the demuxer goes.
  const bool network = !localFile;
  const int wasSeekable = io->seekable;
  const int wasDirect = io->direct;
  if (network) {
    io->seekable = AVIO_SEEKABLE_NORMAL;
    // Every seek reaches the session, but a demuxer's that reads: what its
    // buffer holds is where it says.
    if (!fragmented) io->direct = 1;
    seeking = true;
  }
  seekTarget = -1;
  seekOutOfReach = false;
  searchBytes = 0;
  bool ok = false;
  if (network && traits->header == FormatHeader::kAsf) {
    // The ASF demuxer starts its packet parsing afresh on a seek to 0; its
    // data packets are all of one size and evenly spread over the play
    // time, so the packet of a second is found from the header.
    const int64_t length = formatContext->duration;
    ok = asfPacketSize > 0 && asfPacketCount > 0 && length > 0 &&
         av_seek_frame(formatContext, audioStream, 0, 0) >= 0;
    if (ok) {
      const int64_t wanted = av_rescale(seconds * AV_TIME_BASE, static_cast<int64_t>(asfPacketCount), length);
      const int64_t packet = std::clamp<int64_t>(wanted, 0, static_cast<int64_t>(asfPacketCount) - 1);
      ok = avio_seek(io, asfDataStart + packet * asfPacketSize, SEEK_SET) >= 0;
    }
  } else {
    // By time, through what the demuxer knows: its index, its block size,
    // an MP3's frames counted from behind its tag.
    int64_t ts = av_rescale_q(seconds, AVRational{1, 1}, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
    // A format with a bit reservoir starts a little earlier (not before
    // its start); what lies before the target is decoded but not played.
    int64_t from = ts - av_rescale_q(traits->PrerollMs(), AVRational{1, 1000}, st->time_base);
    from = std::max<int64_t>(from, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
    prerollPending = from < ts;
    prerollUntil = ts;
    prerollMs = 0;
    ok = av_seek_frame(formatContext, audioStream, from, AVSEEK_FLAG_BACKWARD) >= 0;
    // Without the fragments' index (no ranges, no size) a fragmented
    // MP4's demuxer knows only the fragments it has read: a second past
    // them cannot be found, and its nearest known sample is elsewhere.
    if (ok && network && fragmented && !networkSeekable &&
        avformat_index_get_entry_from_timestamp(st, ts, 0) == nullptr) {
      ok = false;
      seekOutOfReach = true;
    }
    if (ok && network && traits->header == FormatHeader::kMp4) {
      // The MP4 demuxer only chooses the sample: its next read would jump
      // there in the middle of a decode step. The input goes there now.
      const AVIndexEntry* entry =
          avformat_index_get_entry_from_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
      if (entry != nullptr) ok = avio_seek(io, entry->pos, SEEK_SET) >= 0;
    }
  }
  if (network) {
    seeking = false;
    io->seekable = wasSeekable;
    io->direct = wasDirect;
    io->eof_reached = 0;
    if (seekTarget >= 0 && !MoveInputTo(seekTarget)) ok = false;
  }
  seekTarget = -1;
  decoder->Flush();
  drained = false;
  if (!ok) {
    prerollPending = false;
    return false;
  }
  prerollTicks = 0;
  // What the device still queues is from before the seek.
  if (network) sound.Reset();
  // The packets' own times tell where the seek landed.
  positionFromPacket = true;
  startSeconds = seconds;
  durationSum = 0;
  return true;
}

bool AudioDecodeSession::MoveInputTo(int64_t target) {
  const int64_t queued = probeCount + pendingCount;
  if (target >= streamPos && target <= streamPos + queued) {
    const int dropped = TakeQueued(nullptr, static_cast<int>(target - streamPos));
    streamPos += dropped;
    return true;
  }
  return RestartInputAt(target);
}

bool AudioDecodeSession::RestartInputAt(int64_t target) {
  // The demuxer counts from the stream's first byte after a dropped tag;
  // the owner asks for a byte of the file.
  if (reposition == nullptr || !reposition(player, startByte + droppedFront + target)) return false;
  probeCount = 0;
  pendingCount = 0;
  streamPos = target;
  return true;
}

int AudioDecodeSession::ReadLocal(void* opaque, uint8_t* buf, int n) {
  AudioDecodeSession* s = static_cast<AudioDecodeSession*>(opaque);
  if (s->fileFd < 0) return AVERROR_EOF;
  if (s->SearchOver()) return AVERROR_INVALIDDATA;
  const ssize_t got = ::pread(s->fileFd, buf, static_cast<size_t>(n), s->filePos);
  if (got < 0) return AVERROR(errno);
  if (got == 0) return AVERROR_EOF;
  s->searchBytes += got;
  s->filePos += got;
  return static_cast<int>(got);
}

int64_t AudioDecodeSession::SeekLocal(void* opaque, int64_t offset, int whence) {
  AudioDecodeSession* s = static_cast<AudioDecodeSession*>(opaque);
  whence &= ~AVSEEK_FORCE;
  switch (whence) {
    case AVSEEK_SIZE: return s->fileSize;
    case SEEK_SET:
      if (offset < 0) return -1;
      s->filePos = offset;
      break;
    case SEEK_CUR: s->filePos = std::max<int64_t>(s->filePos + offset, 0); break;
    case SEEK_END:
      if (offset > 0) return -1;
      s->filePos = std::max<int64_t>(s->fileSize + offset, 0);
      break;
    default: return -1;
  }
  if (s->filePos > s->fileSize) s->filePos = s->fileSize;
  return s->filePos;
}

int AudioDecodeSession::BitsPerPcmSample() const {
  if (decoder == nullptr || formatContext == nullptr || audioStream < 0) return 0;
  const AVCodecID id = formatContext->streams[audioStream]->codecpar->codec_id;
  const char* name = avcodec_get_name(id);
  if (!StartsWith(name, "pcm_")) return 0;
  if (id == AV_CODEC_ID_PCM_S24DAUD) return 24;
  const int bits = av_get_bits_per_sample(id);
  return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 0;
}

bool AudioDecodeSession::GetPosition(int64_t& bytes, int64_t& seconds, int& bytesPerSecond,
                                     int& duration) const {
  if (state != kStateDecoding || formatContext == nullptr || audioStream < 0) return false;
  bytes = byteCount;
  const AVRational base = formatContext->streams[audioStream]->time_base;
  // Multiply before dividing: a time base of 1/44,100 is 0 as a quotient.
  seconds = startSeconds + (base.den > 0 ? durationSum * base.num / base.den : 0);
  const int bits = BitsPerPcmSample();
  if (bits > 0) {
    bytesPerSecond = deviceRate * channels * (bits / 8);
  } else {
    int64_t rate = decoder->BitRate();
    if (rate <= 0) rate = formatContext->streams[audioStream]->codecpar->bit_rate;
    bytesPerSecond = static_cast<int>(rate / 8);
  }
  duration = 0;
  // A stream asked for from inside a file knows only what is left of it,
  // and a fragmented one over the network only its first fragment's (its
  // demuxer reads the fragments' index, not the fragments): the owner
  // learns the length from the file's size.
  if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration > 0 && startByte == 0 &&
      (localFile || !fragmented))
    duration = static_cast<int>(std::min<int64_t>(formatContext->duration / AV_TIME_BASE, INT_MAX));
  return true;
}

int64_t AudioDecodeSession::MeanBytesPerSecond() const {
  // Only a duration the stream itself tells (a VBR header's) says more
  // than the frames' rate: one estimated from a bit rate says nothing new.
  if (state != kStateDecoding || localFile || startByte != 0 || streamSize <= audioStart ||
      formatContext->duration == AV_NOPTS_VALUE || formatContext->duration <= 0 ||
      formatContext->duration_estimation_method != AVFMT_DURATION_FROM_STREAM)
    return 0;
  return av_rescale(streamSize - audioStart, AV_TIME_BASE, formatContext->duration);
}

std::vector<AudioDecodeSession::SeekPoint> AudioDecodeSession::SeekTable() const {
  std::vector<SeekPoint> table;
  if (state != kStateDecoding || localFile || startByte != 0 || audioStream < 0) return table;
  AVStream* st = formatContext->streams[audioStream];
  const int n = avformat_index_get_entries_count(st);
  for (int i = 0; i < n; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (e == nullptr || e->timestamp == AV_NOPTS_VALUE || e->pos < 0) continue;
    int64_t ts = e->timestamp;
    if (st->start_time != AV_NOPTS_VALUE) ts -= st->start_time;
    table.push_back({av_rescale_q(ts, st->time_base, AVRational{1, 1000}), droppedFront + e->pos});
  }
  return table;
}

bool AudioDecodeSession::Seek(int64_t seconds) {
  if (state != kStateDecoding || formatContext == nullptr || audioStream < 0 || traits == nullptr ||
      seconds < 0)
    return false;
  // A network input must be able to start again at the byte sought.
  if (!localFile && (reposition == nullptr || traits->seek != FormatSeek::kInDemuxer)) return false;
  requestedSeconds = seconds;
  return Inside(&AudioDecodeSession::SeekToRequested);
}

bool AudioDecodeSession::SeekToRequested() { return SeekStream(requestedSeconds); }

int AudioDecodeSession::GetMetadataText(char* text, int size) const {
  if (text == nullptr || size <= 0) return 0;
  text[0] = '\0';
  if (state != kStateDecoding || formatContext == nullptr) return 1;
  auto value = [this](const char* key, const char* other) -> std::string {
    const AVDictionaryEntry* e = av_dict_get(formatContext->metadata, key, nullptr, 0);
    if (e == nullptr && other != nullptr)
      e = av_dict_get(formatContext->metadata, other, nullptr, 0);
    return e != nullptr && e->value != nullptr ? std::string(e->value) : std::string();
  };
  std::string out;
  for (const std::string& part :
       {value("artist", "author"), value("title", nullptr), value("copyright", nullptr)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += " - ";
    out += part;
  }
  // libav hands every tag over in UTF-8, whatever the file stored; the
  // display shows Latin-1.
  out = Utf8ToLatin1(out);
  const size_t n = std::min(out.size(), static_cast<size_t>(size - 1));
  std::memcpy(text, out.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

int AudioDecodeSession::GetCodecText(char* text, int size, const char* const words[3]) const {
  if (text == nullptr || size <= 0) return 0;
  text[0] = '\0';
  if (state != kStateDecoding || decoder == nullptr) return 1;
  int64_t bitRate = 0;
  const int bits = BitsPerPcmSample();
  if (bits > 0)
    bitRate = static_cast<int64_t>(deviceRate) * channels * bits;
  else if (decoder->BitRate() > 0)
    bitRate = decoder->BitRate();
  else if (formatContext->bit_rate > 0)
    bitRate = formatContext->bit_rate;
  else
    bitRate = 128000;
  const char* family = AudioFormatTraits::FamilyOf(decoder->Name(), traits);
  const int n = std::snprintf(text, static_cast<size_t>(size), "%s %s %d%s", family,
                              channels == 1 ? words[0] : words[1], static_cast<int>(bitRate / 1000),
                              words[2]);
  const int length = n < 0 ? 0 : std::min(n, size - 1);
  return length + 1;
}
