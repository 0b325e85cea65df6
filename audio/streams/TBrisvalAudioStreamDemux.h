#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/streams/TBrisvalAudioIcyParser.h"
#include "audio/streams/TBrisvalAudioMmshParser.h"

// TBrisvalAudioStreamSink: where the demultiplexed stream goes (the
// player's ring buffer and title queue). Implemented by the player.
class TBrisvalAudioStreamSink {
 public:
  // Audio bytes for the decoder, in stream order.
  virtual void WriteAudio(const uint8_t* data, size_t len) = 0;
  // Zero bytes that complete a short ASF data packet.
  virtual void WriteZeros(size_t len) = 0;
  // An ICY stream title; it belongs at the ring position where the next
  // audio byte will be written.
  virtual void OnTitle(const char* text, size_t len) = 0;
  // The body of an MMS-over-HTTP "$H" chunk, after it went to WriteAudio:
  // returns the ASF packet size it declares (0 when unknown).
  virtual uint32_t OnAsfHeader(const uint8_t* data, size_t len) = 0;
  // "$C": a new stream follows; the decoder and the ring start again.
  virtual void OnStreamChange() = 0;
  // "$E": the server ended the stream; what follows is dropped.
  virtual void OnStreamEnd() = 0;

 protected:
  ~TBrisvalAudioStreamSink() = default;
};

// TBrisvalAudioStreamDemux: takes the framing out of an HTTP stream body
// according to the kind its answer header gave (plain, ICY, MMS over HTTP)
// and hands audio, titles and stream events to a sink. It keeps no audio of
// its own beyond one MMS-over-HTTP chunk, so the ring buffer stays the only
// copy of the stream.
//
// Threading: the audio engine's thread; one object per player.
class TBrisvalAudioStreamDemux {
 public:
  enum class Mode : uint8_t { Plain, Icy, MmsOverHttp };

  explicit TBrisvalAudioStreamDemux(TBrisvalAudioStreamSink& sink);

  // A new stream: kind 1 is ICY with metaInt, kind 2 MMS over HTTP, any
  // other kind plain.
  void Start(uint8_t kind, int metaInt);
  Mode GetMode() const { return mode; }

  // Bytes from the stream client, cut anywhere.
  void Put(const uint8_t* data, size_t len);

 private:
  TBrisvalAudioStreamSink& sink;
  Mode mode = Mode::Plain;
  TBrisvalAudioIcyParser icy;
  TBrisvalAudioMmshParser mmsh;
};
