#include "audio/TBrisvalAudioStreamState.h"

StreamCloseOutcome StreamCloseOutcomeOf(const StreamCloseFacts& f) {
  if (f.insideConnect) return StreamCloseOutcome::kIgnored;
  if (f.asked && !f.stopRequested) {
    // A paused stream waits for its resume; a seek asks for the stream at
    // its offset. Neither gives up the URL for want of an answer or a byte.
    if (f.paused) return StreamCloseOutcome::kPlayOut;
    if (f.seekPending) return StreamCloseOutcome::kSeekReconnect;
  }
  // A resume asked from the file's very end is answered 416: every byte
  // came before, and the ring plays out.
  if (f.httpClient && f.status == 416 && f.plainFile && !f.shortOfLength)
    return StreamCloseOutcome::kPlayOut;
  // Every byte of the file had come before (a body ended by the close
  // tells its size only then): a resume's answer that brought nothing new
  // ends nothing, and the ring plays out.
  if (f.continuation && (f.status == 200 || f.status == 206) && f.plainFile && !f.shortOfLength &&
      !f.stopRequested && !f.seekPending)
    return StreamCloseOutcome::kPlayOut;
  // The rest of a file refused (an error status, a partial answer that
  // lies), or answered with nothing of it: one more try, then the file has
  // failed. Not a reason to give up its URL, nor an end that plays out as
  // if the file were whole.
  const bool refused = f.httpClient && f.status != 200 && f.status != 206;
  if (f.continuation && (refused || !f.dataSeen) && !f.liveStream && !f.paused &&
      !f.stopRequested && !f.formatUnsupported)
    return f.retried ? StreamCloseOutcome::kRestRefused : StreamCloseOutcome::kRetryRest;
  if (refused) return StreamCloseOutcome::kGiveUpUrl;
  if (!f.dataSeen) return StreamCloseOutcome::kGiveUpUrl;
  if (f.liveStream) return StreamCloseOutcome::kLiveGoesOn;
  if (!f.paused && f.seekPending) return StreamCloseOutcome::kSeekReconnect;
  if (f.stopRequested) return StreamCloseOutcome::kEnd;
  if (!f.paused && !f.formatUnsupported && f.plainFile && f.shortOfLength)
    return StreamCloseOutcome::kResumeCut;
  return StreamCloseOutcome::kPlayOut;
}

const char* ToString(StreamCloseOutcome outcome) {
  switch (outcome) {
    case StreamCloseOutcome::kIgnored: return "ignored";
    case StreamCloseOutcome::kGiveUpUrl: return "give up URL";
    case StreamCloseOutcome::kLiveGoesOn: return "live goes on";
    case StreamCloseOutcome::kSeekReconnect: return "seek reconnect";
    case StreamCloseOutcome::kEnd: return "end";
    case StreamCloseOutcome::kPlayOut: return "play out";
    case StreamCloseOutcome::kResumeCut: return "resume cut";
    case StreamCloseOutcome::kRetryRest: return "retry rest";
    case StreamCloseOutcome::kRestRefused: return "rest refused";
  }
  return "?";
}

PauseWay PauseWayOf(const PauseFacts& f) {
  if (!f.networkStream) return PauseWay::kHold;
  if (f.decoderOpening && (f.connectionOpen || f.reconnectPending)) return PauseWay::kCloseRestart;
  return f.connectionOpen ? PauseWay::kCloseKeepRing : PauseWay::kHold;
}

ResumeWay ResumeWayOf(const ResumeFacts& f) {
  if (!f.networkStream) return ResumeWay::kLocalFile;
  if (!f.mms && !f.seekPending && f.plainFile && f.bodyHere) return ResumeWay::kFromRing;
  return ResumeWay::kReconnect;
}

SeekWay SeekWayOf(const SeekFacts& f) {
  if (!f.networkStream) return SeekWay::kLocalFile;
  if (f.liveStream) return SeekWay::kRefused;
  if (f.format == FormatSeek::kInDemuxer && f.decoderOpen)
    return f.seekableInput ? SeekWay::kInDemuxer : SeekWay::kRefused;
  // A byte offset comes from the byte rate, which the open decoder tells.
  const bool byOffset = f.format == FormatSeek::kByteOffset && f.rateKnown;
  if (!byOffset) return f.decoderOpen ? SeekWay::kRefused : SeekWay::kAtOpen;
  if (!f.connectionClosed) return SeekWay::kCloseThenReconnect;
  return f.paused ? SeekWay::kAtResume : SeekWay::kReconnectNow;
}

bool CommandWaitsForSession(const CommandFacts& f) {
  if (!f.sessionBusy) return false;
  // A seek or a pause would move or stop the input the seek still reads.
  return f.othersWaiting || f.startsPlayback || f.resumesStream ||
         (f.sessionSeeking && f.movesInput);
}
