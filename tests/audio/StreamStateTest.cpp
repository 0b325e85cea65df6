// What a closed stream connection leads to, case by case.
#include <gtest/gtest.h>

#include "audio/TBrisvalAudioStreamState.h"

namespace {

using O = StreamCloseOutcome;

TEST(StreamState, EveryCloseHasOneOutcome) {
  // Facts: connect, http, status, data, live, paused, seek, stop, unsupported, plain, short
  // (and asked, continuation, retried).
  const struct {
    StreamCloseFacts facts;
    O outcome;
  } cases[] = {
      {{true, true, 200, true, false, false, false, false, false, true, true}, O::kIgnored},
      {{false, true, 404, true, false, false, false, false, false, true, false}, O::kGiveUpUrl},
      {{false, true, 302, false, false, false, false, true, false, false, false}, O::kGiveUpUrl},
      {{false, true, 200, false, false, false, false, false, false, true, false}, O::kGiveUpUrl},
      // A resume asked from the file's end: 416, the whole file came before.
      {{false, true, 416, false, false, false, false, false, false, true, false}, O::kPlayOut},
      {{false, true, 416, false, false, false, false, false, false, false, false}, O::kGiveUpUrl},
      {{false, false, 0, false, true, false, false, false, false, false, false}, O::kGiveUpUrl},
      {{false, false, 0, true, true, false, false, false, false, false, false}, O::kLiveGoesOn},
      {{false, true, 200, true, true, false, true, true, false, false, false}, O::kLiveGoesOn},
      {{false, true, 206, true, false, false, true, false, false, true, true}, O::kSeekReconnect},
      {{false, true, 200, true, false, true, true, false, false, true, true}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, true, false, true, true}, O::kEnd},
      {{false, true, 200, true, false, false, false, false, false, true, true}, O::kResumeCut},
      {{false, true, 200, true, false, true, false, false, false, true, true}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, false, true, true, true}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, false, false, true, false}, O::kPlayOut},
      {{false, true, 200, true, false, false, false, false, false, false, false}, O::kPlayOut},
      {{false, false, 0, true, false, false, false, false, false, false, false}, O::kPlayOut},
      // The rest of a file asked for from a byte (then: asked, continuation,
      // retried): refused, lied about (a 206 refused without a byte) or
      // answered with nothing of it, it is asked for once more; then the
      // file has failed. A stop, a pause or a live stream keep their ways.
      {{false, true, 503, false, false, false, false, false, false, false, false, false, true, false}, O::kRetryRest},
      {{false, true, 503, false, false, false, true, false, false, false, false, false, true, true}, O::kRestRefused},
      {{false, true, 206, true, false, false, false, false, false, false, false, false, true, false}, O::kPlayOut},
      {{false, true, 206, false, false, false, false, false, false, false, false, false, true, false}, O::kRetryRest},
      {{false, true, 200, false, false, false, false, false, false, true, true, false, true, true}, O::kRestRefused},
      {{false, true, 503, false, false, true, false, false, false, false, false, false, true, false}, O::kGiveUpUrl},
      {{false, true, 503, false, false, false, false, true, false, false, false, false, true, true}, O::kGiveUpUrl},
      {{false, true, 200, false, true, false, false, false, false, false, false, false, true, false}, O::kGiveUpUrl},
      {{false, true, 503, false, false, false, false, false, false, false, false, false, false, true}, O::kGiveUpUrl},
      // Asked from the file's end and answered with the whole file again
      // (no ranges: every byte skipped): nothing is missing, it plays out.
      {{false, true, 200, false, false, false, false, false, false, true, false, false, true, false}, O::kPlayOut},
      {{false, true, 206, false, false, false, false, false, false, true, false, false, true, true}, O::kPlayOut},
  };
  for (const auto& c : cases) {
    const O got = StreamCloseOutcomeOf(c.facts);
    EXPECT_EQ(got, c.outcome) << ToString(got) << " instead of " << ToString(c.outcome)
                              << " (status " << c.facts.status << ")";
  }
}

TEST(StreamState, ResumeAndSeekWays) {
  // Facts: network, mms, seek pending, plain file, body here.
  const struct {
    ResumeFacts facts;
    ResumeWay way;
  } resumes[] = {
      {{false, false, true, false, false}, ResumeWay::kLocalFile},
      {{true, false, false, true, true}, ResumeWay::kFromRing},
      {{true, true, false, true, true}, ResumeWay::kReconnect},
      {{true, false, true, true, true}, ResumeWay::kReconnect},
      {{true, false, false, false, true}, ResumeWay::kReconnect},
      {{true, false, false, true, false}, ResumeWay::kReconnect},
  };
  for (const auto& r : resumes) EXPECT_EQ(ResumeWayOf(r.facts), r.way);

  // Facts: network, connection open, decoder opening, reconnection pending.
  // An open that waits for a cut file's rest loses what it read: a paused
  // playback does not ask for the rest, so its resume starts the stream again.
  const struct {
    PauseFacts facts;
    PauseWay way;
  } pauses[] = {
      {{false, true, true, true}, PauseWay::kHold},
      {{true, false, false, false}, PauseWay::kHold},
      {{true, false, false, true}, PauseWay::kHold},
      {{true, false, true, false}, PauseWay::kHold},
      {{true, true, false, false}, PauseWay::kCloseKeepRing},
      {{true, true, true, false}, PauseWay::kCloseRestart},
      {{true, false, true, true}, PauseWay::kCloseRestart},
  };
  for (const auto& p : pauses) EXPECT_EQ(PauseWayOf(p.facts), p.way);

  // Facts: network, live, rate known, connection closed, paused, decoder
  // open, input seekable, format.
  using F = FormatSeek;
  const struct {
    SeekFacts facts;
    SeekWay way;
  } seeks[] = {
      {{false, false, false, false, false, false, false, F::kNone}, SeekWay::kLocalFile},
      {{false, true, true, true, true, true, true, F::kNone}, SeekWay::kLocalFile},
      {{true, true, true, false, false, true, true, F::kByteOffset}, SeekWay::kRefused},
      {{true, true, true, false, false, true, true, F::kInDemuxer}, SeekWay::kRefused},
      {{true, false, false, false, false, true, true, F::kByteOffset}, SeekWay::kRefused},
      {{true, false, true, false, false, true, true, F::kNone}, SeekWay::kRefused},
      {{true, false, true, false, false, true, false, F::kByteOffset}, SeekWay::kCloseThenReconnect},
      {{true, false, true, false, true, true, false, F::kByteOffset}, SeekWay::kCloseThenReconnect},
      {{true, false, true, true, false, true, false, F::kByteOffset}, SeekWay::kReconnectNow},
      {{true, false, true, true, true, true, false, F::kByteOffset}, SeekWay::kAtResume},
      // The open container's demuxer finds the place itself, playing or
      // paused, its connection open or not: no byte rate needed, but an
      // input that can restart anywhere.
      {{true, false, false, false, false, true, true, F::kInDemuxer}, SeekWay::kInDemuxer},
      {{true, false, true, true, true, true, true, F::kInDemuxer}, SeekWay::kInDemuxer},
      {{true, false, true, false, false, true, false, F::kInDemuxer}, SeekWay::kRefused},
      // Before the decoder has opened (the format, or a stream of frames'
      // byte rate, not known yet) the seek waits for the open; so does one
      // while a container opens again (the format known from before).
      {{true, false, false, false, false, false, false, F::kNone}, SeekWay::kAtOpen},
      {{true, false, false, false, true, false, false, F::kByteOffset}, SeekWay::kAtOpen},
      {{true, false, true, false, false, false, true, F::kInDemuxer}, SeekWay::kAtOpen},
      // A stream of frames whose rate is known is asked for at its byte
      // even while its decoder opens again (a seek right after a seek).
      {{true, false, true, false, false, false, false, F::kByteOffset}, SeekWay::kCloseThenReconnect},
  };
  for (const auto& c : seeks) EXPECT_EQ(SeekWayOf(c.facts), c.way);
}

TEST(StreamState, OneTableOfFormatTraits) {
  const struct {
    const char* demuxer;
    FormatSeek way;
    bool unpaced;
    const char* family;
  } cases[] = {
      {"mp3", FormatSeek::kByteOffset, false, "MP3"},
      {"aac", FormatSeek::kByteOffset, false, "AAC"},
      {"mov,mp4,m4a,3gp,3g2,mj2", FormatSeek::kInDemuxer, false, "MP4"},
      {"wav", FormatSeek::kInDemuxer, true, "WAV"},
      {"asf", FormatSeek::kInDemuxer, true, "WMA"},
      {"rm", FormatSeek::kNone, true, "RM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.demuxer);
    const AudioFormatTraits* f = AudioFormatTraits::Of(c.demuxer);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->seek, c.way);
    EXPECT_EQ(f->unpaced, c.unpaced);
    EXPECT_STREQ(f->family, c.family);
  }
  // Demuxers the engine does not ship have no row.
  for (const char* name : {"ogg", "flac", "mp4", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(AudioFormatTraits::Of(name), nullptr);
  }
  EXPECT_EQ(AudioFormatTraits::SeekOf(nullptr), FormatSeek::kNone);
}

TEST(StreamState, AFileNameHintsItsFormatAndADecoderTellsItsFamily) {
  // The format tried when probing finds none: by the name's ending, in
  // any case, else MP3.
  const struct {
    const char* path;
    const char* demuxer;
  } names[] = {
      {"/mnt/usb/a.wma", "asf"}, {"/mnt/usb/B.WAV", "wav"}, {"/x/y.Mp3", "mp3"},
      {"/x/y.m4a", "mp3"},       {"/x/y.aac", "mp3"},       {".wav", "mp3"},
      {"", "mp3"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(AudioFormatTraits::Hinted(c.path).demuxer, c.demuxer);
  }
  // MP3 and WMA decoders name their family in any container; the others
  // take the container's, and without one their own name stands.
  const AudioFormatTraits* wav = AudioFormatTraits::Of("wav");
  const AudioFormatTraits* mp4 = AudioFormatTraits::Of("mov,mp4,m4a,3gp,3g2,mj2");
  const struct {
    const char* decoder;
    const AudioFormatTraits* container;
    const char* family;
  } families[] = {
      {"mp3float", wav, "MP3"},         {"wmav2", mp4, "WMA"},
      {"pcm_s16le", wav, "WAV"},        {"libfaad", mp4, "MP4"},
      {"libfaad", AudioFormatTraits::Of("aac"), "AAC"}, {"cook", nullptr, "cook"},
  };
  for (const auto& c : families) {
    SCOPED_TRACE(c.decoder);
    EXPECT_STREQ(AudioFormatTraits::FamilyOf(c.decoder, c.container), c.family);
  }
}

// While the decoder's open waits for the network inside the session, a
// command that would start another connection (a play, a resume that asks
// for the stream again) waits for the open to be dropped, and so does
// whatever comes after it; a pause, a seek (whose reconnection the loop
// makes) and the rest are served at once. While a seek reads the input, a
// seek or a pause, which would move or stop it, waits for that seek.
TEST(StreamState, ACommandThatWouldOpenASecondConnectionWaitsForTheOpen) {
  // Facts: session busy, others waiting, starts a playback, resumes a
  // stream, the session seeks by reading, the command moves the input.
  const struct {
    CommandFacts facts;
    bool waits;
  } cases[] = {
      {{true, false, false, true}, true},
      {{true, false, true, false}, true},
      {{true, true, false, false}, true},
      {{true, false, false, false}, false},
      {{false, false, false, true}, false},
      {{false, true, true, false}, false},
      {{true, false, false, false, true, true}, true},
      {{true, false, false, false, true, false}, false},
      {{true, false, false, false, false, true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandWaitsForSession(c.facts), c.waits)
        << c.facts.sessionBusy << c.facts.othersWaiting << c.facts.startsPlayback
        << c.facts.resumesStream << c.facts.sessionSeeking << c.facts.movesInput;
  }
}

}  // namespace
