// The decoding session on material made with the ffmpeg tool: the PCM it
// leaves in the sandbox's sound device equals ffmpeg's own decoding after
// the device's channel handling (mono doubled, stereo pairs exchanged).

#include "audio/AudioDecodeSession.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "AudioTestSandbox.h"
#include "audio/dsp/TBrisvalAudioEqualizer.h"
#include "tests/support/OpenWatch.h"

namespace {

struct Material {
  const char* name;
  const char* file;
  const char* encode;   // ffmpeg arguments between the source and the file
  const char* decoder;  // the reference decoder ("" : ffmpeg's choice)
  int channels;         // of the material
  int rate;
  int tolerance;  // largest sample difference allowed; -1: length and
                  // level only; -2: length and sound only
};

const Material kMaterials[] = {
    {"Mp3Mono22k", "a.mp3", "-ac 1 -ar 22050 -c:a libmp3lame -b:a 48k", "mp3", 1, 22050, 0},
    {"Mp3Stereo44k", "b.mp3", "-ac 2 -ar 44100 -c:a libmp3lame -b:a 128k", "mp3", 2, 44100, 0},
    {"Mp2", "c.mp2", "-ac 2 -ar 48000 -c:a mp2 -b:a 192k", "mp2", 2, 48000, 0},
    {"Wav8", "d.wav", "-ac 2 -ar 22050 -c:a pcm_u8", "", 2, 22050, 0},
    {"Wav16", "e.wav", "-ac 2 -ar 44100 -c:a pcm_s16le", "", 2, 44100, 0},
    {"Wav24", "f.wav", "-ac 1 -ar 32000 -c:a pcm_s24le", "", 1, 32000, 0},
    {"Alaw", "g.wav", "-ac 1 -ar 8000 -c:a pcm_alaw", "", 1, 8000, 0},
    {"Mulaw", "h.wav", "-ac 1 -ar 8000 -c:a pcm_mulaw", "", 1, 8000, 0},
    // At or below 27,999 bit/s WMA goes to FFmpeg's floating-point decoder;
    // above, to the engine's own fixed-point path (its exactness is that
    // decoder's own tests' business; here it must play through the session).
    {"Wma2Low", "i.wma", "-ac 2 -ar 22050 -c:a wmav2 -b:a 24k", "", 2, 22050, 1},
    {"Wma1Low", "j.wma", "-ac 1 -ar 22050 -c:a wmav1 -b:a 24k", "", 1, 22050, 1},
    {"Wma2Own", "n.wma", "-ac 2 -ar 44100 -c:a wmav2 -b:a 128k", "", 2, 44100, -2},
    {"Ra144", "k.rm", "-ac 1 -ar 8000 -c:a real_144", "", 1, 8000, 0},
    {"AdtsAac", "l.aac", "-ac 2 -ar 44100 -c:a aac -b:a 128k", "", 2, 44100, -1},
    {"M4a", "m.m4a", "-ac 2 -ar 44100 -c:a aac -b:a 128k", "", 2, 44100, -1},
};

struct SessionDeleter {
  void operator()(AudioDecodeSession* s) const { AudioDecodeSession::Destroy(s); }
};
using SessionPtr = std::unique_ptr<AudioDecodeSession, SessionDeleter>;

// Decodes a whole file (a device path, under the sandbox) through a session
// into the sandbox's device. Without an equaliser holder the effect stages
// are left out, so the device gets the decoder's samples as they are.
bool PlayThrough(const std::string& path, std::string* codecText = nullptr,
                 TBrisvalAudioEqualizer* equalizer = nullptr) {
  SessionPtr s(AudioDecodeSession::Create(nullptr, nullptr, equalizer));
  if (s == nullptr) return false;
  s->OpenFile(path.c_str());
  bool opened = false;
  for (int i = 0; i < 200000 && s->Step(); ++i) {  // bounded: no hang
    opened = opened || s->GetState() == AudioDecodeSession::kStateDecoding;
    if (codecText && codecText->empty() && opened) {
      static const char* const words[3] = {"Mono", "Stereo", "kbit/s"};
      char text[64];
      s->GetCodecText(text, sizeof text, words);
      *codecText = text;
    }
  }
  s->Close(true);
  return opened;
}

double Rms(const std::vector<int16_t>& v) {
  double sum = 0;
  for (int16_t x : v) sum += static_cast<double>(x) * x;
  return v.empty() ? 0 : std::sqrt(sum / v.size());
}

class SessionMaterial : public ::testing::TestWithParam<Material> {};

}  // namespace

TEST_P(SessionMaterial, DevicePcmEqualsFfmpegDecoding) {
  const Material& m = GetParam();
  AudioTestSandbox box;
  const std::string file = box.Path(m.file);
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(
      "-f lavfi -i \"sine=frequency=440:duration=1.5,aeval=val(0)|0.5*val(0):c=stereo\" " +
      std::string(m.encode) + " " + file));
  const std::string ref = box.Path("ref.raw");
  const std::string decoder = *m.decoder ? std::string("-c:a ") + m.decoder + " " : "";
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(decoder + "-i " + file + " -f s16le " + ref));
  std::vector<int16_t> want = AudioTestSandbox::ReadPcm(ref);
  // The device's channel handling.
  std::vector<int16_t> device;
  if (m.channels == 1) {
    for (int16_t x : want) {
      device.push_back(x);
      device.push_back(x);
    }
  } else {
    for (size_t i = 0; i + 1 < want.size(); i += 2) {
      device.push_back(want[i + 1]);
      device.push_back(want[i]);
    }
  }

  ASSERT_TRUE(PlayThrough(std::string("/") + m.file));
  const std::vector<int16_t> got = AudioTestSandbox::ReadPcm(box.Path("dev/sound/dsp"));
  const std::string log = AudioTestSandbox::ReadText(box.Path("var/sound.log"));
  EXPECT_NE(log.find("SNDCTL_DSP_SPEED " + std::to_string(m.rate)), std::string::npos) << log;
  EXPECT_NE(log.find("SNDCTL_DSP_CHANNELS 2"), std::string::npos);

  if (m.tolerance == -2) {
    ASSERT_GT(got.size(), device.size() * 9 / 10);
    EXPECT_LT(got.size(), device.size() * 11 / 10 + 8192);
    EXPECT_GT(Rms(got), Rms(device) * 0.1);
    return;
  }
  if (m.tolerance < 0) {
    // AAC: faad2 and FFmpeg's own decoder differ in priming and rounding.
    ASSERT_GT(got.size(), device.size() * 9 / 10);
    EXPECT_LT(got.size(), device.size() * 11 / 10 + 8192);
    EXPECT_NEAR(Rms(got), Rms(device), Rms(device) * 0.1);
    return;
  }
  ASSERT_EQ(got.size(), device.size());
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - device[i]));
  EXPECT_LE(worst, m.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, SessionMaterial, ::testing::ValuesIn(kMaterials),
                         [](const ::testing::TestParamInfo<Material>& i) { return i.param.name; });

TEST(AudioDecodeSession, TagsReachTheDisplayInLatin1) {
  // Each container stores its tags its own way (ID3v2, ASF's UTF-16, MP4's
  // UTF-8); libav hands all of them over in UTF-8.
  struct Case {
    const char* file;
    const char* encode;
    const char* artist;  // UTF-8, as the tool writes it
    const char* title;
    const char* shown;  // Latin-1
  } cases[] = {
      {"id3.mp3", "-c:a libmp3lame -b:a 64k", "Bj\xC3\xB6rk", "J\xC3\xB3ga", "Bj\xF6rk - J\xF3ga"},
      {"asf.wma", "-c:a wmav2 -b:a 64k", "Bj\xC3\xB6rk", "J\xC3\xB3ga", "Bj\xF6rk - J\xF3ga"},
      {"mp4.m4a", "-c:a aac -b:a 64k", "Bj\xC3\xB6rk", "J\xC3\xB3ga", "Bj\xF6rk - J\xF3ga"},
      {"other.mp3", "-c:a libmp3lame -b:a 64k", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE",
       "5 \xE2\x82\xAC \xE2\x80\x93 caf\xC3\xA9", "???? - 5 ? ? caf\xE9"},
  };
  AudioTestSandbox box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=1 -ac 2 -ar 44100 " +
                                         std::string(c.encode) + " -metadata 'artist=" +
                                         c.artist + "' -metadata 'title=" + c.title + "' " +
                                         box.Path(c.file)));
    TBrisvalAudioEqualizer equalizer;
    SessionPtr s(AudioDecodeSession::Create(nullptr, nullptr, &equalizer));
    ASSERT_NE(s, nullptr);
    s->OpenFile((std::string("/") + c.file).c_str());
    ASSERT_TRUE(s->Step());
    ASSERT_EQ(s->GetState(), AudioDecodeSession::kStateDecoding);
    char text[64];
    s->GetMetadataText(text, sizeof text);
    EXPECT_STREQ(text, c.shown);
  }
}

TEST(AudioDecodeSession, CodecTextPositionAndMetadata) {
  AudioTestSandbox box;
  const std::string mp3 = box.Path("t.mp3");
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(
      "-f lavfi -i sine=duration=3 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k "
      "-metadata title=Song -metadata copyright=Me " +
      mp3));
  TBrisvalAudioEqualizer equalizer;
  SessionPtr s(AudioDecodeSession::Create(nullptr, nullptr, &equalizer));
  ASSERT_NE(s, nullptr);
  s->OpenFile("/t.mp3");
  ASSERT_TRUE(s->Step());
  ASSERT_EQ(s->GetState(), AudioDecodeSession::kStateDecoding);
  static const char* const words[3] = {"Mono", "Stereo", " kbit/s"};
  char text[64];
  EXPECT_EQ(s->GetCodecText(text, sizeof text, words), 22);  // its length + 1
  EXPECT_STREQ(text, "MP3 Stereo 128 kbit/s");
  EXPECT_GT(s->GetMetadataText(text, sizeof text), 0);
  EXPECT_STREQ(text, "Song - Me");  // no author: no leading separator
  for (int i = 0; i < 80; ++i) ASSERT_TRUE(s->Step());
  int64_t bytes = 0, seconds = 0;
  int rate = 0, duration = 0;
  ASSERT_TRUE(s->GetPosition(bytes, seconds, rate, duration));
  // 80 frames of 1,152 samples at 44,100 Hz: 2 whole seconds. A time base
  // of 1/14,112,000 read as a quotient would give 0.
  EXPECT_EQ(seconds, 2);
  EXPECT_EQ(rate, 16000);
  EXPECT_EQ(duration, 3);
  // A seek by time, then the position restarts from the given second.
  ASSERT_TRUE(s->Seek(1));
  ASSERT_TRUE(s->Step());
  ASSERT_TRUE(s->GetPosition(bytes, seconds, rate, duration));
  EXPECT_EQ(seconds, 1);
  s->Close(false);
  EXPECT_EQ(s->GetState(), AudioDecodeSession::kStateIdle);
}

TEST(AudioDecodeSession, CoverArtNeverReachesTheDecoder) {
  AudioTestSandbox box;
  const std::string png = box.Path("cover.png");
  const std::string mp3 = box.Path("art.mp3");
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i color=c=red:s=64x64 -frames:v 1 " + png));
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(
      "-f lavfi -i sine=duration=1 -i " + png +
      " -map 0:a -map 1:v -c:a libmp3lame -ac 2 -ar 44100 -c:v copy -disposition:v attached_pic "
      "-id3v2_version 3 " +
      mp3));
  ASSERT_TRUE(
      AudioTestSandbox::Ffmpeg("-c:a mp3 -i " + mp3 + " -map 0:a -f s16le " + box.Path("ref.raw")));
  ASSERT_TRUE(PlayThrough("/art.mp3"));
  EXPECT_EQ(AudioTestSandbox::ReadFile(box.Path("dev/sound/dsp")).size(),
            AudioTestSandbox::ReadFile(box.Path("ref.raw")).size());
}

TEST(AudioDecodeSession, EffectStagesRunAtTheDeviceRate) {
  AudioTestSandbox box;
  ASSERT_TRUE(
      AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=1 -ac 1 -ar 22050 "
                               "-c:a pcm_s16le " +
                               box.Path("m.wav")));
  TBrisvalAudioEqualizer equalizer;
  SessionPtr s(AudioDecodeSession::Create(nullptr, nullptr, &equalizer));
  ASSERT_NE(s, nullptr);
  s->OpenFile("/m.wav");
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(equalizer.BlockSize(), 8192);
  EXPECT_TRUE(equalizer.HasEqualizer());
  EXPECT_TRUE(equalizer.HasToneFilter());
  while (s->Step()) {}
  s->Close(true);
  EXPECT_FALSE(equalizer.HasEqualizer());  // freed with the decoder
  EXPECT_EQ(AudioTestSandbox::ReadFile(box.Path("dev/sound/dsp")).size(), 22050u * 4);
}

TEST(AudioDecodeSession, UndecodableFileFailsToOpen) {
  AudioTestSandbox box;
  const std::string junk = box.Path("junk.mp3");
  FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 5000; ++i) std::fputc((i * 7919) & 0x3F, f);
  std::fclose(f);
  EXPECT_FALSE(PlayThrough("/junk.mp3"));
  EXPECT_FALSE(PlayThrough("/missing.mp3"));
}

// A file on the USB key plays only from the key, however its path was
// changed after the key was listed: each swap leads either off the key
// (refused, and nothing there opened) or to another place on it (plays).
TEST(AudioDecodeSession, AFileOnTheKeyPlaysOnlyFromTheKey) {
  namespace fs = std::filesystem;
  AudioTestSandbox box;
  box.MakeFolders({"/mnt/usb/Keep", "/outside"});
  const std::string song = box.Path("/mnt/usb/Keep/a.wav");
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=0.2 -ac 2 -ar 22050 " + song));
  fs::copy_file(song, box.Path("/outside/a.wav"));
  const std::string album = box.Path("/mnt/usb/Album");
  const std::string outside = box.Path("/outside");
  const struct {
    const char* name;
    const char* swapped;  // below the key, replaced by a link to target
    std::string target;
    bool plays;
  } cases[] = {
      {"the folder, for a link off the key", "Album", outside, false},
      {"the folder, for a relative link off the key", "Album", "../../outside", false},
      {"the file, for a link off the key", "Album/a.wav", outside + "/a.wav", false},
      {"the folder, for a link to another of the key", "Album", "Keep", true},
      {"the file, for a link to another of the key", "Album/a.wav", "../Keep/a.wav", true},
  };
  OpenWatch watch(outside);
  ASSERT_TRUE(watch.Ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(album);
    fs::create_directory(album);
    fs::copy_file(song, album + "/a.wav");
    ASSERT_TRUE(PlayThrough("/mnt/usb/Album/a.wav"));  // as listed
    const std::string swapped = box.Path(std::string("/mnt/usb/") + c.swapped);
    fs::remove_all(swapped);
    ASSERT_EQ(symlink(c.target.c_str(), swapped.c_str()), 0);
    EXPECT_EQ(PlayThrough("/mnt/usb/Album/a.wav"), c.plays);
    EXPECT_EQ(watch.FilesOpened(), std::vector<std::string>{});
  }
}

TEST(AudioDecodeSession, StreamShorterThanTheProbeBufferPlaysWhenItsInputEnds) {
  AudioTestSandbox box;
  // A quarter of a second at 8 kHz mono: about 4 KB, less than the probe buffer.
  ASSERT_TRUE(
      AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=0.25:sample_rate=8000 -ac 1 "
                               "-c:a pcm_s16le " +
                               box.Path("short.wav")));
  const std::vector<unsigned char> wav = AudioTestSandbox::ReadFile(box.Path("short.wav"));
  ASSERT_LT(wav.size(), 8192u);
  SessionPtr s(AudioDecodeSession::Create(nullptr, nullptr, nullptr));
  ASSERT_NE(s, nullptr);
  s->ResetForStream();
  s->PushData(reinterpret_cast<const uint8_t*>(wav.data()), static_cast<int>(wav.size()));
  ASSERT_TRUE(s->Step());
  EXPECT_EQ(s->GetState(), AudioDecodeSession::kStateCollecting);  // still waiting for more
  s->EndOfInput();
  int steps = 0;
  while (s->Step() && ++steps < 1000) {}
  s->Close(false);
  // Mono is played doubled: 2,000 frames of two 16-bit samples.
  EXPECT_EQ(AudioTestSandbox::ReadFile(box.Path("dev/sound/dsp")).size(), 2000u * 4);
}

TEST(AudioDecodeSession, StreamInAFormatNotShippedFailsOnItsProbeBytes) {
  AudioTestSandbox box;
  // Ogg pages (the probe is sure of them from their first bytes); the
  // fall-back demuxer would read on through the network for frames of its
  // own. The open must fail without asking for a single further byte.
  std::vector<uint8_t> ogg(AudioDecodeSession::kProbeSize, 0);
  const uint8_t page[] = {'O', 'g', 'g', 'S', 0, 2};
  std::copy(std::begin(page), std::end(page), ogg.begin());
  int refills = 0;
  SessionPtr s(
      AudioDecodeSession::Create([](void* n) { ++*static_cast<int*>(n); }, &refills, nullptr));
  ASSERT_NE(s, nullptr);
  s->ResetForStream();
  s->SetFormatHint(AudioFormatTraits::Of("mp3"));
  s->PushData(ogg.data(), static_cast<int>(ogg.size()));
  ASSERT_EQ(s->GetState(), AudioDecodeSession::kStateReady);
  EXPECT_FALSE(s->Step());
  EXPECT_EQ(refills, 0);
  EXPECT_EQ(s->GetState(), AudioDecodeSession::kStateIdle);
}

namespace {

// A file served to a session as the player serves a network stream: each
// refill pushes what the session wants from the server's place in the
// file, and a reposition moves that place (the HTTP client's range request)
// and is recorded.
struct FileServer {
  std::vector<uint8_t> file;
  size_t at = 0;
  std::vector<int64_t> repositions;
  AudioDecodeSession* session = nullptr;

  static void Refill(void* self) { static_cast<FileServer*>(self)->Push(); }
  static bool Reposition(void* self, int64_t offset) {
    FileServer* server = static_cast<FileServer*>(self);
    if (offset < 0 || static_cast<size_t>(offset) > server->file.size()) return false;
    server->at = static_cast<size_t>(offset);
    server->repositions.push_back(offset);
    return true;
  }
  void Push() {
    const size_t n = std::min(file.size() - at, static_cast<size_t>(std::max(session->WantedBytes(), 0)));
    if (n > 0) session->PushData(file.data() + at, static_cast<int>(n));
    at += n;
  }
  // Steps the session as the player does, until its input has ended and it
  // has decoded everything (bounded); whether it opened.
  bool Play() {
    bool opened = false;
    for (int i = 0; i < 200000; ++i) {
      Push();
      if (at == file.size()) session->EndOfInput();
      if (!session->Step()) break;
      opened = opened || session->GetState() == AudioDecodeSession::kStateDecoding;
    }
    return opened;
  }
};

SessionPtr StreamSession(FileServer& server) {
  SessionPtr s(AudioDecodeSession::Create(&FileServer::Refill, &server, nullptr));
  server.session = s.get();
  if (s != nullptr) s->ResetForStream();
  return s;
}

// The device's PCM of a file decoded by ffmpeg from a second on, in the
// device's channel order (stereo pairs exchanged); decoder: ffmpeg's
// arguments that choose it ("" : ffmpeg's choice).
std::vector<int16_t> DeviceReference(AudioTestSandbox& box, const std::string& file, int from,
                                     const std::string& decoder = "") {
  const std::string raw = box.Path("ref.raw");
  if (!AudioTestSandbox::Ffmpeg(decoder + "-i " + file + " -af atrim=start=" + std::to_string(from) +
                                " -f s16le -ac 2 " + raw))
    return {};
  std::vector<int16_t> pcm = AudioTestSandbox::ReadPcm(raw);
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) std::swap(pcm[i], pcm[i + 1]);
  return pcm;
}

// An ID3v2.3 tag of that size: a title frame, then padding (a cover of
// several MB in practice). Its size field may claim more than it holds.
std::vector<uint8_t> Id3Tag(const std::string& title, size_t size, size_t claimed = 0) {
  std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, 0};
  const size_t body = (claimed > 0 ? claimed : size) - 10;
  for (int shift = 21; shift >= 0; shift -= 7) t.push_back(static_cast<uint8_t>(body >> shift & 0x7F));
  const size_t frame = title.size() + 1;
  const uint8_t head[] = {'T', 'I', 'T', '2', 0, 0, static_cast<uint8_t>(frame >> 8),
                          static_cast<uint8_t>(frame), 0, 0, 0};
  t.insert(t.end(), std::begin(head), std::end(head));
  t.insert(t.end(), title.begin(), title.end());
  t.resize(size, 0);
  return t;
}

}  // namespace

// A seek keeps the open demuxer, from a file and from the network alike: it
// seeks by time through what it knows (an index, a block size, an ASF
// header's packets, an MP3's frames behind its tag) and the input moves to
// the byte it names: a file is read there, a network input restarts there
// with one range request (an MP4's index is not asked for again). The sound
// then starts at the second sought and the position is that second. Each
// file lasts 6 s; 1 s plays, then the seek goes to 4 s.
TEST(AudioDecodeSession, ASeekKeepsTheDemuxerAndMovesItsInput) {
  const struct {
    const char* file;
    const char* encode;
    bool network;
    double seam;  // seconds the sound may start off 4 s (0: the PCM is ffmpeg's from 4 s)
    size_t tag;   // an ID3 tag put in front (0: none)
  } cases[] = {
      {"w.wav", "-c:a pcm_s16le", true, 0, 0},
      {"first.m4a", "-c:a aac -b:a 128k -movflags +faststart", true, 0.12, 0},
      {"last.m4a", "-c:a aac -b:a 128k", true, 0.12, 0},
      // A WMA frame may begin in the packet before the one sought.
      {"s.wma", "-c:a wmav2 -b:a 128k", true, 0.3, 0},
      // From a file: its byte rate does not lead past a tag, nor to an ASF
      // packet; the demuxer's own seek does.
      {"w.wav", "-c:a pcm_s16le", false, 0, 0},
      {"tagged.mp3", "-c:a libmp3lame -b:a 128k", false, 0.05, 400000},
      {"vbr.mp3", "-c:a libmp3lame -q:a 2", false, 0.05, 0},
      {"s.wma", "-c:a wmav2 -b:a 128k", false, 0.3, 0},
      {"l.m4a", "-c:a aac -b:a 128k", false, 0.12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.network ? " over the network" : " from a file"));
    AudioTestSandbox box;
    const std::string path = box.Path(c.file);
    ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i sine=frequency=440:duration=6 -ac 2 -ar 44100 " +
                                         std::string(c.encode) + " " + path));
    FileServer server;
    server.file = AudioTestSandbox::ReadFile(path);
    const std::vector<int16_t> want = DeviceReference(box, path, 4);
    if (c.tag > 0) {
      std::vector<uint8_t> tagged = Id3Tag("Cover", c.tag);
      tagged.insert(tagged.end(), server.file.begin(), server.file.end());
      server.file = tagged;
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(tagged.data(), 1, tagged.size(), f), tagged.size());
      std::fclose(f);
    }
    SessionPtr s;
    if (c.network) {
      s = StreamSession(server);
      ASSERT_NE(s, nullptr);
      s->SetStartPosition(0, 0);
      s->SetReposition(&FileServer::Reposition, static_cast<int64_t>(server.file.size()), true);
    } else {
      s.reset(AudioDecodeSession::Create(nullptr, nullptr, nullptr));
      ASSERT_NE(s, nullptr);
      s->OpenFile((std::string("/") + c.file).c_str());
    }
    int64_t bytes = 0, seconds = 0;
    int rate = 0, duration = 0;
    for (int i = 0; i < 5000 && seconds < 1; ++i) {
      if (c.network) server.Push();
      ASSERT_TRUE(s->Step());
      if (s->GetState() == AudioDecodeSession::kStateDecoding) {
        ASSERT_TRUE(s->GetPosition(bytes, seconds, rate, duration));
      }
    }
    ASSERT_EQ(seconds, 1);
    const size_t before = AudioTestSandbox::ReadFile(box.Path("dev/sound/dsp")).size() / 2;
    const size_t repositions = server.repositions.size();
    ASSERT_TRUE(s->Seek(4));
    if (c.network) {
      // One range request, from where the demuxer says; never the index again.
      ASSERT_EQ(server.repositions.size(), repositions + 1);
      EXPECT_GT(server.repositions.back(), static_cast<int64_t>(server.file.size() / 2));
      server.Play();
    } else {
      for (int i = 0; i < 200000 && s->Step(); ++i) {
        if (i == 0) {
          ASSERT_TRUE(s->GetPosition(bytes, seconds, rate, duration));
          EXPECT_EQ(seconds, 4);
        }
      }
    }
    std::vector<int16_t> got = AudioTestSandbox::ReadPcm(box.Path("dev/sound/dsp"));
    ASSERT_GE(got.size(), before);
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    if (c.seam == 0) {
      EXPECT_TRUE(got == want) << got.size() << " samples, " << want.size() << " from 4 s";
      if (c.network) {
        // Only the samples from 4 s were asked for: 4 s of 176,400 bytes
        // each past the header.
        const uint8_t data[] = {'d', 'a', 't', 'a'};
        const auto chunk = std::search(server.file.begin(), server.file.end(), std::begin(data), std::end(data));
        ASSERT_NE(chunk, server.file.end());
        EXPECT_EQ(server.repositions.back(), chunk - server.file.begin() + 8 + 4 * 176400);
      }
    } else {
      // Two seconds of sound, within a frame or a packet.
      EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 44100 * 2 * c.seam);
    }
  }
}

// Asked for from inside an ADTS file, the stream begins with the rest of a
// frame, in which a sync word may start a header of another stream whose
// length even leads to the next true frame. The decoder starts at the first
// frame that two more of the stream follow, with the stream's own rate and
// channels.
TEST(AudioDecodeSession, AnAdtsStreamFromInsideAFrameStartsAtATrueFrame) {
  AudioTestSandbox box;
  const std::string path = box.Path("s.aac");
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(
      "-f lavfi -i sine=frequency=440:duration=4 -ac 2 -ar 44100 -c:a aac -b:a 128k -f adts " + path));
  std::vector<uint8_t> file = AudioTestSandbox::ReadFile(path);
  // The frames' starts, from their lengths.
  std::vector<size_t> starts;
  for (size_t at = 0; at + 7 <= file.size();) {
    starts.push_back(at);
    const size_t length = (file[at + 3] & 3u) << 11 | file[at + 4] << 3 | file[at + 5] >> 5;
    ASSERT_GE(length, 7u);
    at += length;
  }
  ASSERT_GT(starts.size(), 100u);
  // Inside frame 59: a false header (mono, 22,050 Hz) 100 bytes before
  // frame 60, whose length reaches it.
  const size_t next = starts[60];
  const size_t fake = next - 100;
  const size_t from = fake - 30;
  const uint8_t header[7] = {0xFF, 0xF1, 0x40 | 7 << 2, 1 << 6, 100 >> 3, (100 & 7) << 5 | 0x1F, 0xFC};
  std::copy(std::begin(header), std::end(header), file.begin() + static_cast<long>(fake));

  FileServer server;
  server.file.assign(file.begin() + static_cast<long>(from), file.end());
  SessionPtr s = StreamSession(server);
  ASSERT_NE(s, nullptr);
  s->SetStartPosition(static_cast<int64_t>(from), 2);
  s->SetFormat(AudioFormatTraits::Of("aac"));
  ASSERT_TRUE(server.Play());
  const std::string log = AudioTestSandbox::ReadText(box.Path("var/sound.log"));
  EXPECT_NE(log.find("SNDCTL_DSP_SPEED 44100"), std::string::npos) << log;
  EXPECT_EQ(log.find("SNDCTL_DSP_SPEED 22050"), std::string::npos) << log;
  // Every true frame from frame 60 on, 1,024 stereo samples each.
  const size_t frames = starts.size() - 60;
  const size_t got = AudioTestSandbox::ReadPcm(box.Path("dev/sound/dsp")).size() / 2;
  EXPECT_NEAR(static_cast<double>(got), static_cast<double>(frames * 1024), 2 * 1024);
}

// An ID3v2 tag in front of a stream's first frame: a small one reaches the
// demuxer (whose title it gives), a large one (a cover of several MB in
// practice) is dropped as it comes, never probed. Either way the sound is
// the same and the tag's size is known, to leave it out of durations and
// byte offsets.
TEST(AudioDecodeSession, ALargeTagIsDroppedAndASmallOneRead) {
  AudioTestSandbox box;
  const std::string path = box.Path("plain.mp3");
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=2 -ac 2 -ar 44100 -c:a libmp3lame "
                                       "-b:a 128k -write_xing 0 -id3v2_version 0 " + path));
  const std::vector<uint8_t> mp3 = AudioTestSandbox::ReadFile(path);
  ASSERT_TRUE(mp3.size() > 4 && mp3[0] == 0xFF);
  std::vector<int16_t> plain;
  for (const auto& c : {std::pair<std::string, size_t>{"Small tag", 2000},
                        std::pair<std::string, size_t>{"Large tag", 400000}}) {
    SCOPED_TRACE(c.first);
    FileServer server;
    server.file = Id3Tag(c.first, c.second);
    server.file.insert(server.file.end(), mp3.begin(), mp3.end());
    SessionPtr s = StreamSession(server);
    ASSERT_NE(s, nullptr);
    s->SetStartPosition(0, 0);
    bool titled = false;
    for (int i = 0; i < 5000 && s->GetState() != AudioDecodeSession::kStateDecoding; ++i) {
      server.Push();
      ASSERT_TRUE(s->Step());
    }
    ASSERT_EQ(s->GetState(), AudioDecodeSession::kStateDecoding);
    EXPECT_EQ(s->AudioStart(), static_cast<int64_t>(c.second));
    char text[64];
    s->GetMetadataText(text, sizeof text);
    titled = std::string(text) == c.first;
    EXPECT_EQ(titled, c.second <= static_cast<size_t>(AudioDecodeSession::kLargestProbedTag)) << text;
    server.Play();
    const std::vector<int16_t> got = AudioTestSandbox::ReadPcm(box.Path("dev/sound/dsp"));
    if (plain.empty()) plain = got;
    EXPECT_TRUE(got == plain) << got.size() << " samples, " << plain.size() << " with the small tag";
    EXPECT_GT(got.size(), 44100u * 2 * 19 / 10);
  }
}

// A VBR MP3 tells its length in its Xing header: over the network as from
// a file, whatever the bit rate of the frame at hand.
TEST(AudioDecodeSession, AVbrMp3TellsTheLengthOfItsHeaderOverTheNetwork) {
  AudioTestSandbox box;
  const std::string path = box.Path("vbr.mp3");
  // Quiet, then loud noise: frames of very different sizes.
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(
      "-f lavfi -i \"aevalsrc=if(lt(t\\,10)\\,0.001*sin(440*2*PI*t)\\,random(0)-0.5):d=20\" -ac 2 -ar 44100 "
      "-c:a libmp3lame -q:a 4 " + path));
  FileServer server;
  server.file = AudioTestSandbox::ReadFile(path);
  SessionPtr s = StreamSession(server);
  ASSERT_NE(s, nullptr);
  s->SetStartPosition(0, 0);
  s->SetReposition(&FileServer::Reposition, static_cast<int64_t>(server.file.size()), true);
  for (int i = 0; i < 5000 && s->GetState() != AudioDecodeSession::kStateDecoding; ++i) {
    server.Push();
    ASSERT_TRUE(s->Step());
  }
  int64_t bytes = 0, seconds = 0;
  int rate = 0, duration = 0;
  ASSERT_TRUE(s->GetPosition(bytes, seconds, rate, duration));
  EXPECT_EQ(duration, 20);
  // Its table of contents tells where its seconds lie, in the file's bytes.
  const std::vector<AudioDecodeSession::SeekPoint> table = s->SeekTable();
  ASSERT_GE(table.size(), 50u);
  for (size_t i = 1; i < table.size(); ++i) {
    EXPECT_GT(table[i].ms, table[i - 1].ms);
    EXPECT_GE(table[i].byte, table[i - 1].byte);
  }
  const auto at10 = std::find_if(table.begin(), table.end(),
                                 [](const AudioDecodeSession::SeekPoint& p) { return p.ms >= 10000; });
  ASSERT_NE(at10, table.end());
  EXPECT_GT(at10->byte, 0);
  EXPECT_LT(at10->byte, static_cast<int64_t>(server.file.size()));
}

// After a cut, an MP3's frames lack the bits they borrow from the frames
// before them, and the decoder leaves them silent. A seek from a file, and
// a network stream asked for from a byte a little before its second, decode
// that stretch without playing it: the first sound written is the target's,
// at full level, and the position is the target's second.
TEST(AudioDecodeSession, AnMp3SeekPlaysFromItsTargetDespiteTheBitReservoir) {
  AudioTestSandbox box;
  const std::string path = box.Path("low.mp3");
  // A low rate leans on the reservoir.
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(
      "-f lavfi -i sine=frequency=440:duration=6 -ac 2 -ar 44100 -c:a libmp3lame -b:a 32k " + path));
  FileServer server;
  server.file = AudioTestSandbox::ReadFile(path);
  const std::vector<int16_t> want = DeviceReference(box, path, 4);
  ASSERT_GT(want.size(), 44100u * 2);
  const int64_t preroll = AudioFormatTraits::Of("mp3")->PrerollMs();
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "a stream from inside the file" : "a seek in a file");
    std::remove(box.Path("dev/sound/dsp").c_str());
    SessionPtr s;
    if (network) {
      s = StreamSession(server);
      ASSERT_NE(s, nullptr);
      s->SetFormat(AudioFormatTraits::Of("mp3"));
      // 32 kbit/s: 4,000 bytes a second.
      server.at = static_cast<size_t>(4000 * (4000 - preroll) / 1000);
      s->SetStartPosition(static_cast<int64_t>(server.at), 4, preroll);
      ASSERT_TRUE(server.Play());
    } else {
      s.reset(AudioDecodeSession::Create(nullptr, nullptr, nullptr));
      ASSERT_NE(s, nullptr);
      s->OpenFile("/low.mp3");
      ASSERT_TRUE(s->Step());
      ASSERT_EQ(s->GetState(), AudioDecodeSession::kStateDecoding);
      ASSERT_TRUE(s->Seek(4));
      for (int i = 0; i < 200000 && s->Step(); ++i) {
      }
    }
    int64_t bytes = 0, seconds = 0;
    int rate = 0, duration = 0;
    if (!network) {
      ASSERT_TRUE(s->GetPosition(bytes, seconds, rate, duration));
      EXPECT_EQ(seconds, 6);
    }
    const std::vector<int16_t> got = AudioTestSandbox::ReadPcm(box.Path("dev/sound/dsp"));
    // Two seconds, within 0.1 s (the byte asked for is the mean rate's).
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 44100 * 2 * 0.1);
    // Its first frame is as loud as the reference's from 4 s.
    ASSERT_GT(got.size(), 2u * 1152);
    const std::vector<int16_t> first(got.begin(), got.begin() + 2 * 1152);
    const std::vector<int16_t> wantFirst(want.begin(), want.begin() + 2 * 1152);
    EXPECT_GT(Rms(first), Rms(wantFirst) * 0.7) << Rms(first) << " against " << Rms(wantFirst);
  }
}

// A seek past a file's end ends its play; nothing of that seek reaches the
// next play of the session: the same file, then a WAV, each play whole from
// its first sample as ffmpeg decodes it.
TEST(AudioDecodeSession, APlayAfterASeekPastTheEndStartsClean) {
  AudioTestSandbox box;
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg(
      "-f lavfi -i sine=frequency=440:duration=4 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k " +
      box.Path("song.mp3")));
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i sine=frequency=660:duration=2 -ac 2 -ar 44100 "
                                       "-c:a pcm_s16le " + box.Path("next.wav")));
  SessionPtr s(AudioDecodeSession::Create(nullptr, nullptr, nullptr));
  ASSERT_NE(s, nullptr);
  for (const char* name : {"song.mp3", "next.wav"}) {
    SCOPED_TRACE(name);
    s->OpenFile("/song.mp3");
    ASSERT_TRUE(s->Step());
    ASSERT_EQ(s->GetState(), AudioDecodeSession::kStateDecoding);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(s->Step());
    s->Seek(7);  // 3 s past the end: it lands nowhere, or at the end
    int steps = 0;
    while (steps < 200000 && s->Step()) ++steps;
    ASSERT_LT(steps, 200000);
    s->Close(true);
    const std::string path = box.Path(name);
    s->OpenFile((std::string("/") + name).c_str());
    ASSERT_TRUE(s->Step());
    ASSERT_EQ(s->GetState(), AudioDecodeSession::kStateDecoding);
    int64_t bytes = 0, seconds = -1;
    int rate = 0, duration = 0;
    ASSERT_TRUE(s->GetPosition(bytes, seconds, rate, duration));
    EXPECT_EQ(seconds, 0);
    for (int i = 0; i < 200000 && s->Step(); ++i) {
    }
    s->Close(true);
    // The device's file holds what was written since it last opened.
    const std::vector<int16_t> got = AudioTestSandbox::ReadPcm(box.Path("dev/sound/dsp"));
    // The fixed-point MP3 decoder, as the session's.
    const std::vector<int16_t> want = DeviceReference(box, path, 0, name[0] == 's' ? "-c:a mp3 " : "");
    EXPECT_TRUE(got == want) << got.size() << " samples, " << want.size() << " in the file";
  }
}
