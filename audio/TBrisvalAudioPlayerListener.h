#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

class TBrisvalAudioPlayer;
struct AudioFormatTraits;

// TBrisvalAudioPlayerListener: how the player reports to its owner (the
// audio main object). Each call names the calling player.
//
// Threading: called on the audio engine's one thread, from the player's step
// and from its input handling; PumpNetwork may run inside the decoder's read.
class TBrisvalAudioPlayerListener {
 public:
  // The stream stopped delivering after it had started: close it.
  virtual void CloseStream(TBrisvalAudioPlayer* player) = 0;
  virtual void OnTitle(TBrisvalAudioPlayer* player, const char* text) = 0;
  virtual void OnStatusText(TBrisvalAudioPlayer* player, const char* text) = 0;
  // The ring is nearly full: slow the input down; and back to full speed.
  virtual void Throttle(TBrisvalAudioPlayer* player) = 0;
  virtual void Unthrottle(TBrisvalAudioPlayer* player) = 0;
  // Nothing more can be decoded; unsupported: the stream never decoded.
  virtual void OnEndOfStream(TBrisvalAudioPlayer* player, bool unsupported) = 0;
  virtual TMAString Translate(TBrisvalAudioPlayer* player, const char* key) = 0;
  virtual void OnBuffering(TBrisvalAudioPlayer* player, bool buffering) = 0;
  // The decoder opened a stream of this format.
  virtual void OnFormat(TBrisvalAudioPlayer* player, const AudioFormatTraits& format) = 0;
  // The open decoder's byte rate has become known (once per stream).
  virtual void OnRateKnown(TBrisvalAudioPlayer* player) = 0;
  // The decoder is probing, or seeking by reading, and the ring is empty:
  // wait (bounded) for input.
  virtual void PumpNetwork(TBrisvalAudioPlayer* player) = 0;
  // The decoder jumps within a stream that can be asked for from any byte:
  // restart the input at offset; false when it cannot be (the default).
  virtual bool RepositionStream(TBrisvalAudioPlayer* player, int64_t offset) {
    (void)player;
    (void)offset;
    return false;
  }

 protected:
  ~TBrisvalAudioPlayerListener() = default;
};
